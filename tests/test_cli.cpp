// vorlix-cli as a user runs it: the built program as a child process from the program folder,
// through the built relay and modules against the fake platform. Its product folders are compared
// with those the window's download run writes for the same references.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_settings.h"
#include "clock.h"
#include "codepage.h"
#include "download_run.h"
#include "fake_platform.h"
#include "files.h"
#include "headless_window.h"
#include "module_test.h"
#include "paths.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

using testing::HasSubstr;
using testing::Not;

const Text tmall_link = "https://detail.tmall.com/item.htm?id=612345";
const Text taobao_link = "https://item.taobao.com/item.htm?id=1001&spm=a1";
// A second Taobao product, served with the first one's page and pictures.
const Text taobao_link_2 = "https://item.taobao.com/item.htm?id=1002";
// In a test build JD item links name the loopback host, which is JD's alone.
const Text jd_link = "http://" VORLIX_JD_ITEM_HOST "/100001.html";

std::string argument_of_native(const std::string& native)
{
    return argument(utf8_to_gbk(native));
}

std::string utf8(const Text& gbk)
{
    return gbk_to_utf8(gbk);
}

std::string cli_program()
{
    return argument_of_native(build_program_folder()) + "/" + program_file("vorlix-cli");
}

class Cli : public ModuleTest {
protected:
    void SetUp() override
    {
        Bytes taobao_page = read_native_file(fixture_path("taobao/item.html"));
        const std::string placeholder = "@DESC_HOST@";
        taobao_page.replace(taobao_page.find(placeholder), placeholder.size(), VORLIX_TAOBAO_DESC_HOST);
        taobao_page_ = FakeAnswer{.headers = {{"Content-Type", "text/html; charset=UTF-8"}}, .body = taobao_page};
        web.route("/item.htm?id=1001", {taobao_page_});
        web.route("/item.htm?id=1002", {taobao_page_});
        web.route("/desc/1001.html", {fixture("taobao/desc.html")});
        web.route("/item.htm?id=612345", {fixture("tmall/item.html", "text/html; charset=utf-8")});
        web.route("/desc/612345.html", {fixture("tmall/desc.html", "text/html; charset=utf-8")});
        web.route("/100001.html", {fixture("jd/item.html", "text/html; charset=utf-8")});
        web.route("/desc/100001", {fixture("jd/desc.js", "application/javascript; charset=utf-8")});
        serve_pictures({"/img/m1.jpg", "/img/m2.png", "/img/red.jpg", "/img/white.png", "/img/d1.png", "/img/d3.webp",
                        "/a/1.jpg", "/a/2.png", "/a/b.jpg", "/a/c.png", "/a/d.gif", "/a/e.jpg", "/a/red.jpg",
                        "/d/1.png", "/d/2.webp", "/d/4", "/imgzone/jfs/t1/1/m1.jpg", "/imgzone/jfs/t1/1/m2.png",
                        "/imgzone/jfs/t1/1/red.jpg", "/imgzone/jfs/t1/1/blue.png", "/d/1.jpg", "/d/2.png", "/d/3.gif",
                        "/d/4.jpg?v=2", "/d/5.png"});
        web.route("/a/3.jpg", {empty()});
        ASSERT_TRUE(create_folder(out_folder()));
    }

    // The Taobao routes as SetUp made them.
    void serve_taobao_again()
    {
        web.route("/item.htm?id=1001", {taobao_page_});
        web.route("/desc/1001.html", {fixture("taobao/desc.html")});
        serve_pictures({"/img/m1.jpg"});
    }

    // vorlix-cli with the arguments; products are not kept apart by a pause in the tests.
    ProcessResult cli(std::vector<std::string> arguments, bool no_wait = true) const
    {
        if (no_wait)
            arguments.insert(arguments.begin(), {"--wait", "0"});
        return run_process(cli_program(), arguments);
    }

    // The save folder of the command line, its name in Chinese.
    Text out_folder() const { return save.system() + "\\保存 目录"; }
    std::string out_argument() const { return argument(displayed_path(out_folder())); }
    // A file of the test's own, beside the save folder.
    Text file_path(const Text& name) const { return save.system() + "\\" + name; }
    std::string file_argument(const Text& name) const { return argument(displayed_path(file_path(name))); }
    void write_list(const Text& name, const Bytes& bytes) const { ASSERT_TRUE(write_file(file_path(name), bytes)); }
    std::string read_back(const Text& name) const { return read_system_file(file_path(name)); }

    // What the window's download run writes for the reference and platform (its radio button),
    // below a folder of its own: every path with its bytes (folders with none).
    std::vector<std::pair<Text, Bytes>> window_tree(const Text& reference, Control radio_button,
                                                    const std::vector<Control>& unticked = {})
    {
        TempFolder window_save;
        open_headless_window({nullptr, handle_download_click, nullptr, handle_status_tick, nullptr});
        type_text(Control::edit_box_1, reference);
        type_text(Control::edit_box_2, window_save.system() + "\\");
        click_control(radio_button);
        for (Control check_box : unticked)
            click_control(check_box);
        click_control(Control::button_download);
        return contents(window_save.system());
    }

