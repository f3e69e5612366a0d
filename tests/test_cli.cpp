// vorlix-cli as a user runs it: the built program as a child process from the program folder,
// through the built relay and modules against the fake platform. Its product folders are compared
// with those the window's download run writes for the same references.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_settings.h"
#include "codepage.h"
#include "download_run.h"
#include "fake_platform.h"
#include "files.h"
#include "headless_window.h"
#include "module_test.h"
#include "paths.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using testing::HasSubstr;
using testing::Not;

const Text tmall_link = "https://detail.tmall.com/item.htm?id=612345";
const Text taobao_link = "https://item.taobao.com/item.htm?id=1001&spm=a1";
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
        web.route("/item.htm?id=1001",
                  {FakeAnswer{.headers = {{"Content-Type", "text/html; charset=UTF-8"}}, .body = taobao_page}});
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

    // The entries of the save folder that belong to one product folder, by its name.
    std::vector<std::pair<Text, Bytes>> product_entries(const Text& product_folder) const
    {
        std::vector<std::pair<Text, Bytes>> entries;
        for (const auto& entry : contents(out_folder()))
            if (entry.first.starts_with(product_folder + "\\"))
                entries.push_back(entry);
        return entries;
    }
};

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
    EXPECT_EQ(system_tree(save.native() + "/" + gbk_to_utf8("保存 目录")).size(),
              product_entries("天猫_612345").size() + product_entries("淘宝_1001").size() +
                  product_entries("京东_100001").size());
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
    const std::vector<Text> tree = system_tree(save.native() + "/" + gbk_to_utf8("保存 目录"));
    ASSERT_FALSE(tree.empty());
    EXPECT_TRUE(tree.front().starts_with("淘宝_1001-20")) << tree.front();
    EXPECT_THAT(run.out, HasSubstr(utf8("[2/2] 淘宝_1001 已保存（主图 2，选项图 0，详情页图片 2）")));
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

TEST_F(Cli, SkipExistingLeavesSavedProductsAlone)
{
    const std::vector<std::string> run_list = {tmall_link, argument(taobao_link), "-o", out_argument()};
    ASSERT_EQ(cli(run_list).exit_status, 1) << "the Tmall page names a picture that is never sent";
    const auto before = contents(out_folder());
    const std::size_t requests_before = web.requests().size();

    std::vector<std::string> again = run_list;
    again.push_back("--skip-existing");
    const ProcessResult run = cli(again);

    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(contents(out_folder()), before);
    EXPECT_EQ(web.requests().size(), requests_before);
    EXPECT_THAT(run.out, HasSubstr(utf8("[2/2] 淘宝_1001 已跳过：文件夹已存在\n")));
    EXPECT_THAT(run.out, HasSubstr(utf8("共 2 个商品：已保存 0，部分图片未保存 0，失败 0，已跳过 2。")));
}

TEST_F(Cli, DroppedListSavesBesideIt)
{
    ASSERT_TRUE(write_file(out_folder() + "\\链接.txt", taobao_link + "\n"));

    const ProcessResult run = cli({argument(displayed_path(out_folder() + "\\链接.txt"))});

    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(product_entries("淘宝_1001"), window_tree(taobao_link, Control::radio_button_2));
}

TEST_F(Cli, UsageErrorsExitWithTwoAndSayWhy)
{
    const struct {
        std::vector<std::string> arguments;
        std::string says;
    } cases[] = {
        {{}, "no product links or IDs given"},
        {{"-o", "x"}, "no product links or IDs given"},
        {{"--bogus", "1"}, "unknown option --bogus"},
        {{"-p", "amazon", "1"}, "-p takes tmall, taobao or jd"},
        {{"-k", "main,video", "1"}, "-k takes main, options and detail"},
        {{"--wait", "-1", "1"}, "--wait takes seconds"},
        {{"--wait", "soon", "1"}, "--wait takes seconds"},
        {{"-i"}, "-i needs a value"},
        {{"-i", file_argument("none.txt")}, "cannot read the list"},
        {{"-o", argument_of_native(save.native()) + "/missing", "1"}, "the folder"},
        {{"--report", argument_of_native(save.native()) + "/missing/r.csv", "1"}, "cannot write --report"},
    };
    for (const auto& c : cases) {
        const ProcessResult run = cli(c.arguments, false);
        EXPECT_EQ(run.exit_status, 2) << c.says;
        EXPECT_THAT(run.err, HasSubstr("vorlix-cli: " + c.says)) << run.err;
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

#ifndef _WIN32
TEST_F(Cli, CtrlCStopsWithTheSummarySoFar)
{
    // The pictures come slowly, so that the interruption falls into the first product.
    for (const char* path : {"/a/1.jpg", "/a/b.jpg", "/d/1.png"})
        web.route(path, {FakeAnswer{.body = picture_bytes(path) + Bytes(4000, 'p'), .drip_bytes = 500, .drip_ms = 100}});
    const std::string output = save.native() + "/out.txt";
    std::vector<std::string> args = {cli_program(), "--wait", "0", "-o", argument(displayed_path(out_folder())),
                                     argument(tmall_link), argument(taobao_link)};
    std::vector<char*> argv = c_string_list(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Once the pictures are being fetched.
    for (int i = 0; i < 200 && read_native_file(output).find(utf8("正在下载主图")) == std::string::npos; ++i)
        usleep(50 * 1000);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string out = read_native_file(output);
    EXPECT_THAT(out, HasSubstr(utf8("共 2 个商品：")));
    EXPECT_THAT(out, HasSubstr(utf8("未开始 1")));
    EXPECT_THAT(out, Not(HasSubstr(utf8("淘宝_1001"))));
    // Whatever was saved is whole: each file holds a picture as it was served.
    std::vector<Bytes> served = {Bytes()};
    for (const char* path : {"/a/1.jpg", "/a/b.jpg", "/d/1.png"})
        served.push_back(picture_bytes(path) + Bytes(4000, 'p'));
    for (const char* path : {"/a/2.png", "/a/c.png", "/a/d.gif", "/d/2.webp", "/d/4"})
        served.push_back(picture_bytes(path));
    for (const auto& [path, bytes] : contents(out_folder())) {
        if (!path.ends_with("\\")) {
            EXPECT_THAT(served, testing::Contains(bytes)) << path;
        }
    }
}
#endif

}  // namespace
