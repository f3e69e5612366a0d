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
#include <string>
#include <vector>

#include "fake_platform.h"
#include "module_run.h"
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

    FakePlatform web{FakePlatform::build_ports};
    TempFolder save;
};
