// Whole runs in processes of their own, as users start them (vorlix-cli, through the built relay and
// modules, against the fake platform): two runs of one product at once, and a run under a file size
// limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "codepage.h"
#include "module_test.h"
#include "paths.h"

namespace {

std::string cli_program()
{
    return argument(utf8_to_gbk(build_program_folder())) + "/" + program_file("vorlix-cli");
}

// How many times the text occurs in the output (UTF-8, as the CLI writes it).
std::size_t occurrences(const std::string& output, const Text& gbk)
{
    const std::string sought = gbk_to_utf8(gbk);
    std::size_t count = 0;
    for (std::size_t at = output.find(sought); at != std::string::npos; at = output.find(sought, at + 1))
        ++count;
    return count;
}

// A Taobao item page whose image list names these pictures.
Text item_page_of(const std::vector<std::string>& pictures)
{
    Text images;
    for (const std::string& picture : pictures)
        images += Text(images.empty() ? "" : ",") + "\"//@HTTPS@" + picture + "\"";
    return "<script>var g_config = {idata: {item: {auctionImages: [" + images + "]}}};</script>\n";
}

class RunProcesses : public ModuleTest {
protected:
    // vorlix-cli saving the main pictures of Taobao product 1001 into the save folder, behind the
    // given start of its command line.
    std::vector<std::string> main_pictures_of_1001() const
    {
        return {cli_program(), "--wait", "0", "-p", "taobao", "-k", "main", "-o", argument(displayed_path(save.system())),
                "1001"};
    }

    // The temporary files left anywhere below the save folder.
    std::vector<Text> temporaries_left() const
    {
        std::vector<Text> found;
        for (const Text& entry : tree())
            if (entry.find("~vorlix-") != Text::npos)
                found.push_back(entry);
        return found;
    }
};

// Two runs of one product at the same moment (two windows, or the window and the CLI): each makes a
// product folder of its own and writes only into it, so both trees come out whole. The pictures come
// slowly, and the connection of one is cut mid-body: the run that got the cut says that loss, and
// only it; nothing is said lost for want of a file, no file holds another run's bytes, and no
// temporary file is left.
TEST_F(RunProcesses, TwoRunsOfOneProductAtOnceEachWriteAWholeTreeOfTheirOwn)
{
    std::vector<std::string> pictures;
    for (int i = 1; i <= 8; ++i)
        pictures.push_back("/img/m" + std::to_string(i) + ".jpg");
    web.route("/item.htm?id=1001", {page(item_page_of(pictures))});
    auto body_of = [](const std::string& picture) { return picture_bytes(picture) + Bytes(50000, 'p'); };
    for (const std::string& picture : pictures)
        web.route(picture, {FakeAnswer{.body = body_of(picture), .drip_bytes = 5000, .drip_ms = 30}});
    // The first to ask gets 20000 bytes of it; the second the whole.
    const std::string cut = "/img/m2.jpg";
    web.route(cut, {FakeAnswer{.body = body_of(cut), .cut_after = 20000, .drip_bytes = 5000, .drip_ms = 30},
                    FakeAnswer{.body = body_of(cut), .drip_bytes = 5000, .drip_ms = 30}});

    const std::vector<std::string> command = main_pictures_of_1001();
    const std::vector<std::string> arguments(command.begin() + 1, command.end());
    ProcessResult runs[2];
    std::thread second([&] { runs[1] = run_process(command[0], arguments); });
    runs[0] = run_process(command[0], arguments);
    second.join();

    // Two product folders: the one asked for and a time-stamped one beside it.
    std::vector<Text> folders;
    for (const Text& entry : tree())
        if (entry.ends_with("\\") && std::count(entry.begin(), entry.end(), '\\') == 1)
            folders.push_back(entry);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[1], "淘宝_1001\\");
    EXPECT_TRUE(folders[0].starts_with("淘宝_1001-")) << folders[0];
    std::size_t cut_files = 0;
    for (const Text& folder : folders) {
        SCOPED_TRACE(folder);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const Bytes saved = file(folder + "主图\\" + std::to_string(i + 1) + ".jpg");
            if (pictures[i] == cut && saved == body_of(cut).substr(0, 20000))
                ++cut_files;
            else
                EXPECT_EQ(saved, body_of(pictures[i])) << pictures[i];
        }
    }
    EXPECT_EQ(cut_files, 1u);
    const std::string outputs = runs[0].out + runs[0].err + runs[1].out + runs[1].err;
    EXPECT_EQ(occurrences(outputs, "原因：传输中断"), 1u) << outputs;
    EXPECT_EQ(occurrences(outputs, "不完整的文件：主图\\2.jpg"), 1u) << outputs;
    EXPECT_EQ(occurrences(outputs, "未能保存"), 0u) << outputs;
    EXPECT_EQ(temporaries_left(), std::vector<Text>{});
    for (const ProcessResult& run : runs)
        EXPECT_NE(run.exit_status, -1);
}

#ifndef _WIN32
// Under a file size limit (ulimit -f) a picture too large for it fails to be written as on a full
// disk, and the run goes on to its end and says so; the process ends normally, its other pictures
// saved and no temporary file left.
TEST_F(RunProcesses, AFileSizeLimitIsSaidAsAFullDisk)
{
    const std::vector<std::string> pictures = {"/img/m1.jpg", "/img/big.jpg", "/img/m3.jpg"};
    web.route("/item.htm?id=1001", {page(item_page_of(pictures))});
    serve_pictures({"/img/m1.jpg", "/img/m3.jpg"});
    serve_picture_too_large_for_the_disk("/img/big.jpg");

    // The limit in blocks of 512 bytes, set by the shell as a user sets it.
    std::vector<std::string> arguments = {"-c", "ulimit -f " + std::to_string(room_on_disk / 512) + " && exec \"$0\" \"$@\""};
    const std::vector<std::string> command = main_pictures_of_1001();
    arguments.insert(arguments.end(), command.begin(), command.end());
    const ProcessResult run = run_process("/bin/sh", arguments);

    EXPECT_EQ(run.exit_status, 1) << run.err;  // a product not saved whole; not ended by a signal
    EXPECT_EQ(occurrences(run.out + run.err, "共有：1张图片未能保存！ 原因：磁盘已满"), 1u) << run.out << run.err;
    EXPECT_EQ(tree(), sorted({"淘宝_1001\\", "淘宝_1001\\主图\\", "淘宝_1001\\主图\\1.jpg", "淘宝_1001\\主图\\3.jpg"}));
    EXPECT_EQ(file("淘宝_1001\\主图\\3.jpg"), picture_bytes("/img/m3.jpg"));
}
#endif

}  // namespace
