// QK_JINGDONG through its built export and the relay, against the fake platform on the build's
// loopback endpoints: what lands on disk, what was fetched, the status and the message boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "build_settings.h"
#include "export_abi.h"
#include "module_test.h"
#include "test_proxy.h"

namespace {

const std::string done = "已经下载完成！";
const std::string failed = "下载失败！";

// A GBK item page: the description that makes it a JD item page, then the given script lines and
// markup.
Text item_page(const Text& markup)
{
    return "<script>var pageConfig = {product: {desc: '//@HTTP@/desc/100001',\n" + markup + "</html>";
}

// The option block of a page, ended by the service row when `ended`.
Text option_block(const Text& inner, bool ended = true)
{
    return "<div id=\"choose-attrs\">\n<div id=\"choose-attr-1\" class=\"li p-choose\">\n" + inner + "</div>\n" +
           (ended ? "<div id=\"choose-service\"><div class=\"dt\">送装服务</div></div>\n" : "") + "</div>\n";
}

// An option's image tag: its thumbnail address (the picture's path behind "_jfs") and its alt.
Text option_tag(const Text& jfs_path, const Text& alt)
{
    return "<div class=\"item\"><a href=\"#\"><img data-img=\"1\" src=\"//img.example/n9/s40x40_jfs" + jfs_path +
           "\" width=\"40\" height=\"40\" alt=\"" + alt + "\"><i>" + alt + "</i></a></div>\n";
}

class JdModule : public ModuleTest {
protected:
    ModuleRun run(std::int32_t want_main, std::int32_t want_options, std::int32_t want_detail)
    {
        return run_module_export("QK_JINGDONG.dll", VORLIX_NAME_JINGDONG, "100001", folder.c_str(), want_main,
                                 want_options, want_detail);
    }

    const Text folder = save.system() + "\\京东_100001";
};

TEST_F(JdModule, SavesAProductAsItsPageListsIt)
{
    web.route("/100001.html", {fixture("jd/item.html", "text/html; charset=utf-8")});
    web.route("/desc/100001", {fixture("jd/desc.js", "application/javascript; charset=utf-8")});
    serve_pictures({"/imgzone/jfs/t1/1/m1.jpg", "/imgzone/jfs/t1/1/m2.png", "/imgzone/jfs/t1/1/red.jpg",
                    "/imgzone/jfs/t1/1/blue.png", "/d/1.jpg", "/d/2.png", "/d/3.gif", "/d/4.jpg?v=2", "/d/5.png"});

    const ModuleRun result = run(1, 1, 1);

    EXPECT_EQ(result.status, done);
    // The fourth detail picture's extension holds its query, which no file name may hold: it is
    // fetched but not written, and said; the fifth follows.
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line("共有：1张图片未能保存！\r\n原因：名称无效")});
    EXPECT_EQ(tree(), sorted({"京东_100001\\", "京东_100001\\主图\\", "京东_100001\\主图\\1.jpg",
                              "京东_100001\\主图\\2.png", "京东_100001\\选项图\\", "京东_100001\\选项图\\红色.jpg",
                              "京东_100001\\选项图\\蓝色.png", "京东_100001\\详情页图片\\",
                              "京东_100001\\详情页图片\\1.jpg", "京东_100001\\详情页图片\\2.png",
                              "京东_100001\\详情页图片\\3.gif", "京东_100001\\详情页图片\\5.png"}));
    EXPECT_EQ(file("京东_100001\\主图\\1.jpg"), picture_bytes("/imgzone/jfs/t1/1/m1.jpg"));
    EXPECT_EQ(file("京东_100001\\主图\\2.png"), picture_bytes("/imgzone/jfs/t1/1/m2.png"));
    // Options from the image host behind "_jfs", the "!" suffix dropped (so also from the
    // extension), named by their alt text.
    EXPECT_EQ(file("京东_100001\\选项图\\红色.jpg"), picture_bytes("/imgzone/jfs/t1/1/red.jpg"));
    EXPECT_EQ(file("京东_100001\\选项图\\蓝色.png"), picture_bytes("/imgzone/jfs/t1/1/blue.png"));
    // Detail items behind "//" and "https://" both over http; the third cut at its second "//".
    EXPECT_EQ(file("京东_100001\\详情页图片\\1.jpg"), picture_bytes("/d/1.jpg"));
    EXPECT_EQ(file("京东_100001\\详情页图片\\2.png"), picture_bytes("/d/2.png"));
    EXPECT_EQ(file("京东_100001\\详情页图片\\3.gif"), picture_bytes("/d/3.gif"));
    EXPECT_EQ(file("京东_100001\\详情页图片\\5.png"), picture_bytes("/d/5.png"));

    // Everything once and over http: the item page from the item host, main and option pictures
    // from the image host, the description and its pictures where the page and it name them.
    std::vector<std::string> targets;
    for (const FakeRequest& request : web.requests()) {
        targets.push_back(request.target);
        EXPECT_EQ(request.scheme, "http") << request.target;
        if (request.target == "/100001.html") {
            EXPECT_EQ(request.header("Host"), VORLIX_JD_ITEM_HOST);
        } else if (request.target.starts_with("/imgzone/")) {
            EXPECT_EQ(request.header("Host"), VORLIX_JD_IMAGE_HOST) << request.target;
        }
    }
    // Pictures are fetched side by side, so only which were fetched is fixed, not their order.
    EXPECT_EQ(sorted(targets), sorted({"/100001.html", "/imgzone/jfs/t1/1/m1.jpg", "/imgzone/jfs/t1/1/m2.png",
                                       "/imgzone/jfs/t1/1/red.jpg", "/imgzone/jfs/t1/1/blue.png", "/desc/100001",
                                       "/d/1.jpg", "/d/2.png", "/d/3.gif", "/d/4.jpg?v=2", "/d/5.png"}));
}

