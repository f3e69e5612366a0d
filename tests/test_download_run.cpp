// The download run, by clicks on the headless window, through the real built relay and Taobao
// module against the fake platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "download_run.h"
#include "fake_platform.h"
#include "files.h"
#include "headless_window.h"
#include "module_run.h"
#include "paths.h"
#include "reference.h"
#include "user.h"

namespace {

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

const Text unusable_reference = "输入的商品链接或商品ID错误，请重新输入！";

// A Taobao item page with two main pictures and one colour, and no description.
const Text item_page =
    "<script>var g_config = {auctionImages : [\"//@HTTPS@/img/1.jpg\",\"//@HTTPS@/img/2.png\"]};</script>\n"
    "<ul data-property=\"颜色分类\"><li style=\"background:url(//@HTTPS@/img/red.jpg_30x30.jpg)\">"
    "<span>红色</span></li></ul>\n";

// The product folder tree of that page, below the save path, sorted as system_tree sorts.
std::vector<Text> whole_tree(const Text& product_folder = "淘宝_123")
{
    std::vector<Text> tree;
    for (const char* entry : {"\\", "\\主图\\", "\\主图\\1.jpg", "\\主图\\2.png", "\\详情页图片\\", "\\选项图\\",
                              "\\选项图\\红色.jpg"})
        tree.push_back(product_folder + entry);
    std::sort(tree.begin(), tree.end());
    return tree;
}

// The ten input controls in the order in which a run locks and unlocks them.
const Control input_controls[] = {
    Control::button_download,         Control::button_choose_folder,    Control::edit_box_2,
    Control::edit_box_1,              Control::radio_button_1,          Control::radio_button_2,
    Control::radio_button_3,          Control::check_box_main_pictures, Control::check_box_option_pictures,
    Control::check_box_detail_page,
};

std::vector<WindowCall> locking(bool enabled)
{
    std::vector<WindowCall> calls;
    for (Control control : input_controls)
        calls.push_back({WindowCall::set_enabled, control, enabled ? 1 : 0, {}});
    return calls;
}

const WindowCall timer_on{WindowCall::set_period, Control::clock_1, 100, {}};
const WindowCall timer_off{WindowCall::set_period, Control::clock_1, 0, {}};

// The calls of one whole run, status line left out: lock, timer on, timer off, unlock.
std::vector<WindowCall> one_run()
{
    std::vector<WindowCall> calls = locking(false);
    calls.push_back(timer_on);
    calls.push_back(timer_off);
    for (const WindowCall& call : locking(true))
        calls.push_back(call);
    return calls;
}

std::vector<WindowCall> without_status_line(const std::vector<WindowCall>& calls)
{
    std::vector<WindowCall> kept;
    for (const WindowCall& call : calls)
        if (call.control != Control::label_3)
            kept.push_back(call);
    return kept;
}

std::vector<Text> status_line_texts()
{
    std::vector<Text> texts;
    for (const WindowCall& call : window_calls())
        if (call.control == Control::label_3)
            texts.push_back(call.text);
    return texts;
}

class DownloadRun : public testing::Test {
protected:
    void SetUp() override
    {
        open_headless_window({nullptr, handle_download_click, nullptr, handle_status_tick, handle_close_request});
        web.route("/item.htm?id=123", {page(item_page)});
        web.route("/img/1.jpg", {picture("ONE")});
        web.route("/img/2.png", {picture("TWO", "image/png")});
        web.route("/img/red.jpg", {picture("RED")});
    }

    // Types a Taobao request into the window.
    void type_taobao_request(const Text& reference, const Text& save_path)
    {
        type_text(Control::edit_box_1, reference);
        type_text(Control::edit_box_2, save_path);
        click_control(Control::radio_button_2);
    }

    // Clicks 下载; gives what the message boxes wrote meanwhile.
    static std::string click_download()
    {
        CaptureStderr();
        click_control(Control::button_download);
        return GetCapturedStderr();
    }