    static std::vector<std::pair<Text, Bytes>> contents(const Text& folder)
    {
        std::vector<std::pair<Text, Bytes>> entries;
        std::optional<std::string> native = to_native_path(folder);
        for (const Text& entry : system_tree(native.value_or("")))
            entries.push_back({entry, entry.ends_with("\\") ? Bytes() : read_system_file(folder + "\\" + entry)});
        return entries;
    }

    // The entries below a folder of the save folder, relative to that folder.
    std::vector<std::pair<Text, Bytes>> below(const Text& folder_name) const
    {
        return contents(out_folder() + "\\" + folder_name);
    }

    // The one folder in a folder (the save folder by default) whose name starts with the text;
    // empty when there is not exactly one.
    Text folder_starting(const Text& start, const Text& parent = {}) const
    {
        std::vector<Text> found;
        for (const Text& entry : system_tree(to_native_path(parent.empty() ? out_folder() : parent).value_or("")))
            if (entry.starts_with(start) && entry.ends_with("\\") && entry.find('\\') == entry.size() - 1)
                found.push_back(entry.substr(0, entry.size() - 1));
        return found.size() == 1 ? found[0] : Text();
    }

    // The files below the save folder that are no whole picture as it was served (the record of the
    // products saved whole left out): temporary files, or pictures cut short under their names.
    std::vector<Text> files_not_whole() const
    {
        std::vector<Text> found;
        for (const auto& [path, bytes] : contents(out_folder())) {
            bool whole = path.ends_with("\\") || path.ends_with("vorlix-saved.txt");
            for (const char* picture : {"/img/m1.jpg", "/img/m2.png", "/img/red.jpg", "/img/white.png", "/img/d1.png",
                                        "/img/d3.webp"})
                whole = whole || bytes == picture_bytes(picture);
            if (!whole)
                found.push_back(path);
        }
        return found;
    }

    // Waits until the fake platform has been asked for the target once more than `before` times;
    // false after about 20 s without.
    bool asked_for(const std::string& target, std::size_t before) const
    {
        for (int i = 0; i < 400 && requests_for(target).size() <= before; ++i)
            sleep_ms(50);
        return requests_for(target).size() > before;
    }

    // The entries of the save folder that belong to one product folder, by its name.
    std::vector<std::pair<Text, Bytes>> product_entries(const Text& product_folder) const
    {
        std::vector<std::pair<Text, Bytes>> entries;
        for (const auto& entry : contents(out_folder()))
            if (entry.first.starts_with(product_folder + "\\"))
                entries.push_back(entry);
        return entries;
    }

    FakeAnswer taobao_page_;
};

// The Taobao product's tree as the window saves it, below its product folder.
std::vector<std::pair<Text, Bytes>> taobao_window_tree(std::vector<std::pair<Text, Bytes>> window_entries)
{
    std::vector<std::pair<Text, Bytes>> entries;
    for (auto& [path, bytes] : window_entries)
        if (path.starts_with("淘宝_1001\\") && path != "淘宝_1001\\")
            entries.push_back({path.substr(Text("淘宝_1001\\").size()), std::move(bytes)});
    return entries;
}