// Pictures are fetched side by side and a picture's retry pauses hold up no other: every other
// picture is asked for before the slow one's second attempt, and each lands in its file.
TEST_F(JdModule, PictureThatNeedsRetriesDoesNotDelayTheOthers)
{
    web.route("/100001.html", {page(item_page("imageList: [\"jfs/m1.jpg\",\"jfs/m2.jpg\",\"jfs/m3.jpg\","
                                              "\"jfs/m4.jpg\",\"jfs/m5.jpg\",\"jfs/m6.jpg\",\"jfs/m7.jpg\"],\n"))});
    web.route("/imgzone/jfs/m1.jpg", {empty(), empty(), picture(picture_bytes("/imgzone/jfs/m1.jpg"))});
    serve_pictures({"/imgzone/jfs/m2.jpg", "/imgzone/jfs/m3.jpg", "/imgzone/jfs/m4.jpg", "/imgzone/jfs/m5.jpg",
                    "/imgzone/jfs/m6.jpg", "/imgzone/jfs/m7.jpg"});

    const ModuleRun result = run(1, 0, 0);

    EXPECT_EQ(result.status, done);
    std::vector<std::string> targets;
    for (const FakeRequest& request : web.requests())
        targets.push_back(request.target);
    const auto second_attempt = std::find(std::find(targets.begin(), targets.end(), "/imgzone/jfs/m1.jpg") + 1,
                                          targets.end(), "/imgzone/jfs/m1.jpg");
    ASSERT_NE(second_attempt, targets.end());
    EXPECT_EQ(sorted({targets.begin() + 1, second_attempt}),
              sorted({"/imgzone/jfs/m1.jpg", "/imgzone/jfs/m2.jpg", "/imgzone/jfs/m3.jpg", "/imgzone/jfs/m4.jpg",
                      "/imgzone/jfs/m5.jpg", "/imgzone/jfs/m6.jpg", "/imgzone/jfs/m7.jpg"}));
    EXPECT_EQ(requests_for("/imgzone/jfs/m1.jpg").size(), 3u);
    for (int i = 1; i <= 7; ++i) {
        const std::string name = std::to_string(i) + ".jpg";
        EXPECT_EQ(file("京东_100001\\主图\\" + name), picture_bytes("/imgzone/jfs/m" + name)) << name;
    }
}

TEST_F(JdModule, PageWithoutDescriptionIsAWrongId)
{
    web.route("/100001.html", {page("<html><body>该商品已下柜</body></html>")});

    const ModuleRun result = run(1, 1, 1);

    EXPECT_EQ(result.status, failed);
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line("输入的商品ID有误，或不是京东的SKU ID")});
    EXPECT_TRUE(tree().empty());
    EXPECT_EQ(web.requests().size(), 1u);
}

TEST_F(JdModule, ItemPageThatNeverArrivesIsReportedAsNotFetched)
{
    web.route("/100001.html", {empty()});

    const ModuleRun result = run(1, 1, 1);

    EXPECT_EQ(result.status, failed);
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line("无法获取商品页面，请检查网络连接！")});
    EXPECT_TRUE(tree().empty());
    EXPECT_GT(requests_for("/100001.html").size(), 1u);
    EXPECT_LE(requests_for("/100001.html").size(), 10u);
}