    int item_page_requests() const
    {
        int count = 0;
        for (const FakeRequest& request : web.requests())
            count += request.target == "/item.htm?id=123";
        return count;
    }

    FakePlatform web{FakePlatform::build_ports};
    TempFolder save;
};

TEST_F(DownloadRun, TaobaoLinkDownloadsWithTheControlsLockedAndTheStatusShown)
{
    // A slow page, so that the timer shows the module's first status while the module runs.
    FakeAnswer slow_page = page(item_page);
    slow_page.delay_ms = 400;
    web.route("/item.htm?id=123", {slow_page});
    type_taobao_request("https://item.taobao.com/item.htm?id=123&spm=a1", save.system() + "\\");
    const std::string boxes = click_download();

    EXPECT_EQ(boxes.find("[box]"), std::string::npos) << boxes;
    EXPECT_EQ(system_tree(save.native()), whole_tree());
    EXPECT_EQ(read_system_file(save.system() + "\\淘宝_123\\主图\\2.png"), "TWO");
    EXPECT_EQ(read_system_file(save.system() + "\\淘宝_123\\选项图\\红色.jpg"), "RED");
    EXPECT_EQ(without_status_line(window_calls()), one_run());

    // The status line follows the relay while the timer runs, and keeps the last status.
    const std::vector<Text> shown = status_line_texts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "正在下载，请稍后……"), shown.end());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "已经下载完成！");
    EXPECT_EQ(control_text(Control::label_3), "已经下载完成！");
    const auto timer_stopped = std::find(window_calls().begin(), window_calls().end(), timer_off);
    for (auto call = timer_stopped; call != window_calls().end(); ++call)
        EXPECT_NE(call->control, Control::label_3) << "the status line changed after the timer stopped";
}

TEST_F(DownloadRun, EmptySavePathChangesNothing)
{
    type_taobao_request("123", "");
    EXPECT_THAT(click_download(), HasSubstr(info_box_line("路径不能为空！")));
    EXPECT_TRUE(window_calls().empty());
    EXPECT_TRUE(web.requests().empty());
}

TEST_F(DownloadRun, UnusableReferenceChangesNothing)
{
    struct Case {
        Text reference;
        Control platform;
    };
    const Case cases[] = {
        {"abc", Control::radio_button_2},
        {"", Control::radio_button_2},
        {"12345678901234", Control::radio_button_2},
        {"https://item.taobao.com/item.htm?ID=123", Control::radio_button_2},
        {"https://item.taobao.com/item.htm?id=假", Control::radio_button_2},
        {"https://item.taobao.com/item.htm?id=123", Control::radio_button_3},  // no JD item marker
        {"https://item.jd.com/123.html", Control::radio_button_1},              // no "?"
        // An ID with a path separator would put the pictures outside the save path.
        {"https://item.taobao.com/item.htm?id=..\\..\\escaped", Control::radio_button_2},
        {"https://item.taobao.com/item.htm?id=../../escaped", Control::radio_button_1},
        {"https://item.taobao.com/item.htm?id=9/", Control::radio_button_2},
        // The file system reads 0x80 (€) as one byte, so the separator behind it separates.
        {"https://item.taobao.com/item.htm?id=\x80/..", Control::radio_button_2},
        {"https://item.taobao.com/item.htm?id=\x80\\..\\x", Control::radio_button_1},
        // Ending inside a character: the "\" after it would be read as its trail byte.
        {"https://item.taobao.com/item.htm?id=1\x80\xB0", Control::radio_button_2},
        // A blank or a control character cannot form an address.
        {"https://item.taobao.com/item.htm?id=12 34", Control::radio_button_2},
        {"https://item.taobao.com/item.htm?id=12\t34", Control::radio_button_2},
        {"https://item.taobao.com/item.htm?id=1\x01", Control::radio_button_2},
        {"https://item.taobao.com/item.htm?id=1\x7F", Control::radio_button_2},
        {Text("https://") + jd_item_marker + "12 34.html", Control::radio_button_3},
    };
    for (const Case& c : cases) {
        type_text(Control::edit_box_1, c.reference);
        type_text(Control::edit_box_2, save.system() + "\\");
        click_control(c.platform);
        EXPECT_THAT(click_download(), HasSubstr(info_box_line(unusable_reference))) << c.reference;
    }
    EXPECT_TRUE(window_calls().empty());
    EXPECT_TRUE(web.requests().empty());
    EXPECT_TRUE(system_tree(save.native()).empty());
}