TEST_F(Cli, MixedListSavesEachProductAsTheWindowDoes)
{
    // A column copied out of a spreadsheet: UTF-8 with its mark, CR LF, more columns; comments and
    // blank lines between.
    write_list("列表.txt", "\xEF\xBB\xBF# " + utf8("我的商品") + "\r\n" + tmall_link + "\t" + utf8("红色连衣裙") +
                             "\r\n\r\n   \r\n" + taobao_link + "," + utf8("第二列") + ",3\r\n#" + jd_link + "\r\n\"" +
                             jd_link + "\",x\r\n");

    const ProcessResult run = cli({"-i", file_argument("列表.txt"), "-o", out_argument(), "--report",
                                   file_argument("报告.csv"), "--failed", file_argument("失败.txt")});

    // The Tmall and JD pages name pictures that cannot be saved whole.
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(product_entries("天猫_612345"), window_tree(tmall_link, Control::radio_button_1));
    EXPECT_EQ(product_entries("淘宝_1001"), window_tree(taobao_link, Control::radio_button_2));
    EXPECT_EQ(product_entries("京东_100001"), window_tree(jd_link, Control::radio_button_3));
    // Beside them the record of the products saved whole: the Taobao product alone.
    EXPECT_EQ(system_tree(save.native() + "/" + gbk_to_utf8("保存 目录")).size(),
              product_entries("天猫_612345").size() + product_entries("淘宝_1001").size() +
                  product_entries("京东_100001").size() + 1);
    const std::string saved = read_system_file(out_folder() + "\\vorlix-saved.txt");
    EXPECT_TRUE(saved.starts_with("# ")) << saved;
    EXPECT_TRUE(saved.ends_with(std::string("\ntaobao\t1001\t") + utf8("淘宝_1001") + "\tmain,options,detail\n")) << saved;
    // Progress and messages by product, a line each (the output is no terminal).
    EXPECT_THAT(run.out, HasSubstr(utf8("[1/3] 天猫_612345 正在下载")));
    EXPECT_THAT(run.out, HasSubstr(utf8("[2/3] 淘宝_1001 已保存（主图 2，选项图 2，详情页图片 2）\n")));
    EXPECT_THAT(run.out, HasSubstr(utf8("\n    共有：1张图片未能保存！ 原因：名称无效\n")));
    EXPECT_THAT(run.out, HasSubstr(utf8("[3/3] 京东_100001 部分图片未保存（主图 2，选项图 2，详情页图片 4；未保存 1）\n")));
    EXPECT_THAT(run.out, HasSubstr(utf8("共 3 个商品：已保存 1，部分图片未保存 2，失败 0，已跳过 0。图片：已保存 21，未保存 3。")));
    EXPECT_EQ(read_back("失败.txt"), tmall_link + "\n" + jd_link + "\n");
    const std::string report = read_back("报告.csv");
    EXPECT_TRUE(report.starts_with("\xEF\xBB\xBF\"" + utf8("链接或商品ID") + "\",")) << report;
    EXPECT_THAT(report, HasSubstr("\r\n\"" + taobao_link + "\",\"" + utf8("淘宝") + "\",\"1001\",\"" +
                                  utf8(displayed_path(out_folder() + "\\淘宝_1001")) + "\",\"" + utf8("已保存") +
                                  "\",\"2\",\"2\",\"2\",\"0\",\"" + utf8("共有：1个颜色没有选项图！") + "\"\r\n"));
    EXPECT_THAT(report, HasSubstr("\r\n\"" + jd_link + "\",\"" + utf8("京东") + "\",\"100001\",\"" +
                                  utf8(displayed_path(out_folder() + "\\京东_100001")) + "\",\"" +
                                  utf8("部分图片未保存") + "\",\"2\",\"2\",\"4\",\"1\",\""));
}

TEST_F(Cli, BareIdsWithAPlatformFromArgumentsAndAGbkList)
{
    write_list("gbk.txt", "# 淘宝商品\n1001\n");

    const ProcessResult run = cli({"-p", "taobao", "-o", out_argument() + "/", "-i", file_argument("gbk.txt"),
                                   "-k", "main,detail", "1001"});

    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(product_entries("淘宝_1001"),
              window_tree("1001", Control::radio_button_2, {Control::check_box_option_pictures}));
    // The same product twice: the second folder is time-stamped, as the window does it.
    EXPECT_TRUE(folder_starting("淘宝_1001-20").size() > Text("淘宝_1001-20").size());
    EXPECT_THAT(run.out, HasSubstr(utf8("[2/2] 淘宝_1001 已保存（主图 2，选项图 0，详情页图片 2）")));
}

// A product whose description never arrived is not saved whole: its detail pictures are unknown.
// It is not recorded, however many pictures it has, and the next run with --skip-saved does it again.
TEST_F(Cli, ProductWhoseDescriptionNeverArrivedIsNotSavedWhole)
{
    web.route("/desc/1001.html", {empty()});
    std::vector<std::string> arguments = {"-p", "taobao", "-o", out_argument(), "-k", "main,detail", "1001"};

    const ProcessResult run = cli(arguments);

    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr(utf8("详情页未能获取，详情页图片未能下载！")));
    EXPECT_THAT(run.out, HasSubstr(utf8("[1/1] 淘宝_1001 部分图片未保存（主图 2，选项图 0，详情页图片 0）")));
    EXPECT_FALSE(path_exists(out_folder() + "\\vorlix-saved.txt"));

    serve_taobao_again();
    arguments.push_back("--skip-saved");
    const ProcessResult again = cli(arguments);

    EXPECT_EQ(again.exit_status, 0) << again.out << again.err;
    EXPECT_THAT(again.out, HasSubstr(utf8("[1/1] 淘宝_1001 上次未完成，重新下载")));
    EXPECT_THAT(again.out, HasSubstr(utf8("[1/1] 淘宝_1001 已重新保存（主图 2，选项图 0，详情页图片 2）")));
}

