// QK_TAOBAO through its built export and the relay, against the fake platform on the build's
// loopback endpoints: what lands on disk, what was fetched, the status and the message boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "build_settings.h"
#include "clock.h"
#include "codepage.h"
#include "event_ticks.h"
#include "export_abi.h"
#include "fake_platform.h"
#include "files.h"
#include "folders.h"
#include "module_run.h"
#include "module_test.h"
#include "paths.h"
#ifndef _WIN32
#include "static_server.h"
#endif
#include "test_support.h"

namespace {

const std::string done = "已经下载完成！";
const std::string failed = "下载失败！";
const std::string no_colours_box = info_box_line("选项图下载失败！\r\n可能原因：未找到选项图或没有选项图！");

// A GBK item page: the image list that makes it a Taobao item page, then the given markup.
Text item_page(const Text& images, const Text& markup = {})
{
    return "<script>var g_config = {idata: {item: {auctionImages: [" + images + "]}}};</script>\n" + markup;
}

// A colour list of the given entries.
Text colour_list(const Text& entries)
{
    return "<ul data-property=\"颜色分类\" class=\"J_TSaleProp\">\n" + entries + "</ul>\n";
}

// A colour entry with its swatch (an address behind "//", before the thumbnail suffix) and label.
Text colour_entry(const Text& swatch, const Text& label)
{
    return "<li><a href=\"#\" style=\"background:url(//" + swatch + "_30x30.jpg) center no-repeat;\"><span>" + label +
           "</span></a></li>\n";
}

class TaobaoModule : public ModuleTest {
protected:
    // The item page fixture, served as UTF-8; it names the description on the build's host.
    void serve_item_fixture(const std::string& target)
    {
        Bytes body = read_native_file(fixture_path("taobao/item.html"));
        const std::string placeholder = "@DESC_HOST@";
        body.replace(body.find(placeholder), placeholder.size(), VORLIX_TAOBAO_DESC_HOST);
        web.route(target, {FakeAnswer{.headers = {{"Content-Type", "text/html; charset=UTF-8"}}, .body = body}});
    }

    ModuleRun run(const char* product_id, std::int32_t want_main, std::int32_t want_options, std::int32_t want_detail)
    {
        return run_module_export("QK_TAOBAO.dll", VORLIX_NAME_TAOBAO, product_id, folder.c_str(), want_main,
                                 want_options, want_detail);
    }

    const Text folder = save.system() + "\\淘宝_1001";
};

TEST_F(TaobaoModule, SavesAProductAsItsPageListsIt)
{
    serve_item_fixture("/item.htm?id=1001");
    web.route("/desc/1001.html", {fixture("taobao/desc.html")});
    serve_pictures({"/img/m1.jpg", "/img/m2.png", "/img/red.jpg", "/img/white.png", "/img/d1.png", "/img/d3.webp"});

    const ModuleRun result = run("1001", 1, 1, 1);

    EXPECT_EQ(result.status, done);
    // Blue has no swatch.
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line("共有：1个颜色没有选项图！")});
    // Detail pictures keep the number of their image tag (the second has no source); webp is
    // saved as jpg.
    EXPECT_EQ(tree(), sorted({"淘宝_1001\\", "淘宝_1001\\主图\\", "淘宝_1001\\主图\\1.jpg", "淘宝_1001\\主图\\2.png",
                              "淘宝_1001\\选项图\\", "淘宝_1001\\选项图\\红色.jpg", "淘宝_1001\\选项图\\白色.png",
                              "淘宝_1001\\详情页图片\\", "淘宝_1001\\详情页图片\\1.png",
                              "淘宝_1001\\详情页图片\\3.jpg"}));
    EXPECT_EQ(file("淘宝_1001\\主图\\1.jpg"), picture_bytes("/img/m1.jpg"));
    EXPECT_EQ(file("淘宝_1001\\主图\\2.png"), picture_bytes("/img/m2.png"));
    EXPECT_EQ(file("淘宝_1001\\选项图\\红色.jpg"), picture_bytes("/img/red.jpg"));
    EXPECT_EQ(file("淘宝_1001\\选项图\\白色.png"), picture_bytes("/img/white.png"));
    EXPECT_EQ(file("淘宝_1001\\详情页图片\\1.png"), picture_bytes("/img/d1.png"));
    EXPECT_EQ(file("淘宝_1001\\详情页图片\\3.jpg"), picture_bytes("/img/d3.webp"));

    // Each address once, over https; the description from its own host. Pictures are fetched side by
    // side, so their order is not fixed.
    const std::vector<FakeRequest> got = web.requests();
    std::vector<std::string> targets;
    for (const FakeRequest& request : got) {
        targets.push_back(request.target);
        EXPECT_EQ(request.scheme, "https") << request.target;
        EXPECT_EQ(request.protocol, FakePlatform::https_protocol()) << request.target;
        EXPECT_EQ(request.header("Host"),
                  request.target.starts_with("/desc/") ? VORLIX_TAOBAO_DESC_HOST : VORLIX_TAOBAO_ITEM_HOST)
            << request.target;
    }
    EXPECT_EQ(sorted(targets), sorted({"/item.htm?id=1001", "/img/m1.jpg", "/img/m2.png", "/img/red.jpg",
                                       "/img/white.png", "/desc/1001.html", "/img/d1.png", "/img/d3.webp"}));
}