TEST_F(DownloadRun, ProductFolderIsSavePathPrefixAndIdJoinedAsTheyAre)
{
    // A relative save path names a folder below the program folder (on Windows a temp folder may lie
    // on another drive, out of a relative path's reach).
    const std::string relative_name = "relative-save-" + std::to_string(std::random_device{}());
    const std::string relative_folder = build_program_folder() + "/" + relative_name;
    std::filesystem::create_directory(relative_folder);
    struct Case {
        Text save_path;
        std::string listed;   // the native folder that receives the product folder
        Text product_folder;  // below it
    };
    const Case cases[] = {
        {save.system() + "\\pics", save.native(), "pics淘宝_123\\"},  // no separator added
        {relative_name + "\\", relative_folder, "淘宝_123\\"},        // relative to the program folder
        // A folder name ending in € (0x80): the separator behind it still separates.
        {save.system() + "\\save\x80/", save.native(), "save\x80\\淘宝_123\\"},
        {save.system() + "\\save\x80\\", save.native(), "save\x80\\淘宝_123\\"},
    };
    ASSERT_TRUE(create_folder(save.system() + "\\save\x80"));
    for (const Case& c : cases) {
        open_headless_window({nullptr, handle_download_click, nullptr, handle_status_tick, handle_close_request});
        type_taobao_request("123", c.save_path);
        click_control(Control::check_box_option_pictures);
        click_control(Control::check_box_detail_page);
        click_download();
        const std::vector<Text> tree = system_tree(c.listed);
        EXPECT_NE(std::find(tree.begin(), tree.end(), c.product_folder + "主图\\1.jpg"), tree.end())
            << c.save_path;
    }
    std::filesystem::remove_all(relative_folder);
}

TEST_F(DownloadRun, AllKindsUntickedStillCallsTheModule)
{
    type_taobao_request("123", save.system() + "\\");
    for (Control kind : {Control::check_box_main_pictures, Control::check_box_option_pictures,
                         Control::check_box_detail_page})
        click_control(kind);
    const std::string boxes = click_download();
    EXPECT_EQ(boxes.find("[box]"), std::string::npos) << boxes;
    EXPECT_EQ(system_tree(save.native()), std::vector<Text>{"淘宝_123\\"});
    EXPECT_EQ(web.requests().size(), 1u);
    EXPECT_EQ(control_text(Control::label_3), "已经下载完成！");
}

TEST_F(DownloadRun, SecondRunOfTheSamePlatform)
{
    type_taobao_request("123", save.system() + "\\");
    click_download();
    click_download();
    std::vector<WindowCall> two_runs = one_run();
    for (const WindowCall& call : one_run())
        two_runs.push_back(call);
    EXPECT_EQ(without_status_line(window_calls()), two_runs);
    EXPECT_EQ(item_page_requests(), 2);
    // The second product folder is the first one's name with a time stamp.
    const std::vector<Text> tree = system_tree(save.native());
    ASSERT_FALSE(tree.empty());
    const Text second_folder = tree[0].substr(0, tree[0].size() - 1);
    EXPECT_EQ(second_folder.size(), Text("淘宝_123-2026-01-04-09-05-07").size());
    EXPECT_TRUE(second_folder.starts_with("淘宝_123-"));
    std::vector<Text> both = whole_tree();
    for (const Text& entry : whole_tree(second_folder))
        both.push_back(entry);
    std::sort(both.begin(), both.end());
    EXPECT_EQ(tree, both);
    EXPECT_EQ(control_text(Control::label_3), "已经下载完成！");
}