TEST_F(Cli, FailedProductsAreNamedAndTheRunGoesOn)
{
    web.route("/item.htm?id=7", {page("<html><body>宝贝不存在</body></html>")});
    web.route("/100002.html", {empty()});
    write_list("list.txt", taobao_link + "\n# comment\nhttps://detail.tmall.com/item.htm?id=7\n612345\n" +
                               "http://" VORLIX_JD_ITEM_HOST "/100002.html\nhttps://example.com/item.htm?id=5\n");

    const ProcessResult run = cli({"-i", file_argument("list.txt"), "-o", out_argument(), "--report",
                                   file_argument("r.csv"), "--failed", file_argument("f.txt")});

    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    EXPECT_EQ(product_entries("淘宝_1001"), window_tree(taobao_link, Control::radio_button_2));
    EXPECT_THAT(run.out, HasSubstr(utf8("list.txt:4：612345：只有商品ID，请用 -p 指明平台\n")));
    EXPECT_THAT(run.out, HasSubstr(utf8("[2/5] 天猫_7 失败：商品ID错误\n")));
    EXPECT_THAT(run.out, HasSubstr(utf8("[4/5] 京东_100002 失败：未能取得商品页面\n")));
    EXPECT_THAT(run.out, HasSubstr(utf8("不属于天猫、淘宝或京东")));
    EXPECT_THAT(run.out, HasSubstr(utf8("共 5 个商品：已保存 1，部分图片未保存 0，失败 4，已跳过 0。")));
    EXPECT_EQ(read_back("f.txt"), "https://detail.tmall.com/item.htm?id=7\n612345\nhttp://" VORLIX_JD_ITEM_HOST
                                  "/100002.html\nhttps://example.com/item.htm?id=5\n");
    const std::string report = read_back("r.csv");
    EXPECT_THAT(report, HasSubstr("\"https://detail.tmall.com/item.htm?id=7\",\"" + utf8("天猫") + "\",\"7\",\"\",\"" +
                                  utf8("失败") + "\""));
    EXPECT_THAT(report, HasSubstr("\"612345\",\"\",\"\",\"\",\"" + utf8("无法下载") + "\""));
}

// Only a product that an earlier run saved whole is skipped; one that lost a picture is done again
// into a folder of its own, the earlier one left as it was.
TEST_F(Cli, SkipSavedSkipsOnlyProductsSavedWhole)
{
    // The first product loses its first picture, cut short; the second gets it whole.
    web.route("/img/m1.jpg", {FakeAnswer{.body = picture_bytes("/img/m1.jpg"), .cut_after = 5},
                              picture(picture_bytes("/img/m1.jpg"))});
    write_list("list.txt", taobao_link + "\n" + taobao_link_2 + "\n");
    const std::vector<std::string> run_list = {"-i", file_argument("list.txt"), "-o", out_argument(), "--report",
                                               file_argument("r.csv"), "--failed", file_argument("f.txt")};
    auto with = [&](const std::string& option) {
        std::vector<std::string> arguments = run_list;
        arguments.push_back(option);
        return arguments;
    };
    const ProcessResult first = cli(run_list);
    ASSERT_EQ(first.exit_status, 1) << first.out << first.err;
    const auto left = below("淘宝_1001");
    serve_taobao_again();
    const std::size_t requests_before = web.requests().size();

    // --skip-existing is the option's first name.
    const ProcessResult again = cli(with("--skip-existing"));

    EXPECT_EQ(again.exit_status, 0) << again.out << again.err;
    const Text folder = folder_starting("淘宝_1001-20");
    ASSERT_FALSE(folder.empty());
    const std::string shown = utf8(displayed_path(out_folder() + "\\" + folder));
    EXPECT_THAT(again.out, HasSubstr(utf8("[1/2] 淘宝_1001 上次未完成，重新下载；原文件夹保留不动：" +
                                          displayed_path(out_folder() + "\\淘宝_1001") + "\n")));
    EXPECT_THAT(again.out, HasSubstr(utf8("[1/2] 淘宝_1001 已重新保存（主图 2，选项图 2，详情页图片 2）：") + shown + "\n"));
    EXPECT_THAT(again.out, HasSubstr(utf8("[2/2] 淘宝_1002 已跳过：已完整保存在 " +
                                          displayed_path(out_folder() + "\\淘宝_1002") + "\n")));
    EXPECT_THAT(again.out, HasSubstr(utf8("共 2 个商品：已保存 1（其中重新下载 1），部分图片未保存 0，失败 0，已跳过 1。")));
    EXPECT_THAT(again.out, HasSubstr(utf8("\n  淘宝_1001 → ") + shown + "\n"));
    EXPECT_THAT(read_back("r.csv"), HasSubstr("\r\n\"" + taobao_link + "\",\"" + utf8("淘宝") + "\",\"1001\",\"" + shown +
                                              "\",\"" + utf8("已重新保存") + "\",\"2\",\"2\",\"2\",\"0\",\"" +
                                              utf8("上次未完成，重新下载")));
    EXPECT_EQ(read_back("f.txt"), "");
    EXPECT_EQ(below("淘宝_1001"), left);
    EXPECT_EQ(below(folder), taobao_window_tree(window_tree(taobao_link, Control::radio_button_2)));
    const std::vector<FakeRequest> requests = web.requests();
    for (std::size_t i = requests_before; i < requests.size(); ++i)
        EXPECT_NE(requests[i].target, "/item.htm?id=1002");

    // Both are recorded now: nothing is fetched.
    const std::size_t requests_then = web.requests().size();
    const ProcessResult skipped = cli(with("--skip-saved"));
    EXPECT_EQ(skipped.exit_status, 0) << skipped.out << skipped.err;
    EXPECT_THAT(skipped.out, HasSubstr(utf8("共 2 个商品：已保存 0，部分图片未保存 0，失败 0，已跳过 2。")));
    EXPECT_EQ(web.requests().size(), requests_then);

    // A user who removed a product's folder wants the product again.
    const std::string removed = to_native_path(out_folder() + "\\淘宝_1002").value_or("");
    std::filesystem::remove_all(std::filesystem::path(std::u8string(removed.begin(), removed.end())));
    const ProcessResult wanted = cli(with("--skip-saved"));
    EXPECT_EQ(wanted.exit_status, 0) << wanted.out << wanted.err;
    EXPECT_THAT(wanted.out, HasSubstr(utf8("[2/2] 淘宝_1002 上次保存的文件夹已不存在，重新下载\n")));
    EXPECT_EQ(below("淘宝_1002"), taobao_window_tree(window_tree(taobao_link, Control::radio_button_2)));
}