TEST_F(TaobaoModule, PageWithoutImageListIsAWrongId)
{
    web.route("/item.htm?id=1001", {page("<html><body>宝贝不存在</body></html>")});

    const ModuleRun result = run("1001", 1, 1, 1);

    EXPECT_EQ(result.status, failed);
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line("输入的商品ID有误，或不是淘宝的商品ID")});
    EXPECT_TRUE(tree().empty());
    EXPECT_EQ(web.requests().size(), 1u);
    EXPECT_EQ(result.report.outcome, run_wrong_id);
    EXPECT_EQ(result.report.product_folder, "");
}

std::vector<Text> handled_messages;
void VORLIX_STDCALL handle_message(const char* text)
{
    handled_messages.push_back(text);
}

// A front end's handler takes the module's messages in place of its boxes.
TEST_F(TaobaoModule, MessagesGoToTheFrontEndsHandler)
{
    web.route("/item.htm?id=1001", {page(item_page("\"//@HTTPS@/img/m1.jpg\"", colour_list("<li>蓝色</li>\n")))});
    web.route("/img/m1.jpg", {empty()});
    set_module_message_handler(handle_message);
    const ModuleRun result = run("1001", 1, 1, 0);
    set_module_message_handler(nullptr);

    EXPECT_EQ(result.status, done);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(handled_messages,
              (std::vector<Text>{"共有：1张图片未能下载！（主图1张）\r\n原因：服务器未返回图片\r\n不完整的文件：主图\\1.jpg",
                                 "共有：1个颜色没有选项图！"}));
}

TEST_F(TaobaoModule, ItemPageThatNeverArrivesIsReportedAsNotFetched)
{
    web.route("/item.htm?id=1001", {empty()});

    const ModuleRun result = run("1001", 1, 1, 1);

    EXPECT_EQ(result.status, failed);
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line("无法获取商品页面，请检查网络连接！")});
    EXPECT_TRUE(tree().empty());
    // Asked again, but a bounded number of times.
    const std::size_t attempts = requests_for("/item.htm?id=1001").size();
    EXPECT_GT(attempts, 1u);
    EXPECT_LE(attempts, 10u);
    EXPECT_EQ(result.report.outcome, run_page_not_fetched);
}

