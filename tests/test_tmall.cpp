// QK_TMALL through its built export and the relay, against the fake platform on the build's
// loopback endpoints: what lands on disk, what was fetched, the status and the message boxes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "export_abi.h"
#include "files.h"
#include "module_test.h"

namespace {

const std::string firefox_user_agent =
    "Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:49.0) Gecko/20100101 Firefox/49.0";
const std::string done = "已经下载完成！";
const std::string no_colours_box = info_box_line("选项图下载失败！\r\n可能原因：未找到选项图或没有选项图！");

// An item page: the thumbnail list marker, which makes it a Tmall item page, and the given markup.
Text item_page(const Text& markup)
{
    return "<ul id=\"J_UlThumb\" class=\"tb-thumb\"></ul>\r\n" + markup;
}

// A colour option as the page lists it, its line ended by CR LF.
Text colour_option(const Text& value_number, const Text& inner)
{
    return "<li data-value=\"1627207:" + value_number + "\"><a href=\"#\"" + inner + "</a></li>\r\n";
}

class TmallModule : public ModuleTest {
protected:
    ModuleRun run(const char* product_id, std::int32_t want_main, std::int32_t want_options, std::int32_t want_detail)
    {
        return run_module_export("QK_TMALL.dll", VORLIX_NAME_TMALL, product_id, folder.c_str(), want_main,
                                 want_options, want_detail);
    }

    const Text folder = save.system() + "\\天猫_7";
};

TEST_F(TmallModule, SavesAProductAsItsPageListsIt)
{
    web.route("/item.htm?id=612345", {fixture("tmall/item.html", "text/html; charset=utf-8")});
    web.route("/desc/612345.html", {fixture("tmall/desc.html", "text/html; charset=utf-8")});
    serve_pictures({"/a/1.jpg", "/a/2.png", "/a/b.jpg", "/a/c.png", "/a/d.gif", "/a/e.jpg", "/a/red.jpg", "/d/1.png",
                    "/d/2.webp", "/d/3.jpg?from=http", "/d/4"});
    web.route("/a/3.jpg", {empty()});

    const ModuleRun result = run("612345", 1, 1, 1);

    EXPECT_EQ(result.status, done);
    // The third main picture brings back nothing and the third detail picture's address keeps no
    // scheme: both are lost, their empty files named. The blue option has neither a swatch nor a
    // table entry.
    EXPECT_EQ(result.boxes, (std::vector<std::string>{
                                info_box_line("共有：2张图片未能下载！（主图1张、详情页图片1张）\r\n"
                                              "原因：服务器未返回图片；地址无效\r\n"
                                              "不完整的文件：主图\\3.jpg、详情页图片\\3.jpg"),
                                info_box_line("共有：1个颜色没有选项图！")}));
    EXPECT_EQ(tree(), sorted({"天猫_7\\", "天猫_7\\主图\\", "天猫_7\\主图\\1.jpg", "天猫_7\\主图\\3.jpg",
                              "天猫_7\\选项图\\", "天猫_7\\选项图\\黑色.jpg", "天猫_7\\选项图\\白色.png",
                              "天猫_7\\选项图\\3.gif", "天猫_7\\详情页图片\\", "天猫_7\\详情页图片\\1.png",
                              "天猫_7\\详情页图片\\2.jpg", "天猫_7\\详情页图片\\3.jpg", "天猫_7\\详情页图片\\4.jpg"}));
    // Thumbnails without their "_60x" suffix, the second (no suffix) skipped; a picture that
    // brings back nothing still leaves its file.
    EXPECT_EQ(file("天猫_7\\主图\\1.jpg"), picture_bytes("/a/1.jpg"));
    EXPECT_EQ(file("天猫_7\\主图\\3.jpg"), "");
    EXPECT_TRUE(requests_for("/a/2.png").empty());
    // The inline swatch without its "_40x" suffix, under the span text; a table picture for the
    // option without a swatch; the option without a span named by its place; the red swatch lacks
    // "_40x" and is neither saved nor counted, although the table lists a picture for it.
    EXPECT_EQ(file("天猫_7\\选项图\\黑色.jpg"), picture_bytes("/a/b.jpg"));
    EXPECT_EQ(file("天猫_7\\选项图\\白色.png"), picture_bytes("/a/c.png"));
    EXPECT_EQ(file("天猫_7\\选项图\\3.gif"), picture_bytes("/a/d.gif"));
    EXPECT_TRUE(requests_for("/a/e.jpg").empty());
    EXPECT_TRUE(requests_for("/a/red.jpg").empty());
    // Detail items without "http" get "https:"; the others are fetched as written, so the third,
    // whose "http" stands in its query, is not fetched from the https side.
    EXPECT_EQ(file("天猫_7\\详情页图片\\1.png"), picture_bytes("/d/1.png"));
    EXPECT_EQ(file("天猫_7\\详情页图片\\2.jpg"), picture_bytes("/d/2.webp"));
    EXPECT_TRUE(requests_for("/d/3.jpg?from=http").empty());
    EXPECT_EQ(file("天猫_7\\详情页图片\\4.jpg"), picture_bytes("/d/4"));
    // Both ways to an option's address, and the addresses completed with "https:", reach https.
    for (const std::string target : {"/a/1.jpg", "/a/b.jpg", "/a/c.png", "/d/1.png"}) {
        const std::vector<FakeRequest> got = requests_for(target);
        ASSERT_EQ(got.size(), 1u) << target;
        EXPECT_EQ(got[0].scheme, "https") << target;
    }
}

TEST_F(TmallModule, FetchesPageAndDescriptionWithItsOwnUserAgent)
{
    web.route("/item.htm?id=612345", {fixture("tmall/item.html", "text/html; charset=utf-8")});
    web.route("/desc/612345.html", {fixture("tmall/desc.html", "text/html; charset=utf-8")});

    run("612345", 0, 0, 1);

    for (const std::string target : {"/item.htm?id=612345", "/desc/612345.html"}) {
        const std::vector<FakeRequest> got = requests_for(target);
        ASSERT_EQ(got.size(), 1u) << target;
        EXPECT_EQ(got[0].scheme, target.starts_with("/item") ? "https" : "http") << target;
        EXPECT_EQ(got[0].count("User-Agent"), 1) << target;
        EXPECT_EQ(got[0].header("User-Agent"), firefox_user_agent) << target;
    }
}

TEST_F(TmallModule, PageOfAnotherKindIsAWrongId)
{
    web.route("/item.htm?id=7", {page("<html><body>宝贝不存在</body></html>")});

    const ModuleRun result = run("7", 1, 1, 1);

    EXPECT_EQ(result.status, "下载失败！");
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line("输入的商品ID有误，或不是天猫的商品ID")});
    EXPECT_TRUE(tree().empty());
}

