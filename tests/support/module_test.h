// What the tests of a platform module share: the fake platform on the build's endpoints, a save
// folder, pictures that tell where they were fetched from, and a look at what the run left.
//
//   class TmallModule : public ModuleTest { ... };
//   serve_pictures({"/a/1.jpg"});
//   ... run the export with a product folder below save.system() ...
//   EXPECT_EQ(tree(), sorted({"天猫_7\\", "天猫_7\\主图\\", "天猫_7\\主图\\1.jpg"}));
//   EXPECT_EQ(file("天猫_7\\主图\\1.jpg"), picture_bytes("/a/1.jpg"));
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "codepage.h"
#include "fake_platform.h"
#include "files.h"
#include "module_run.h"
#include "paths.h"
#include "test_support.h"

// The bytes served for a picture path: the path, then bytes that no text conversion would keep.
inline Bytes picture_bytes(const std::string& path)
{
    return path + Bytes("\0\r\n\x89\xFF", 5);
}

// Entries in the order system_tree gives them, so that expectations can be written readably.
inline std::vector<Text> sorted(std::vector<Text> entries)
{
    std::sort(entries.begin(), entries.end());
    return entries;
}

class ModuleTest : public testing::Test {
protected:
    // Serves each path as a picture of picture_bytes (path).
    void serve_pictures(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths)
            web.route(path, {picture(picture_bytes(path))});
    }

    // The largest file that a run on a full disk (run_module_export_on_full_disk) can write, and a
    // picture that does not fit.
    static constexpr std::size_t room_on_disk = 64 * 1024;
    void serve_picture_too_large_for_the_disk(const std::string& path)
    {
        web.route(path, {FakeAnswer{.headers = {{"Content-Type", "image/jpeg"}}, .fill = 2 * room_on_disk}});
    }

    // Every file and folder below the save folder (system paths relative to it, sorted).
    std::vector<Text> tree() const { return system_tree(save.native()); }
    // The content of a file below the save folder.
    std::string file(const Text& relative) const { return read_system_file(save.system() + "\\" + relative); }

    // The requests for the target so far, in arrival order.
    std::vector<FakeRequest> requests_for(const std::string& target) const
    {
        std::vector<FakeRequest> found;
        for (const FakeRequest& request : web.requests())
            if (request.target == target)
                found.push_back(request);
        return found;
    }

    // Runs the module (through `run`, into the given product folder) where the folder cannot be made:
    // below an ordinary file, a name over the file system's 255-byte limit, a name the naming rules
    // refuse. The caller serves the item page and its pictures. Each run must stop there: the
    // status "下载失败！", one message that names the folder as the user would type it and says
    // why, nothing made and nothing fetched but the item page.
    void expect_runs_stop_where_the_folder_cannot_be_made(const Text& folder_name,
                                                            const std::function<ModuleRun(const Text&)>& run)
    {
        ASSERT_TRUE(write_file(save.system() + "\\plain", "x"));
        const Text too_long = folder_name + Text(255, 'x');
        const struct {
            Text relative;  // below the save folder
            Text reason;
        } cases[] = {
            {"plain\\" + folder_name, "路径不存在"},
            {too_long, "路径或名称太长"},
            {folder_name + "?", "名称无效"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.reason);
            const std::size_t requests_before = web.requests().size();
            const ModuleRun result = run(save.system() + "\\" + c.relative);
            EXPECT_EQ(result.status, "下载失败！");
            const Text shown_folder = displayed_path(save.system() + "\\" + c.relative);
            EXPECT_EQ(result.boxes, std::vector<std::string>{
                                        info_box_line("无法创建文件夹：" + shown_folder + "\r\n原因：" + c.reason)});
            EXPECT_EQ(web.requests().size(), requests_before + 1);
            EXPECT_EQ(result.report.outcome, run_folder_failed);
            EXPECT_EQ(result.report.product_folder, "");
        }
        EXPECT_EQ(tree(), std::vector<Text>{"plain"});
    }

    FakePlatform web{FakePlatform::build_ports};
    TempFolder save;
};