TEST_F(TaobaoModule, NoFlagsMakeOnlyTheProductFolder)
{
    serve_item_fixture("/item.htm?id=1001");

    const ModuleRun result = run("1001", 0, 0, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(tree(), std::vector<Text>{"淘宝_1001\\"});
    EXPECT_EQ(web.requests().size(), 1u);
}

TEST_F(TaobaoModule, NullIdAsksForTheEmptyId)
{
    web.route("/item.htm?id=", {page(item_page(""))});

    const ModuleRun result =
        run_module_export("QK_TAOBAO.dll", VORLIX_NAME_TAOBAO, nullptr, folder.c_str(), 0, 0, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(tree(), std::vector<Text>{"淘宝_1001\\"});
}

TEST_F(TaobaoModule, ExistingProductFolderGetsATimeStampedOneBeside)
{
    web.route("/item.htm?id=1001", {page(item_page("\"//@HTTPS@/img/m1.jpg\""))});
    serve_pictures({"/img/m1.jpg"});
    ASSERT_TRUE(create_folder(folder));

    const Text before = time_stamp_text();
    run("1001", 1, 0, 0);
    const Text after = time_stamp_text();

    const std::vector<Text> entries = tree();
    ASSERT_EQ(entries.size(), 4u);
    // 淘宝_1001-yyyy-mm-dd-hh-mm-ss\ sorts before 淘宝_1001\, which stays empty. Stamps of one
    // length sort by time.
    const Text stamped = entries[0];
    const Text stamp = stamped.substr(Text("淘宝_1001-").size(), before.size());
    EXPECT_EQ(stamped, "淘宝_1001-" + stamp + "\\");
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(entries, (std::vector<Text>{stamped, stamped + "主图\\", stamped + "主图\\1.jpg", "淘宝_1001\\"}));
    EXPECT_EQ(file(stamped + "主图\\1.jpg"), picture_bytes("/img/m1.jpg"));
}

TEST_F(TaobaoModule, NoColourListLeavesTheOptionFolderEmptyAndSaysSo)
{
    web.route("/item.htm?id=1001", {page(item_page("\"//@HTTPS@/img/m1.jpg\""))});
    serve_pictures({"/img/m1.jpg"});

    const ModuleRun wanted = run("1001", 0, 1, 0);

    EXPECT_EQ(wanted.status, done);
    EXPECT_EQ(wanted.boxes, std::vector<std::string>{no_colours_box});
    EXPECT_EQ(tree(), sorted({"淘宝_1001\\", "淘宝_1001\\选项图\\"}));

    // Not wanted: nothing to say.
    TempFolder other;
    const ModuleRun not_wanted = run_module_export("QK_TAOBAO.dll", VORLIX_NAME_TAOBAO, "1001",
                                                   (other.system() + "\\淘宝_1001").c_str(), 1, 0, 0);
    EXPECT_EQ(not_wanted.status, done);
    EXPECT_TRUE(not_wanted.boxes.empty());
}

// Between the start and the end, the status names the kind being saved and how many of its
// pictures are done, as the window reads it through 返回过程 whenever events run.
TEST_F(TaobaoModule, StatusShowsTheProgressOfEachKind)
{
    serve_item_fixture("/item.htm?id=1001");
    web.route("/desc/1001.html", {fixture("taobao/desc.html")});
    serve_pictures({"/img/m1.jpg", "/img/m2.png", "/img/red.jpg", "/img/white.png", "/img/d1.png", "/img/d3.webp"});
    std::vector<Text> statuses;
    auto note = [&statuses](const Text& status) {
        if (statuses.empty() || statuses.back() != status)
            statuses.push_back(status);
    };
    EventTicks every_dispatch(0, [&] { note(relay_status()); });

    note(run("1001", 1, 1, 1).status);

    EXPECT_EQ(statuses, (std::vector<Text>{"正在下载，请稍后……", "正在下载主图（0/2）……", "正在下载主图（1/2）……",
                                           "正在下载主图（2/2）……", "正在下载选项图（0/2）……",
                                           "正在下载选项图（1/2）……", "正在下载选项图（2/2）……",
                                           "正在下载详情页图片（0/2）……", "正在下载详情页图片（1/2）……",
                                           "正在下载详情页图片（2/2）……", done}));
}

// Two colours of one name write one file: the later colour's picture, also when it arrives first.
TEST_F(TaobaoModule, LaterOfTwoSameNamedColoursWinsWhicheverArrivesFirst)
{
    web.route("/item.htm?id=1001",
              {page(item_page("", colour_list(colour_entry("@HTTPS@/img/first.jpg", "红色") +
                                              colour_entry("@HTTPS@/img/second.jpg", "红色"))))});
    web.route("/img/first.jpg", {{.body = picture_bytes("/img/first.jpg"), .delay_ms = 500}});
    serve_pictures({"/img/second.jpg"});

    EXPECT_EQ(run("1001", 0, 1, 0).status, done);

    EXPECT_EQ(tree(), sorted({"淘宝_1001\\", "淘宝_1001\\选项图\\", "淘宝_1001\\选项图\\红色.jpg"}));
    EXPECT_EQ(file("淘宝_1001\\选项图\\红色.jpg"), picture_bytes("/img/second.jpg"));
    EXPECT_EQ(requests_for("/img/first.jpg").size(), 1u);
}

struct ColourCase {
    const char* name;
    Text entries;                     // the colour list's entries
    std::vector<Text> option_folder;  // entries below the product folder
    std::vector<std::string> boxes;
};

void PrintTo(const ColourCase& c, std::ostream* out)
{
    *out << c.name;
}

class TaobaoColours : public TaobaoModule, public testing::WithParamInterface<ColourCase> {};

TEST_P(TaobaoColours, SavesAndCounts)
{
    const ColourCase& c = GetParam();
    web.route("/item.htm?id=1001", {page(item_page("", colour_list(c.entries)))});
    serve_pictures({"/img/red.jpg", "/img/white.png"});

    const ModuleRun result = run("1001", 0, 1, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(result.boxes, c.boxes);
    std::vector<Text> expected{"淘宝_1001\\"};
    for (const Text& entry : c.option_folder)
        expected.push_back("淘宝_1001\\" + entry);
    EXPECT_EQ(tree(), sorted(expected));
    for (const Text& entry : c.option_folder) {
        if (!entry.ends_with("\\")) {
            EXPECT_EQ(file("淘宝_1001\\" + entry), picture_bytes(entry.ends_with(".jpg") ? "/img/red.jpg" : "/img/white.png"))
                << entry;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, TaobaoColours,
    testing::Values(
        ColourCase{"LabelWithSeparatorsBlanked",
                   colour_entry("@HTTPS@/img/red.jpg", "红/蓝?"),
                   {"选项图\\", "选项图\\红 蓝 .jpg"},
                   {}},
        ColourCase{"AllWithoutPicture",
                   "<li><a href=\"#\"><span>红色</span></a></li>\n<li><a href=\"#\"><span>蓝色</span></a></li>\n",
                   {"选项图\\"},
                   {info_box_line("共有：2个颜色没有选项图！")}},
        // An extension cut from the page that holds a separator would steer the file out of its
        // kind folder: the label "." with the extension "/x" would write 选项图\../x, the product
        // folder's x.
        ColourCase{"ExtensionWithSeparatorNotWritten",
                   colour_entry("@HTTPS@/img./x", ".") + colour_entry("@HTTPS@/img/white.png", "白色"),
                   {"选项图\\", "选项图\\白色.png"},
                   {info_box_line("共有：1张图片未能保存！\r\n原因：名称无效")}},
        // The file system reads 0x80 (€) as one byte, so the "\\" behind it separates, although the
        // primitives (and so the blanking of separators) step over it as a trail byte.
        ColourCase{"LabelWithSeparatorBehindEuroNotWritten",
                   colour_entry("@HTTPS@/img/red.jpg", "\x80\\..") + colour_entry("@HTTPS@/img/white.png", "白色"),
                   {"选项图\\", "选项图\\白色.png"},
                   {info_box_line("共有：1张图片未能保存！\r\n原因：名称无效")}}),
    [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

TEST_F(TaobaoModule, MainPictureWithSeparatorInItsExtensionIsNeitherFetchedNorWritten)
{
    // The last "." of the second address lies in its host, an IP address, so its extension is
    // "1:port/img/m2".
    const std::string https_port = web.https_host().substr(web.https_host().rfind(':'));
    web.route("/item.htm?id=1001", {page(item_page("\"//@HTTPS@/img/m1.jpg\",\"//127.0.0.1" + https_port +
                                                   "/img/m2\",\"//@HTTPS@/img/m3.gif\""))});
    serve_pictures({"/img/m1.jpg", "/img/m2", "/img/m3.gif"});

    const ModuleRun result = run("1001", 1, 0, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(tree(), sorted({"淘宝_1001\\", "淘宝_1001\\主图\\", "淘宝_1001\\主图\\1.jpg", "淘宝_1001\\主图\\3.gif"}));
    EXPECT_TRUE(requests_for("/img/m2").empty());
}

TEST_F(TaobaoModule, PictureThatBringsNothingLeavesAnEmptyFile)
{
    web.route("/item.htm?id=1001", {page(item_page("\"//@HTTPS@/img/m1.jpg\""))});
    web.route("/img/m1.jpg", {empty()});

    run("1001", 1, 0, 0);

    EXPECT_EQ(tree(), sorted({"淘宝_1001\\", "淘宝_1001\\主图\\", "淘宝_1001\\主图\\1.jpg"}));
    EXPECT_EQ(file("淘宝_1001\\主图\\1.jpg"), "");
}

// The description's pictures need the page to name the description host; a page that names none
// and a description that never arrives both leave the folder empty, without a message.
TEST_F(TaobaoModule, PageWithoutDescriptionLeavesTheDetailFolderEmpty)
{
    web.route("/item.htm?id=1001", {page(item_page("") + "descUrl: '//elsewhere.example/desc/1001.html'")});

    const ModuleRun result = run("1001", 0, 0, 1);

    EXPECT_EQ(result.status, done);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_FALSE(result.report.description_missing);
    EXPECT_EQ(tree(), sorted({"淘宝_1001\\", "淘宝_1001\\详情页图片\\"}));
    EXPECT_EQ(web.requests().size(), 1u);
}

TEST_F(TaobaoModule, DescriptionThatNeverArrivesIsSaidAndLeavesTheDetailFolderEmpty)
{
    serve_item_fixture("/item.htm?id=1001");
    web.route("/desc/1001.html", {empty()});

    const ModuleRun result = run("1001", 0, 0, 1);

    EXPECT_EQ(result.status, done);
    // Said at the end, and the report does not call the product whole.
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line("详情页未能获取，详情页图片未能下载！")});
    EXPECT_TRUE(result.report.description_missing);
    EXPECT_EQ(result.report.outcome, run_completed);
    EXPECT_EQ(tree(), sorted({"淘宝_1001\\", "淘宝_1001\\详情页图片\\"}));
    EXPECT_GT(requests_for("/desc/1001.html").size(), 1u);
}

#ifndef _WIN32
// A typical product of 50 pictures (8 main, 12 option, 30 detail of 100 to 150 KB) whose picture
// host is an HTTP/2 server: the fake platform's, and two we did not write. The option pictures are
// asked for early, beside the main ones. Every picture arrives whole into its file, nothing is said
// lost, and the report counts them all.
class TaobaoPictureHosts : public TaobaoModule, public testing::WithParamInterface<const char*> {};

TEST_P(TaobaoPictureHosts, ServeAWholeProduct)
{
    const std::string host_kind = GetParam();
    TempFolder www;
    std::vector<std::pair<std::string, Text>> pictures;  // file below www, where it lands
    for (int i = 1; i <= 8; ++i)
        pictures.emplace_back("m" + std::to_string(i) + ".jpg", "淘宝_1001\\主图\\" + std::to_string(i) + ".jpg");
    for (int i = 1; i <= 12; ++i)
        pictures.emplace_back("o" + std::to_string(i) + ".jpg", "淘宝_1001\\选项图\\色" + std::to_string(i) + ".jpg");
    for (int i = 1; i <= 30; ++i)
        pictures.emplace_back("d" + std::to_string(i) + ".jpg", "淘宝_1001\\详情页图片\\" + std::to_string(i) + ".jpg");
    auto bytes_of = [](std::size_t n) { return numbered_picture(n, 100000 + n * 1013); };
    std::optional<StaticServer> server;
    std::string host = web.https_host();
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        std::ofstream(www.native() + "/" + pictures[n].first, std::ios::binary) << bytes_of(n);
        web.route("/" + pictures[n].first, {picture(bytes_of(n))});
    }
    if (host_kind != "fake platform") {
        server.emplace(host_kind == "nghttpd" ? StaticServer::nghttpd : StaticServer::nginx, www.native());
        host = server->https_host();
    }
    Text images, colours, description;
    for (int i = 1; i <= 8; ++i)
        images += Text(i > 1 ? "," : "") + "\"//" + host + "/m" + std::to_string(i) + ".jpg\"";
    for (int i = 1; i <= 12; ++i)
        colours += colour_entry(host + "/o" + std::to_string(i) + ".jpg", "色" + std::to_string(i));
    for (int i = 1; i <= 30; ++i)
        description += "<p><img src=\"https://" + host + "/d" + std::to_string(i) + ".jpg\"></p>\n";
    web.route("/item.htm?id=1001",
              {page(item_page(images, colour_list(colours) + "<script>var desc = '//" VORLIX_TAOBAO_DESC_HOST
                                                              "/desc/1001.html';</script>"))});
    web.route("/desc/1001.html", {page(description)});

    const ModuleRun result = run("1001", 1, 1, 1);

    EXPECT_EQ(result.status, done);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(result.report.saved, (std::vector<std::int32_t>{8, 12, 30}));
    EXPECT_EQ(result.report.lost, (std::vector<std::int32_t>{0, 0, 0}));
    for (std::size_t n = 0; n < pictures.size(); ++n)
        EXPECT_TRUE(file(pictures[n].second) == bytes_of(n)) << pictures[n].first;
}

INSTANTIATE_TEST_SUITE_P(Http2, TaobaoPictureHosts, testing::Values("fake platform", "nghttpd", "nginx"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });
#endif

// A product folder that cannot be made ends the run before any picture is fetched.
TEST_F(TaobaoModule, ProductFolderThatCannotBeMadeStopsTheRun)
{
    web.route("/item.htm?id=1001", {page(item_page("\"//@HTTPS@/img/m1.jpg\""))});
    serve_pictures({"/img/m1.jpg"});

    expect_runs_stop_where_the_folder_cannot_be_made("淘宝_1001", [](const Text& product_folder) {
        return run_module_export("QK_TAOBAO.dll", VORLIX_NAME_TAOBAO, "1001", product_folder.c_str(), 1, 1, 1);
    });
}

// A picture too large for the space left is not kept in part; the run goes on, and its end says
// how many pictures were lost and why, before the message about colours.
TEST_F(TaobaoModule, PicturesTheDiskHasNoRoomForAreCountedAtTheEnd)
{
#ifdef _WIN32
    GTEST_SKIP() << no_file_size_limit;
#else
    web.route("/item.htm?id=1001",
              {page(item_page("\"//@HTTPS@/img/m1.jpg\",\"//@HTTPS@/img/big.jpg\",\"//@HTTPS@/img/m3.jpg\""))});
    serve_pictures({"/img/m1.jpg", "/img/m3.jpg"});
    serve_picture_too_large_for_the_disk("/img/big.jpg");

    const ModuleRun result =
        run_module_export_on_full_disk(room_on_disk, "QK_TAOBAO.dll", VORLIX_NAME_TAOBAO, "1001", folder.c_str(), 1, 1, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(result.boxes,
              (std::vector<std::string>{info_box_line("共有：1张图片未能保存！\r\n原因：磁盘已满"), no_colours_box}));
    EXPECT_EQ(tree(), sorted({"淘宝_1001\\", "淘宝_1001\\主图\\", "淘宝_1001\\主图\\1.jpg", "淘宝_1001\\主图\\3.jpg",
                              "淘宝_1001\\选项图\\"}));
    EXPECT_EQ(file("淘宝_1001\\主图\\3.jpg"), picture_bytes("/img/m3.jpg"));
#endif
}

// A kind folder that cannot be made (here its path passes the system's length limit, which the
// product folder's does not) counts its pictures as not saved; they are still fetched.
TEST_F(TaobaoModule, KindFolderThatCannotBeMadeCountsItsPictures)
{
    web.route("/item.htm?id=1001", {page(item_page("\"//@HTTPS@/img/m1.jpg\",\"//@HTTPS@/img/m2.jpg\""))});
    serve_pictures({"/img/m1.jpg", "/img/m2.jpg"});
    // The product folder's native path is 12 bytes longer than its parent's ("/淘宝_1001"), its
    // main folder's 7 more ("/主图"): a parent of 4080 bytes puts the first below 4096 and the
    // second above.
    std::string parent = save.native();
    while (parent.size() < 4080)
        parent += "/" + std::string(std::min<std::size_t>(200, 4080 - parent.size() - 1), 'd');
    ASSERT_EQ(parent.size(), 4080u);
    std::filesystem::create_directories(parent);
    const Text product_folder = from_native_path(parent) + "\\淘宝_1001";

    const ModuleRun result =
        run_module_export("QK_TAOBAO.dll", VORLIX_NAME_TAOBAO, "1001", product_folder.c_str(), 1, 0, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line("共有：2张图片未能保存！\r\n原因：路径或名称太长")});
    EXPECT_TRUE(path_exists(product_folder));
    EXPECT_TRUE(list_tree(parent + "/" + gbk_to_utf8("淘宝_1001")).empty());
    EXPECT_EQ(requests_for("/img/m2.jpg").size(), 1u);
}


// Each way a picture can be lost, as the second of two main pictures: the run still ends as done,
// then one message says how many pictures of which kind were lost and why, and names the files
// left that hold no whole picture; the report a caller reads counts the same. A run that lost
// nothing shows no message.
struct LossCase {
    const char* name;
    std::string address;  // the second picture's, behind "//"
    FakeAnswer answer;    // what the fake platform answers for /img/m2.jpg
    Text box;             // the end's message; empty for none
    bool file_left;       // 主图\2.jpg exists
    Bytes second;         // and holds this
};

void PrintTo(const LossCase& c, std::ostream* out)
{
    *out << c.name;
}

class TaobaoLosses : public TaobaoModule, public testing::WithParamInterface<LossCase> {};

TEST_P(TaobaoLosses, AreSaidOnceAndCounted)
{
    const LossCase& c = GetParam();
    web.route("/item.htm?id=1001",
              {page(item_page("\"//@HTTPS@/img/m1.jpg\",\"//" + c.address + "\"", colour_list("")))});
    serve_pictures({"/img/m1.jpg"});
    web.route("/img/m2.jpg", {c.answer});

    const ModuleRun result = run("1001", 1, 0, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(result.boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{info_box_line(c.box)});
    std::vector<Text> expected{"淘宝_1001\\", "淘宝_1001\\主图\\", "淘宝_1001\\主图\\1.jpg"};
    if (c.file_left)
        expected.push_back("淘宝_1001\\主图\\2.jpg");
    EXPECT_EQ(tree(), sorted(expected));
    EXPECT_EQ(file("淘宝_1001\\主图\\2.jpg"), c.second);
    const bool lost = !c.box.empty();
    EXPECT_EQ(result.report.outcome, run_completed);
    EXPECT_EQ(result.report.saved, (std::vector<std::int32_t>{lost ? 1 : 2, 0, 0}));
    EXPECT_EQ(result.report.lost, (std::vector<std::int32_t>{lost ? 1 : 0, 0, 0}));
    EXPECT_EQ(result.report.product_folder, folder);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, TaobaoLosses,
    testing::Values(
        LossCase{"NothingLost", "@HTTPS@/img/m2.jpg", picture("M2"), "", true, "M2"},
        LossCase{"NothingComesBack", "@HTTPS@/img/m2.jpg", empty(),
                 "共有：1张图片未能下载！（主图1张）\r\n原因：服务器未返回图片\r\n不完整的文件：主图\\2.jpg", true, ""},
        // Nothing listens on port 1.
        LossCase{"NoServer", "127.0.0.1:1/img/m2.jpg", empty(),
                 "共有：1张图片未能下载！（主图1张）\r\n原因：服务器无应答\r\n不完整的文件：主图\\2.jpg", true, ""},
        // The test build gives up a picture after 3 s without a byte.
        LossCase{"SilentPastItsTimeBound", "@HTTPS@/img/m2.jpg", {.body = "late", .delay_ms = 6000},
                 "共有：1张图片未能下载！（主图1张）\r\n原因：超时\r\n不完整的文件：主图\\2.jpg", true, ""},
        LossCase{"OverTheSizeLimit", "@HTTPS@/img/m2.jpg", {.fill = (std::size_t{64} << 20) + 1},
                 "共有：1张图片未能下载！（主图1张）\r\n原因：文件过大\r\n不完整的文件：主图\\2.jpg", true, ""},
        // What arrived before the break is kept, as a page keeps it, and named.
        LossCase{"CutShortOfItsLength", "@HTTPS@/img/m2.jpg", {.body = "JPEGDATA", .cut_after = 4},
                 "共有：1张图片未能下载！（主图1张）\r\n原因：传输中断\r\n不完整的文件：主图\\2.jpg", true, "JPEG"},
        // An error answer or a page is never written as the picture, whatever its body.
        LossCase{"AnErrorPage", "@HTTPS@/img/m2.jpg",
                 {.status = 404, .headers = {{"Content-Type", "text/html"}}, .body = "<html>Not Found</html>"},
                 "共有：1张图片未能下载！（主图1张）\r\n原因：服务器返回错误（404）\r\n不完整的文件：主图\\2.jpg", true, ""},
        LossCase{"APageInsteadOfAPicture", "@HTTPS@/img/m2.jpg", page("<html>请登录</html>"),
                 "共有：1张图片未能下载！（主图1张）\r\n原因：服务器返回的不是图片\r\n不完整的文件：主图\\2.jpg", true, ""}),
    [](const testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

// Pictures lost on the way and pictures that could not be written share one message, which names
// the first few files left without a whole picture and counts the rest; the colour message follows.
TEST_F(TaobaoModule, LostAndUnwrittenPicturesShareOneMessage)
{
    Text images;
    for (int i = 1; i <= 6; ++i)
        images += Text(i > 1 ? "," : "") + "\"//@HTTPS@/img/m" + std::to_string(i) + ".jpg\"";
    web.route("/item.htm?id=1001",
              {page(item_page(images, colour_list(colour_entry("@HTTPS@/img/white.png", "白色") +
                                                  colour_entry("@HTTPS@/img/con.png", "CON") + "<li>蓝色</li>\n")))});
    for (int i = 1; i <= 5; ++i)
        web.route("/img/m" + std::to_string(i) + ".jpg", {empty()});
    serve_pictures({"/img/m6.jpg", "/img/white.png", "/img/con.png"});

    const ModuleRun result = run("1001", 1, 1, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(result.boxes,
              (std::vector<std::string>{
                  info_box_line("共有：5张图片未能下载！（主图5张）\r\n原因：服务器未返回图片\r\n"
                                "不完整的文件：主图\\1.jpg、主图\\2.jpg、主图\\3.jpg 等共5个\r\n"
                                "共有：1张图片未能保存！\r\n原因：名称无效"),
                  info_box_line("共有：1个颜色没有选项图！")}));
    EXPECT_EQ(file("淘宝_1001\\主图\\6.jpg"), picture_bytes("/img/m6.jpg"));
    EXPECT_FALSE(path_exists(folder + "\\选项图\\CON.png"));
    EXPECT_EQ(result.report.saved, (std::vector<std::int32_t>{1, 1, 0}));
    EXPECT_EQ(result.report.lost, (std::vector<std::int32_t>{5, 1, 0}));
}

// Waits on a thread of its own until the test's condition holds, then acts.
void when(const std::function<bool()>& condition, const std::function<void()>& action)
{
    while (!condition())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    action();
}

#ifndef _WIN32
// A link where a kind folder should be, planted before the run makes it (选项图) or swapped in for
// one while its pictures arrive (主图): nothing is written through it, its pictures are said not
// saved for the plain reason, and nothing lands outside the save folder.
TEST_F(TaobaoModule, LinksPlantedAsKindFoldersAreNeverWrittenThrough)
{
    web.route("/item.htm?id=1001", {page(item_page("\"//@HTTPS@/img/m1.jpg\",\"//@HTTPS@/img/m2.jpg\",\"//@HTTPS@/img/m3.jpg\"",
                                                   colour_list(colour_entry("@HTTPS@/img/red.jpg", "红色"))))});
    serve_pictures({"/img/m1.jpg", "/img/red.jpg"});
    for (const char* late : {"/img/m2.jpg", "/img/m3.jpg"})
        web.route(late, {{.body = picture_bytes(late), .delay_ms = 1500}});
    TempFolder outside;
    const std::string product = save.native() + "/" + gbk_to_utf8("淘宝_1001");
    std::thread attacker(when, [&] { return std::filesystem::exists(product + "/" + gbk_to_utf8("主图") + "/1.jpg"); }, [&] {
        std::filesystem::rename(product + "/" + gbk_to_utf8("主图"), product + "/old");
        std::filesystem::create_directory_symlink(outside.native(), product + "/" + gbk_to_utf8("主图"));
        std::filesystem::create_directory_symlink(outside.native(), product + "/" + gbk_to_utf8("选项图"));
    });

    const ModuleRun result = run("1001", 1, 1, 0);
    attacker.join();

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line("共有：3张图片未能保存！\r\n原因：文件夹是链接")});
    EXPECT_TRUE(list_tree(outside.native()).empty());
    EXPECT_EQ(read_native_file(product + "/old/1.jpg"), picture_bytes("/img/m1.jpg"));
    // In the product folder the two links, as they were made, and no temporary file.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(product))
        entries.push_back(entry.path().filename().string() + (entry.is_symlink() ? " (link)" : ""));
    EXPECT_EQ(sorted(entries), sorted({"old", gbk_to_utf8("主图") + " (link)", gbk_to_utf8("选项图") + " (link)"}));
    EXPECT_EQ(list_tree(product + "/old"), std::vector<std::string>{"1.jpg"});
    EXPECT_EQ(result.report.saved, (std::vector<std::int32_t>{1, 0, 0}));
    EXPECT_EQ(result.report.lost, (std::vector<std::int32_t>{2, 1, 0}));
}

// A folder of which nothing can be removed any more, even by root (read-only, or immutable where
// the test runs as root): false where the file system cannot make it so.
bool make_unchangeable(const std::string& folder, bool unchangeable)
{
    if (geteuid() != 0)
        return chmod(folder.c_str(), unchangeable ? 0555 : 0755) == 0;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = unchangeable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        close(fd);
    return done;
}

// The product folder made read-only while a picture streams into it: the picture cannot take its
// name, its temporary file can no longer be removed, so it is emptied and named in the message.
TEST_F(TaobaoModule, TemporaryFileThatCannotBeRemovedIsEmptiedAndNamed)
{
    web.route("/item.htm?id=1001", {page(item_page("\"//@HTTPS@/img/m1.jpg\",\"//@HTTPS@/img/m2.jpg\""))});
    serve_pictures({"/img/m1.jpg"});
    web.route("/img/m2.jpg", {{.body = Bytes(100000, 'p'), .drip_bytes = 10000, .drip_ms = 50}});
    const std::string product = save.native() + "/" + gbk_to_utf8("淘宝_1001");
    auto streaming = [&] {
        std::error_code none;
        for (const auto& entry : std::filesystem::directory_iterator(product, none))
            if (entry.path().filename().string().starts_with("~vorlix-") && entry.file_size(none) > 0)
                return std::filesystem::exists(product + "/" + gbk_to_utf8("主图") + "/1.jpg");
        return false;
    };
    std::atomic<bool> unchangeable{false};
    std::thread user(when, streaming, [&] { unchangeable = make_unchangeable(product, true); });

    const ModuleRun result = run("1001", 1, 0, 0);
    user.join();
    // Whatever happens below, the folder can be removed again at the end.
    struct Changeable {
        std::string folder;
        ~Changeable() { make_unchangeable(folder, false); }
    } changeable{product};
    if (!unchangeable)
        GTEST_SKIP() << "this file system cannot make a folder read-only for root";

    EXPECT_EQ(result.status, done);
    ASSERT_EQ(result.boxes.size(), 1u);
    const std::string said = info_box_line("共有：1张图片未能保存！\r\n原因：没有写入权限\r\n未能删除的临时文件：");
    EXPECT_TRUE(result.boxes[0].starts_with(said.substr(0, said.size() - 1) + "~vorlix-") &&
                result.boxes[0].ends_with(".part\n"))
        << result.boxes[0];
    std::vector<std::string> left;
    for (const std::string& entry : list_tree(product))
        if (entry.starts_with("~vorlix-"))
            left.push_back(entry);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(read_native_file(product + "/" + left[0]), "");
    EXPECT_EQ(result.report.lost, (std::vector<std::int32_t>{1, 0, 0}));
}
#endif

// A picture whose final name another program holds open (a scanner, the indexer, a thumbnail: here a
// handle that does not share deletion) takes its name once the other lets go within half a second;
// held for good, it is said not saved, for that reason, and the file there stays as it was.
TEST_F(TaobaoModule, NameHeldOpenByAnotherProgram)
{
#ifndef _WIN32
    GTEST_SKIP() << "only Windows keeps a file that is open from being replaced";
#else
    for (const bool held_for_good : {false, true}) {
        SCOPED_TRACE(held_for_good ? "held for good" : "held for 300 ms");
        TempFolder save_here;
        const Text product = save_here.system() + "\\淘宝_1001";
        web.route("/item.htm?id=1001", {page(item_page("", colour_list(colour_entry("@HTTPS@/img/first.jpg", "红色") +
                                                                         colour_entry("@HTTPS@/img/second.jpg", "红色"))))});
        serve_pictures({"/img/first.jpg"});
        web.route("/img/second.jpg", {{.body = picture_bytes("/img/second.jpg"), .delay_ms = 150}});
        const std::string native = to_native_path(product + "\\选项图\\红色.jpg").value_or("");
        const std::filesystem::path name(std::u8string(native.begin(), native.end()));
        std::atomic<bool> run_over{false};
        std::thread other_program(when, [&] { return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; }, [&] {
            HANDLE held = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (held_for_good)
                when([&] { return run_over.load(); }, [] {});
            else
                Sleep(300);
            CloseHandle(held);
        });

        const ModuleRun result =
            run_module_export("QK_TAOBAO.dll", VORLIX_NAME_TAOBAO, "1001", product.c_str(), 0, 1, 0);
        run_over = true;
        other_program.join();

        EXPECT_EQ(result.status, done);
        EXPECT_EQ(result.boxes, held_for_good ? std::vector<std::string>{info_box_line(
                                                    "共有：1张图片未能保存！\r\n原因：文件被其他程序占用")}
                                              : std::vector<std::string>{});
        EXPECT_EQ(read_system_file(product + "\\选项图\\红色.jpg"),
                  picture_bytes(held_for_good ? "/img/first.jpg" : "/img/second.jpg"));
        EXPECT_EQ(system_tree(save_here.native()), sorted({"淘宝_1001\\", "淘宝_1001\\选项图\\", "淘宝_1001\\选项图\\红色.jpg"}));
    }
#endif
}

// A stop asked for before the run ends it at once: nothing made, nothing said, its report says so.
TEST_F(TaobaoModule, StopAskedBeforeTheRunEndsItAtOnce)
{
    web.route("/item.htm?id=1001", {page(item_page("\"//@HTTPS@/img/m1.jpg\""))});
    serve_pictures({"/img/m1.jpg"});
    request_module_stop(true);
    const ModuleRun result = run("1001", 1, 1, 1);
    request_module_stop(false);

    EXPECT_EQ(result.status, "下载已停止！");
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_TRUE(tree().empty());
    EXPECT_EQ(result.report.outcome, run_stopped);
    EXPECT_EQ(result.report.product_folder, "");
}

// A stop asked for while pictures come abandons them within a moment: what was saved stays whole,
// no later folder or file is made, nothing is said.
TEST_F(TaobaoModule, StopDuringTheRunAbandonsItsTransfers)
{
    serve_item_fixture("/item.htm?id=1001");
    web.route("/desc/1001.html", {fixture("taobao/desc.html")});
    serve_pictures({"/img/m1.jpg", "/img/red.jpg", "/img/white.png", "/img/d1.png", "/img/d3.webp"});
    web.route("/img/m2.png", {{.body = "late", .delay_ms = 20000}});
    std::thread stopper([this] {
        while (requests_for("/img/m2.png").empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        request_module_stop(true);
    });
    const std::uint32_t start = tick_count();
    const ModuleRun result = run("1001", 1, 1, 1);
    const std::uint32_t took_ms = tick_count() - start;
    stopper.join();
    request_module_stop(false);

    EXPECT_LT(took_ms, 10000u);  // the slow picture alone would take 20 s
    EXPECT_EQ(result.status, "下载已停止！");
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(tree(), sorted({"淘宝_1001\\", "淘宝_1001\\主图\\", "淘宝_1001\\主图\\1.jpg"}));
    EXPECT_EQ(file("淘宝_1001\\主图\\1.jpg"), picture_bytes("/img/m1.jpg"));
    // The description is asked for ahead, but none of its pictures is.
    EXPECT_TRUE(requests_for("/img/d1.png").empty());
    EXPECT_EQ(result.report.outcome, run_stopped);
    EXPECT_EQ(result.report.saved, (std::vector<std::int32_t>{1, 0, 0}));
    EXPECT_EQ(result.report.product_folder, folder);
}

}  // namespace