TEST_F(Cli, DroppedListSavesBesideIt)
{
    ASSERT_TRUE(write_file(out_folder() + "\\链接.txt", taobao_link + "\n"));

    const ProcessResult run = cli({argument(displayed_path(out_folder() + "\\链接.txt"))});

    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(product_entries("淘宝_1001"), window_tree(taobao_link, Control::radio_button_2));
}

// Said at once, in Chinese and in English, before any product is fetched.
TEST_F(Cli, UsageErrorsExitWithTwoAndSayWhy)
{
    ASSERT_TRUE(write_file(file_path("plain.txt"), "x"));
    const struct {
        std::vector<std::string> arguments;
        Text chinese;
        std::string english;
    } cases[] = {
        {{}, "没有给出商品链接或ID", "no product links or IDs given"},
        {{"-o", "x"}, "没有给出商品链接或ID", "no product links or IDs given"},
        {{"--bogus", "1"}, "未知的选项 --bogus", "unknown option --bogus"},
        {{"-p", "amazon", "1"}, "-p 只能是 tmall、taobao 或 jd", "-p takes tmall, taobao or jd"},
        {{"-k", "main,video", "1"}, "-k 只能是 main、options 或 detail", "-k takes main, options and detail"},
        {{"--wait", "-1", "1"}, "--wait 只能是 0 到 3600 秒", "--wait takes seconds"},
        {{"--wait", "soon", "1"}, "--wait 只能是 0 到 3600 秒", "--wait takes seconds"},
        {{"-i"}, "-i 需要一个值", "-i needs a value"},
        {{"-i", file_argument("none.txt")}, "无法读取列表", "cannot read the list"},
        {{"-i", argument_of_native(save.native())}, "无法读取列表", "cannot read the list"},
        {{"-o", argument_of_native(save.native()) + "/missing", "1"}, "文件夹 ", "the folder"},
        {{"-o", file_argument("plain.txt"), "1"}, "是文件，不是文件夹", "-o names "},
#ifndef _WIN32
        // A folder that not even root may make files in.
        {{"-o", "/sys", "1"}, "无法在文件夹 /sys 中保存文件：没有写入权限", "cannot save files in the folder /sys: no right to write there"},
#endif
        {{"--report", argument_of_native(save.native()) + "/missing/r.csv", "1"}, "无法写入 --report", "cannot write --report"},
        {{"--failed", argument_of_native(save.native()), "1"}, "这是一个文件夹", "cannot write --failed"},
    };
    for (const auto& c : cases) {
        const ProcessResult run = cli(c.arguments, false);
        EXPECT_EQ(run.exit_status, 2) << c.english;
        EXPECT_THAT(run.err, HasSubstr("vorlix-cli: " + c.english)) << run.err;
        EXPECT_THAT(run.err, HasSubstr(utf8(c.chinese))) << run.err;
    }
    EXPECT_TRUE(web.requests().empty());
}