// A proxy that asks for a login is said as such, named by its address, and never taken for a wrong
// product ID; the page is not asked for again. (The JD item page is plain http: Wine's WinHTTP ends
// an https tunnel refused for a login as an error without the proxy's answer, where Windows gives
// the 407 as the answer, as it does over http.)
TEST_F(JdModule, ItemPageBehindAProxyThatAsksForALoginSaysSo)
{
    web.route("/100001.html", {page(item_page(""))});
    TestProxy proxy;
    UserProxy setting(proxy.login_host(), "");

    const ModuleRun result = run(1, 1, 1);

    EXPECT_EQ(result.status, failed);
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line(
                                "代理服务器 " + proxy.login_host() +
                                " 要求登录，无法获取商品页面！\r\n请在代理设置中填写登录信息，或改用无需登录的代理。")});
    EXPECT_TRUE(tree().empty());
    EXPECT_EQ(proxy.requests().size(), 1u);
    EXPECT_TRUE(requests_for("/100001.html").empty());
    EXPECT_EQ(result.report.outcome, run_page_not_fetched);
}

TEST_F(JdModule, NoFlagsMakeOnlyTheProductFolder)
{
    web.route("/100001.html", {fixture("jd/item.html", "text/html; charset=utf-8")});

    const ModuleRun result = run(0, 0, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(tree(), std::vector<Text>{"京东_100001\\"});
    EXPECT_EQ(web.requests().size(), 1u);
}

// An empty list still holds one item, the bracket: its path is empty, so the picture comes from
// "/imgzone/" and its file is "1." without an extension, which the file system stores as "1".
TEST_F(JdModule, EmptyImageListSavesTheBareImageFolderAddress)
{
    web.route("/100001.html", {page(item_page("imageList: [],\n"))});
    serve_pictures({"/imgzone/"});

    const ModuleRun result = run(1, 0, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(tree(), sorted({"京东_100001\\", "京东_100001\\主图\\", "京东_100001\\主图\\1"}));
    EXPECT_EQ(file("京东_100001\\主图\\1"), picture_bytes("/imgzone/"));
}

// The fetch loop repeats while a picture brings nothing: one that arrives late is saved; one that
// never arrives is given up after a few attempts and leaves no file, and the next follows; the end
// says it was lost (no file to name).
TEST_F(JdModule, PicturesAreFetchedAgainUntilTheyArriveButNotForEver)
{
    web.route("/100001.html", {page(item_page("imageList: [\"late.jpg\",\"never.jpg\",\"next.png\"],\n"))});
    web.route("/imgzone/late.jpg", {empty(), picture(picture_bytes("/imgzone/late.jpg"))});
    web.route("/imgzone/never.jpg", {empty()});
    serve_pictures({"/imgzone/next.png"});

    const ModuleRun result = run(1, 0, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(result.boxes, std::vector<std::string>{
                                info_box_line("共有：1张图片未能下载！（主图1张）\r\n原因：服务器未返回图片")});
    EXPECT_EQ(result.report.saved, (std::vector<std::int32_t>{2, 0, 0}));
    EXPECT_EQ(result.report.lost, (std::vector<std::int32_t>{1, 0, 0}));
    EXPECT_EQ(tree(), sorted({"京东_100001\\", "京东_100001\\主图\\", "京东_100001\\主图\\1.jpg",
                              "京东_100001\\主图\\3.png"}));
    EXPECT_EQ(file("京东_100001\\主图\\1.jpg"), picture_bytes("/imgzone/late.jpg"));
    EXPECT_EQ(requests_for("/imgzone/late.jpg").size(), 2u);
    EXPECT_GT(requests_for("/imgzone/never.jpg").size(), 2u);
    EXPECT_LE(requests_for("/imgzone/never.jpg").size(), 10u);
    EXPECT_EQ(file("京东_100001\\主图\\3.png"), picture_bytes("/imgzone/next.png"));
}

TEST_F(JdModule, DescriptionThatNeverArrivesIsSaidAndLeavesTheDetailFolderEmpty)
{
    web.route("/100001.html", {page(item_page(""))});
    web.route("/desc/100001", {empty()});

    const ModuleRun result = run(0, 0, 1);

    EXPECT_EQ(result.status, done);
    // Said at the end, and the report does not call the product whole.
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line("详情页未能获取，详情页图片未能下载！")});
    EXPECT_TRUE(result.report.description_missing);
    EXPECT_EQ(result.report.outcome, run_completed);
    EXPECT_EQ(tree(), sorted({"京东_100001\\", "京东_100001\\详情页图片\\"}));
    EXPECT_GT(requests_for("/desc/100001").size(), 1u);
}

struct OptionCase {
    const char* name;
    Text page_markup;                 // the page behind its description
    std::vector<std::pair<Text, std::string>> saved;  // files of the option folder, and where each came from
    std::vector<std::string> served;                  // picture paths the server answers
    std::vector<std::string> boxes{};                 // what the run said
};

void PrintTo(const OptionCase& c, std::ostream* out)
{
    *out << c.name;
}

class JdOptions : public JdModule, public testing::WithParamInterface<OptionCase> {};

TEST_P(JdOptions, SaveAsTheOptionBlockSays)
{
    const OptionCase& c = GetParam();
    web.route("/100001.html", {page(item_page(c.page_markup))});
    serve_pictures(c.served);

    const ModuleRun result = run(0, 1, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(result.boxes, c.boxes);
    std::vector<Text> expected{"京东_100001\\", "京东_100001\\选项图\\"};
    for (const auto& [name, source] : c.saved)
        expected.push_back("京东_100001\\选项图\\" + name);
    EXPECT_EQ(tree(), sorted(expected));
    for (const auto& [name, source] : c.saved)
        EXPECT_EQ(file("京东_100001\\选项图\\" + name), picture_bytes(source)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, JdOptions,
    testing::Values(
        // Without the service row the block is empty: the page's single picture, under the number 1.
        OptionCase{"NoEndMarkerSavesTheSinglePicture",
                   "src: 'jfs/t1/s.png',\n" + option_block(option_tag("/t1/red.jpg", "红色"), false),
                   {{"1.png", "/imgzone/jfs/t1/s.png"}},
                   {"/imgzone/jfs/t1/s.png", "/imgzone/jfs/t1/red.jpg"}},
        OptionCase{"SameAltKeepsTheLaterPicture",
                   option_block(option_tag("/t1/a.jpg", "黑色") + option_tag("/t1/b.jpg!q70.jpg", "黑色")),
                   {{"黑色.jpg", "/imgzone/jfs/t1/b.jpg"}},
                   {"/imgzone/jfs/t1/a.jpg", "/imgzone/jfs/t1/b.jpg"}},
        OptionCase{"OptionListWithoutImagesSavesNothing",
                   "src: 'jfs/t1/s.png',\n" + option_block("<div class=\"item\"><a href=\"#\"><i>均码</i></a></div>\n"),
                   {},
                   {"/imgzone/jfs/t1/s.png"}},
        // Names from the page go unchanged into file names, so one holding a separator would
        // land outside the option folder (here in the save folder): it is not written.
        OptionCase{"AltWithPathSeparatorIsNotWritten",
                   option_block(option_tag("/t1/a.jpg", "..\\..\\a") + option_tag("/t1/b.jpg", "../../b") +
                                option_tag("/t1/c.jpg", "白色")),
                   {{"白色.jpg", "/imgzone/jfs/t1/c.jpg"}},
                   {"/imgzone/jfs/t1/a.jpg", "/imgzone/jfs/t1/b.jpg", "/imgzone/jfs/t1/c.jpg"},
                   {info_box_line("共有：2张图片未能保存！\r\n原因：名称无效")}}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// A product folder that cannot be made ends the run before any picture is fetched.
TEST_F(JdModule, ProductFolderThatCannotBeMadeStopsTheRun)
{
    web.route("/100001.html", {page(item_page("imageList: [\"m1.jpg\"],\n"))});
    serve_pictures({"/imgzone/m1.jpg"});

    expect_runs_stop_where_the_folder_cannot_be_made("京东_100001", [](const Text& product_folder) {
        return run_module_export("QK_JINGDONG.dll", VORLIX_NAME_JINGDONG, "100001", product_folder.c_str(), 1, 1, 1);
    });
}

// A picture too large for the space left is not kept in part; the run goes on, and its end says
// how many pictures were lost and why.
TEST_F(JdModule, PicturesTheDiskHasNoRoomForAreCountedAtTheEnd)
{
#ifdef _WIN32
    GTEST_SKIP() << no_file_size_limit;
#else
    web.route("/100001.html", {page(item_page("imageList: [\"m1.jpg\",\"big.jpg\",\"m3.jpg\"],\n"))});
    serve_pictures({"/imgzone/m1.jpg", "/imgzone/m3.jpg"});
    serve_picture_too_large_for_the_disk("/imgzone/big.jpg");

    const ModuleRun result = run_module_export_on_full_disk(room_on_disk, "QK_JINGDONG.dll", VORLIX_NAME_JINGDONG,
                                                            "100001", folder.c_str(), 1, 0, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line("共有：1张图片未能保存！\r\n原因：磁盘已满")});
    EXPECT_EQ(tree(), sorted({"京东_100001\\", "京东_100001\\主图\\", "京东_100001\\主图\\1.jpg",
                              "京东_100001\\主图\\3.jpg"}));
    EXPECT_EQ(file("京东_100001\\主图\\3.jpg"), picture_bytes("/imgzone/m3.jpg"));
#endif
}

}  // namespace