TEST_F(TmallModule, PageThatNeverArrivesIsReportedAsNotFetched)
{
    web.route("/item.htm?id=7", {empty()});

    const ModuleRun result = run("7", 1, 1, 1);

    EXPECT_EQ(result.status, "下载失败！");
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line("无法获取商品页面，请检查网络连接！")});
    EXPECT_TRUE(tree().empty());
}

TEST_F(TmallModule, NullIdAsksForTheEmptyId)
{
    web.route("/item.htm?id=", {page(item_page(""))});

    const ModuleRun result = run_module_export("QK_TMALL.dll", VORLIX_NAME_TMALL, nullptr, folder.c_str(), 0, 0, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(tree(), std::vector<Text>{"天猫_7\\"});
}

TEST_F(TmallModule, NoFlagsMakeOnlyTheProductFolder)
{
    web.route("/item.htm?id=7", {fixture("tmall/item.html", "text/html; charset=utf-8")});

    const ModuleRun result = run("7", 0, 0, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(tree(), std::vector<Text>{"天猫_7\\"});
}

TEST_F(TmallModule, ExistingProductFolderGetsATimeStampedOneBeside)
{
    web.route("/item.htm?id=7",
              {page("<ul id=\"J_UlThumb\"><li><img src=\"//@HTTPS@/a/1.jpg_60x60q90.jpg\"></li></ul>\r\n")});
    serve_pictures({"/a/1.jpg"});
    ASSERT_TRUE(create_folder(folder));

    run("7", 1, 0, 0);

    const std::vector<Text> entries = tree();
    ASSERT_FALSE(entries.empty());
    // 天猫_7-yyyy-mm-dd-hh-mm-ss\ sorts before 天猫_7\, which stays empty.
    const Text stamped = entries[0];
    EXPECT_TRUE(stamped.starts_with("天猫_7-20") && stamped.size() == Text("天猫_7-").size() + 19 + 1) << stamped;
    EXPECT_EQ(entries, (std::vector<Text>{stamped, stamped + "主图\\", stamped + "主图\\1.jpg", "天猫_7\\"}));
}

// Pages whose lists are cut short by a line feed alone: the end markers need CR after them.
TEST_F(TmallModule, ListsEndedByLineFeedAloneYieldNothing)
{
    web.route("/item.htm?id=7",
              {page("<ul id=\"J_UlThumb\"><li><img src=\"//@HTTPS@/a/1.jpg_60x60q90.jpg\"></li></ul>\n"
                    "<li data-value=\"1627207:5\"><a style=\"background:url(//@HTTPS@/a/b.jpg_40x40q90.jpg)\">"
                    "<span>黑色</span></a></li>\n")});
    serve_pictures({"/a/1.jpg", "/a/b.jpg"});

    const ModuleRun result = run("7", 1, 1, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_TRUE(result.boxes.empty());  // no option listed, none counted
    EXPECT_EQ(tree(), sorted({"天猫_7\\", "天猫_7\\主图\\", "天猫_7\\选项图\\"}));
}

struct OptionCase {
    const char* name;
    Text options;                     // the page's markup below the thumbnail list
    std::vector<Text> option_folder;  // below 天猫_7\ ; a .jpg is fetched from /a/b.jpg, a .png from /a/c.png
    std::vector<std::string> boxes;
};

void PrintTo(const OptionCase& c, std::ostream* out)
{
    *out << c.name;
}

class TmallOptions : public TmallModule, public testing::WithParamInterface<OptionCase> {};

TEST_P(TmallOptions, SavesAndCounts)
{
    const OptionCase& c = GetParam();
    web.route("/item.htm?id=7", {page(item_page(c.options))});
    serve_pictures({"/a/b.jpg", "/a/c.png"});

    const ModuleRun result = run("7", 0, 1, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(result.boxes, c.boxes);
    std::vector<Text> expected{"天猫_7\\"};
    for (const Text& entry : c.option_folder) {
        expected.push_back("天猫_7\\" + entry);
        if (!entry.ends_with("\\")) {
            const std::string served_from = entry.ends_with(".jpg") ? "/a/b.jpg" : "/a/c.png";
            EXPECT_EQ(file("天猫_7\\" + entry), picture_bytes(served_from)) << entry;
        }
    }
    EXPECT_EQ(tree(), sorted(expected));
}

const Text picture_table = "<script>{\"propertyPics\":{\";1627207:5;\":[\"//@HTTPS@/a/c.png\"]}}</script>\r\n";

// Keys that repeat (the first counts) and values that are not numbers.
const Text long_picture_table =
    "<script>{\"propertyPics\":{\";1627207:5;\":[\"//@HTTPS@/a/c.png\"],\";1627207:8;\":[\"//@HTTPS@/a/b.jpg\"],"
    "\";1627207:5;\":[\"//@HTTPS@/a/b.jpg\"],\";1627207:x;\":[\"//@HTTPS@/a/b.jpg\"],"
    "\";1627207:甲;\":[\"//@HTTPS@/a/c.png\"]}}</script>\r\n";

INSTANTIATE_TEST_SUITE_P(
    Pages, TmallOptions,
    testing::Values(
        OptionCase{"NoColourOptions",
                   "<li data-value=\"20509:28314\"><span>M</span></li>\r\n" + picture_table, {}, {no_colours_box}},
        OptionCase{"NeitherSwatchNorTable",
                   colour_option("5", "><span>白色</span>") + colour_option("6", "><span>灰色</span>"),
                   {"选项图\\"},
                   {info_box_line("共有：2个颜色没有选项图！")}},
        OptionCase{"TableWithoutTheValue",
                   colour_option("6", "><span>灰色</span>") + colour_option("5", "><span>白色</span>") + picture_table,
                   {"选项图\\", "选项图\\白色.png"},
                   {info_box_line("共有：1个颜色没有选项图！")}},
        OptionCase{"FirstOfRepeatedKeysAndValuesNotNumbers",
                   colour_option("8", "><span>红色</span>") + colour_option("5", "><span>白色</span>") +
                       colour_option("x", "><span>蓝色</span>") + colour_option("55", "><span>灰色</span>") +
                       colour_option("甲", "><span>黄色</span>") + long_picture_table,
                   {"选项图\\", "选项图\\红色.jpg", "选项图\\白色.png", "选项图\\蓝色.jpg", "选项图\\黄色.png"},
                   {info_box_line("共有：1个颜色没有选项图！")}},
        OptionCase{"NamedByPlaceWithoutSpan",
                   colour_option("1", " style=\"background:url(//@HTTPS@/a/b.jpg_40x40q90.jpg)\"><span>黑色</span>") +
                       colour_option("5", "><i></i>") + picture_table,
                   {"选项图\\", "选项图\\2.png", "选项图\\黑色.jpg"},
                   {}},
        OptionCase{"NameWithSeparatorsBlanked",
                   colour_option("1", " style=\"background:url(//@HTTPS@/a/b.jpg_40x40q90.jpg)\"><span>黑/白:1</span>"),
                   {"选项图\\", "选项图\\黑 白 1.jpg"},
                   {}},
        OptionCase{"SameNameLeavesOneFile",
                   colour_option("1", " style=\"background:url(//@HTTPS@/a/b.jpg_40x40q90.jpg)\"><span>花色</span>") +
                       colour_option("2", " style=\"background:url(//@HTTPS@/a/b.jpg_40x40q90.jpg)\"><span>花色</span>"),
                   {"选项图\\", "选项图\\花色.jpg"},
                   {}},
        // An extension cut from the page that holds a separator would steer the file out of its
        // kind folder (here the option "." would write 选项图\../x, the product folder's x).
        OptionCase{"ExtensionWithSeparatorNotWritten",
                   colour_option("1", " style=\"background:url(//@HTTPS@/a./x_40x40q90.jpg)\"><span>.</span>"),
                   {"选项图\\"},
                   {info_box_line("共有：1张图片未能保存！\r\n原因：名称无效")}}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

TEST_F(TmallModule, DescriptionThatNeverArrivesIsSaidAndLeavesNoDetailPictures)
{
    // Without "descUrl" the description address is empty: no fetch of it can succeed.
    web.route("/item.htm?id=7", {page(item_page(""))});

    const ModuleRun result = run("7", 0, 0, 1);

    EXPECT_EQ(result.status, done);
    // Said at the end, and the report does not call the product whole.
    EXPECT_EQ(result.boxes, std::vector<std::string>{info_box_line("详情页未能获取，详情页图片未能下载！")});
    EXPECT_TRUE(result.report.description_missing);
    EXPECT_EQ(result.report.outcome, run_completed);
    EXPECT_EQ(tree(), sorted({"天猫_7\\", "天猫_7\\详情页图片\\"}));
}

// A product folder that cannot be made ends the run before any picture is fetched.
TEST_F(TmallModule, ProductFolderThatCannotBeMadeStopsTheRun)
{
    web.route("/item.htm?id=7",
              {page("<ul id=\"J_UlThumb\"><li><img src=\"//@HTTPS@/a/1.jpg_60x60q90.jpg\"></li></ul>\r\n")});
    serve_pictures({"/a/1.jpg"});

    expect_runs_stop_where_the_folder_cannot_be_made("天猫_7", [](const Text& product_folder) {
        return run_module_export("QK_TMALL.dll", VORLIX_NAME_TMALL, "7", product_folder.c_str(), 1, 1, 1);
    });
}

// Pictures lost for different reasons are counted together, each reason named once: a main
// picture too large for the space left (not kept in part) and an option whose name is too long.
TEST_F(TmallModule, PicturesThatCouldNotBeWrittenAreCountedAtTheEnd)
{
#ifdef _WIN32
    GTEST_SKIP() << no_file_size_limit;
#else
    const Text long_name(300, 'x');
    web.route("/item.htm?id=7",
              {page("<ul id=\"J_UlThumb\"><li><img src=\"//@HTTPS@/a/big.jpg_60x60q90.jpg\"></li>"
                    "<li><img src=\"//@HTTPS@/a/2.jpg_60x60q90.jpg\"></li></ul>\r\n" +
                    colour_option("5", " style=\"background:url(//@HTTPS@/a/b.jpg_40x40q90.jpg)\"><span>" + long_name +
                                           "</span>") +
                    colour_option("6", " style=\"background:url(//@HTTPS@/a/c.jpg_40x40q90.jpg)\"><span>白色</span>"))});
    serve_pictures({"/a/2.jpg", "/a/b.jpg", "/a/c.jpg"});
    serve_picture_too_large_for_the_disk("/a/big.jpg");

    const ModuleRun result =
        run_module_export_on_full_disk(room_on_disk, "QK_TMALL.dll", VORLIX_NAME_TMALL, "7", folder.c_str(), 1, 1, 0);

    EXPECT_EQ(result.status, done);
    EXPECT_EQ(result.boxes,
              std::vector<std::string>{info_box_line("共有：2张图片未能保存！\r\n原因：磁盘已满；路径或名称太长")});
    EXPECT_EQ(tree(), sorted({"天猫_7\\", "天猫_7\\主图\\", "天猫_7\\主图\\2.jpg", "天猫_7\\选项图\\",
                              "天猫_7\\选项图\\白色.jpg"}));
#endif
}

}  // namespace