// A file of the run that is another one of the run, by any name: refused where one would destroy
// the other, before anything is fetched or written.
TEST_F(Cli, FilesThatWouldDestroyEachOtherAreRefused)
{
    const Bytes list = taobao_link + "\n";
    write_list("list.txt", list);
    ASSERT_TRUE(write_file(out_folder() + "\\vorlix-saved.txt", "# record\n"));
    const std::string list_native = to_native_path(file_path("list.txt")).value_or("");
    const std::string linked = to_native_path(file_path("linked.txt")).value_or("");
    std::filesystem::create_hard_link(std::filesystem::path(std::u8string(list_native.begin(), list_native.end())),
                                      std::filesystem::path(std::u8string(linked.begin(), linked.end())));
    const std::string record = argument(displayed_path(out_folder() + "\\vorlix-saved.txt"));
    const std::string by_another_name = argument_of_native(save.native()) + "/sub/../list.txt";
    ASSERT_TRUE(create_folder(file_path("sub")));
    const struct {
        std::vector<std::string> arguments;
        std::string says;
    } cases[] = {
        {{"--report", file_argument("list.txt")}, "--report is the list itself"},
        {{"--report", by_another_name}, "--report is the list itself"},
        {{"--report", file_argument("linked.txt")}, "--report is the list itself"},
        {{"--failed", file_argument("new.txt"), "--report", file_argument("new.txt")}, "are the same file"},
        {{"--failed", file_argument("new.txt"), "--report", argument_of_native(save.native()) + "/sub/../new.txt"},
         "are the same file"},
        {{"--report", record}, "--report would replace the record"},
        {{"--failed", record}, "--failed would replace the record"},
        {{"-i", record}, "it is the record of the products saved whole, not a list"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"-i", file_argument("list.txt"), "-o", out_argument()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult run = cli(arguments);
        EXPECT_EQ(run.exit_status, 2) << c.says;
        EXPECT_THAT(run.err, HasSubstr(c.says)) << run.err;
        EXPECT_EQ(read_back("list.txt"), list);
        EXPECT_FALSE(path_exists(file_path("new.txt")));
    }
    EXPECT_EQ(read_system_file(out_folder() + "\\vorlix-saved.txt"), "# record\n");
    EXPECT_TRUE(web.requests().empty());
}

// A list run again until nothing fails: the failed list replaces the list it was read from.
TEST_F(Cli, FailedListMayReplaceItsOwnList)
{
    const std::string elsewhere = "https://example.com/item.htm?id=5";
    write_list("failed.txt", taobao_link + "\n" + elsewhere + "\n");

    const ProcessResult run =
        cli({"-i", file_argument("failed.txt"), "--failed", file_argument("failed.txt"), "-o", out_argument()});

    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    EXPECT_EQ(read_back("failed.txt"), elsewhere + "\n");
}

// UTF-16 of either byte order (with its mark), UTF-8 with or without its mark, GBK.
TEST_F(Cli, ListsInEveryEncoding)
{
    // The lines hold links of another site, which are said unusable one by one: nothing is fetched.
    const std::string lines = std::string("# ") + utf8("商品") + "\r\nhttps://example.com/" + utf8("商品") +
                              "?id=1\r\n\r\nhttps://example.com/" + utf8("连衣裙") + "?id=2,x\r\n";
    auto utf16 = [&](bool big_endian) {
        std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        const std::wstring_view wide = L"# 商品\r\nhttps://example.com/商品?id=1\r\n\r\nhttps://example.com/连衣裙?id=2,x\r\n";
        for (wchar_t c : wide) {
            const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
            bytes += big_endian ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    const struct {
        const char* encoding;
        Bytes bytes;
    } cases[] = {
        {"UTF-16 little-endian", utf16(false)},
        {"UTF-16 big-endian", utf16(true)},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + lines},
        {"UTF-8", lines},
        {"GBK", utf8_to_gbk(lines)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        write_list("l.txt", c.bytes);
        const ProcessResult run = cli({"-i", file_argument("l.txt"), "-o", out_argument()});
        EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
        EXPECT_THAT(run.out, HasSubstr(utf8("l.txt:2：https://example.com/商品?id=1：链接的网址 example.com 不属于")));
        EXPECT_THAT(run.out, HasSubstr(utf8("l.txt:4：https://example.com/连衣裙?id=2：")));
        EXPECT_THAT(run.out, HasSubstr(utf8("共 2 个商品：")));
    }
    EXPECT_TRUE(web.requests().empty());
}

TEST_F(Cli, HelpInBothLanguagesAndVersion)
{
    const ProcessResult help = cli({"--help"}, false);
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_THAT(help.out, HasSubstr(utf8("用法：vorlix-cli")));
    EXPECT_THAT(help.out, HasSubstr("Usage: vorlix-cli"));
    const ProcessResult version = cli({"--version"}, false);
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, "vorlix-cli " VORLIX_TEST_VERSION "\n");
}

// The moments at which Ctrl+C can come in a product's run: the answer that holds the run there,
// and whether the product folder is made by then.
struct Moment {
    const char* name;
    std::string target;
    FakeAnswer held;
    bool folder_made;
};

std::vector<Moment> moments(const FakeAnswer& taobao_page)
{
    FakeAnswer slow_page = taobao_page;
    slow_page.delay_ms = 60000;
    return {
        {"during the item page", "/item.htm?id=1001", slow_page, false},
        {"during the main pictures", "/img/m1.jpg",
         FakeAnswer{.body = picture_bytes("/img/m1.jpg") + Bytes(100000, 'p'), .drip_bytes = 500, .drip_ms = 100}, true},
        {"while the description is awaited", "/desc/1001.html", FakeAnswer{.body = "<p>late</p>", .delay_ms = 60000}, true},
    };
}

// Ctrl+C in the first of two products, then the same list again with --skip-saved: the run after
// it leaves every product whole, says so with its exit status, and names the product it finished
// and the folder that holds it now.
TEST_F(Cli, InterruptedRunIsFinishedByTheNextOne)
{
    write_list("list.txt", taobao_link + "\n" + taobao_link_2 + "\n");
    for (const Moment& moment : moments(taobao_page_)) {
#ifdef _WIN32
        // The console's Ctrl+C under Wine, at one moment.
        if (moment.target != "/img/m1.jpg")
            continue;
#endif
        SCOPED_TRACE(moment.name);
        const Text sub = moment.target.substr(1, 3);
        const Text out = out_folder() + "\\" + sub;
        ASSERT_TRUE(create_folder(out));
        const std::vector<std::string> run_list = {"--wait", "0", "-i", file_argument("list.txt"), "-o",
                                                   argument(displayed_path(out)), "--report", file_argument("r.csv"),
                                                   "--failed", file_argument("f.txt")};
        web.route(moment.target, {moment.held});
        const std::string output = save.native() + "/out.txt";
        {
            const std::size_t before = requests_for(moment.target).size();
            BackgroundProcess run(cli_program(), run_list, output);
            ASSERT_TRUE(asked_for(moment.target, before));
            run.interrupt();
            EXPECT_EQ(run.wait(), 130);
        }
        const std::string said = read_native_file(output);
        EXPECT_THAT(said, HasSubstr(utf8("共 2 个商品：已保存 0，部分图片未保存 0，失败 0，已跳过 0，已停止 1，未开始 1。")))
            << said;
        EXPECT_EQ(path_exists(out + "\\淘宝_1001"), moment.folder_made);
        EXPECT_EQ(files_not_whole(), std::vector<Text>{});
        EXPECT_EQ(read_back("f.txt"), taobao_link + "\n" + taobao_link_2 + "\n");
        EXPECT_THAT(read_back("r.csv"), HasSubstr(std::string("\"") + utf8("已停止") + "\""));
        EXPECT_THAT(read_back("r.csv"), HasSubstr("\"" + taobao_link_2 + "\",\"\",\"\",\"\",\"" + utf8("未开始") + "\""));
        const auto left = contents(out);

        serve_taobao_again();
        std::vector<std::string> again = run_list;
        again.push_back("--skip-saved");
        const ProcessResult rerun = cli(again, false);

        EXPECT_EQ(rerun.exit_status, 0) << rerun.out << rerun.err;
        const Text folder = moment.folder_made ? folder_starting("淘宝_1001-20", out) : Text("淘宝_1001");
        const Text whole = sub + "\\" + folder;
        const std::string shown = utf8(displayed_path(out_folder() + "\\" + whole));
        if (moment.folder_made) {
            ASSERT_FALSE(folder.empty());
            EXPECT_THAT(rerun.out, HasSubstr(utf8("[1/2] 淘宝_1001 上次未完成，重新下载")));
            EXPECT_THAT(rerun.out, HasSubstr(utf8("[1/2] 淘宝_1001 已重新保存（主图 2，选项图 2，详情页图片 2）：") + shown));
            EXPECT_THAT(rerun.out, HasSubstr(utf8("已保存 2（其中重新下载 1）")));
            EXPECT_THAT(rerun.out, HasSubstr(utf8("\n  淘宝_1001 → ") + shown + "\n"));
            EXPECT_THAT(read_back("r.csv"), HasSubstr("\",\"1001\",\"" + shown + "\",\"" + utf8("已重新保存") + "\""));
            // What the interrupted run left stays as it was.
            for (const auto& entry : left)
                EXPECT_THAT(contents(out), testing::Contains(entry));
        } else {
            EXPECT_THAT(rerun.out, HasSubstr(utf8("[1/2] 淘宝_1001 已保存（主图 2，选项图 2，详情页图片 2）\n")));
            EXPECT_THAT(rerun.out, HasSubstr(utf8("共 2 个商品：已保存 2，")));
            EXPECT_THAT(read_back("r.csv"), HasSubstr("\",\"1001\",\"" + shown + "\",\"" + utf8("已保存") + "\""));
        }
        EXPECT_EQ(below(whole), taobao_window_tree(window_tree(taobao_link, Control::radio_button_2)));
        EXPECT_EQ(below(sub + "\\淘宝_1002"),
                  taobao_window_tree(window_tree(taobao_link, Control::radio_button_2)));
        EXPECT_EQ(read_back("f.txt"), "");
        EXPECT_EQ(files_not_whole(), std::vector<Text>{});
    }
}

#ifndef _WIN32
// SIGTERM and a closed terminal stop the run as Ctrl+C does; the failed list that is also the
// run's list holds every product not saved whole, the report every product. A run started under
// nohup goes on to its end when its terminal closes.
TEST_F(Cli, TerminationPutsTheRunsFilesInPlace)
{
    const Bytes both = taobao_link + "\n" + taobao_link_2 + "\n";
    const struct {
        const char* name;
        int signal_number;
        bool hangup_ignored;
        int exit_status;
        Bytes failed;
    } cases[] = {
        {"SIGTERM", SIGTERM, false, 143, both},
        {"a closed terminal", SIGHUP, false, 129, both},
        {"a closed terminal under nohup", SIGHUP, true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_list("failed.txt", both);
        // The first picture comes slowly; a run that goes on gets it within a few seconds.
        FakeAnswer slow = moments(taobao_page_)[1].held;
        if (c.exit_status == 0)
            slow.body.resize(slow.body.size() / 4);
        web.route("/img/m1.jpg", {slow});
        const std::string output = save.native() + "/out.txt";
        const std::size_t before = requests_for("/img/m1.jpg").size();
        // A signal ignored by the starting process stays ignored in the program it starts.
        signal(SIGHUP, c.hangup_ignored ? SIG_IGN : SIG_DFL);
        BackgroundProcess run(cli_program(),
                              {"--wait", "0", "-i", file_argument("failed.txt"), "--failed", file_argument("failed.txt"),
                               "--report", file_argument("r.csv"), "-o", out_argument()},
                              output);
        signal(SIGHUP, SIG_DFL);
        ASSERT_TRUE(asked_for("/img/m1.jpg", before));
        run.send(c.signal_number);
        EXPECT_EQ(run.wait(), c.exit_status) << read_native_file(output);
        EXPECT_EQ(read_back("failed.txt"), c.failed);
        const std::string report = read_back("r.csv");
        EXPECT_THAT(report, HasSubstr(std::string("\"") + utf8(c.exit_status == 0 ? "已保存" : "已停止") + "\""));
        EXPECT_THAT(report, HasSubstr(std::string("\"") + utf8(c.exit_status == 0 ? "已保存" : "未开始") + "\""));
    }
}
#endif

// A run killed where it cannot answer leaves the run's own files as they were, and the temporary
// file of the picture it was writing; the next run over the output folder removes that.
TEST_F(Cli, KilledRunLeavesNothingStaleAfterTheNextRun)
{
    write_list("list.txt", taobao_link + "\n" + taobao_link_2 + "\n");
    write_list("f.txt", "earlier failed list\n");
    write_list("r.csv", "earlier report\r\n");
    web.route("/img/m1.jpg", {moments(taobao_page_)[1].held});
    const std::vector<std::string> run_list = {"--wait", "0", "-i", file_argument("list.txt"), "-o", out_argument(),
                                               "--report", file_argument("r.csv"), "--failed", file_argument("f.txt")};
    // The temporary files below the test's folder whose paths start with the text.
    auto temporaries = [&](const Text& start) {
        std::vector<Text> found;
        for (const Text& path : system_tree(save.native()))
            if (path.starts_with(start) && path.ends_with(".part"))
                found.push_back(path);
        return found;
    };
    {
        BackgroundProcess run(cli_program(), run_list, save.native() + "/out.txt");
        ASSERT_TRUE(asked_for("/img/m1.jpg", 0));
        // Once the picture's first bytes are in its temporary file.
        for (int i = 0; i < 400 && temporaries("保存 目录\\淘宝_1001\\").empty(); ++i)
            sleep_ms(50);
        ASSERT_FALSE(temporaries("保存 目录\\淘宝_1001\\").empty());
        run.kill();
        run.wait();
    }
    // What the kill left: no half picture under a picture's name, the run's own files untouched.
    for (const Text& file : files_not_whole())
        EXPECT_TRUE(file.ends_with(".part")) << file;
    EXPECT_EQ(read_back("f.txt"), "earlier failed list\n");
    EXPECT_EQ(read_back("r.csv"), "earlier report\r\n");

    serve_taobao_again();
    std::vector<std::string> again = run_list;
    again.push_back("--skip-saved");
    const ProcessResult rerun = cli(again, false);

    EXPECT_EQ(rerun.exit_status, 0) << rerun.out << rerun.err;
    EXPECT_EQ(temporaries(""), std::vector<Text>{});
    EXPECT_EQ(files_not_whole(), std::vector<Text>{});
    EXPECT_THAT(rerun.out, HasSubstr(utf8("已保存 2（其中重新下载 1）")));
    EXPECT_EQ(read_back("f.txt"), "");
}

}  // namespace