TEST_F(DownloadRun, ClicksDuringARunChangeNothing)
{
    type_taobao_request("123", save.system() + "\\");
    // Runs at the first event the module lets through.
    when_events_run([] {
        click_control(Control::button_download);
        click_control(Control::radio_button_3);
        click_control(Control::check_box_main_pictures);
        type_text(Control::edit_box_2, "elsewhere\\");
    });
    click_download();
    EXPECT_EQ(item_page_requests(), 1);
    EXPECT_EQ(without_status_line(window_calls()), one_run());
    EXPECT_TRUE(control_selected(Control::radio_button_2));
    EXPECT_FALSE(control_selected(Control::radio_button_3));
    EXPECT_TRUE(control_selected(Control::check_box_main_pictures));
    EXPECT_EQ(control_text(Control::edit_box_2), save.system() + "\\");
}

// Closed while the item page comes, with the question answered 确定 (headless): the run stops before
// it made anything, and the window saw nothing after the timer was started.
TEST_F(DownloadRun, ClosingDuringARunStopsItAndLeavesTheControlsAlone)
{
    type_taobao_request("123", save.system() + "\\");
    when_events_run(close_headless_window);
    const std::string boxes = click_download();
    request_module_stop(false);
    EXPECT_FALSE(window_is_open());
    EXPECT_THAT(boxes, testing::HasSubstr(info_box_line("正在下载，确定要停止并退出吗？")));
    EXPECT_EQ(relay_status(), "下载已停止！");
    EXPECT_TRUE(system_tree(save.native()).empty());
    std::vector<WindowCall> until_closed = locking(false);
    until_closed.push_back(timer_on);
    EXPECT_EQ(without_status_line(window_calls()), until_closed);
}

TEST(WaitWithEvents, LetsEventsRunOnlyForATimeAboveZero)
{
    open_headless_window({});
    bool fired = false;
    when_events_run([&] { fired = true; });
    wait_with_events(0);
    EXPECT_FALSE(fired);
    wait_with_events(1);
    EXPECT_TRUE(fired);
}

// Run as a child in a program folder without QK_JINGDONG.dll (see below).
TEST(DownloadRunChild, DISABLED_JingdongRun)
{
    TempFolder save;
    open_headless_window({nullptr, handle_download_click, nullptr, handle_status_tick, handle_close_request});
    type_text(Control::edit_box_1, "123");
    type_text(Control::edit_box_2, save.system() + "\\");
    click_control(Control::radio_button_3);
    click_control(Control::button_download);
    ADD_FAILURE() << "the JD run returned";
}

TEST(DownloadRunWithoutJdModule, FirstJdRunEndsTheProgramWithTheBindingError)
{
    TempFolder program;
    deploy_files(program.native(), {program_file("test_download_run"), "DLL/QK_RELAY.dll", "DLL/QK_TAOBAO.dll"});
    const ProcessResult child =
        run_process(program.native() + "/" + program_file("test_download_run"),
                    {"--gtest_filter=DownloadRunChild.DISABLED_JingdongRun", "--gtest_also_run_disabled_tests"});
    EXPECT_EQ(child.exit_status, 255);
    EXPECT_THAT(child.err, HasSubstr(headless_box_line("错误", "运行时出错!\r\n\r\n错误信息：无法找到指定DLL库文件"
                                                               "“\\DLL\\QK_JINGDONG.dll”中的输出命令“京东图片下载”\r\n")));
    EXPECT_EQ(child.out.find("the JD run returned"), std::string::npos);
}

}  // namespace
