// Paths of any length through the file functions of the platform: folders nested past MAX_PATH
// (260) are made and written to; past what the system takes at all, the reason said is the length.
#include <gtest/gtest.h>

#include "files.h"
#include "test_support.h"

namespace {

// Makes folders below `base` until the path holds `length` characters, then writes a file there;
// the first failure, if any.
FileResult nest_and_write(const Text& base, size_t length)
{
    Text path = base;
    while (path.size() + 1 < length) {
        // Names of 100 characters (less at the end), each a folder of its own.
        const size_t name = std::min<size_t>(100, length - path.size() - 1);
        path += "\\" + Text(name, 'a' + static_cast<char>(path.size() % 26));
        if (path.size() + 1 >= length)
            break;
        if (FileResult made = create_folder(path); made.failure != FileFailure::none)
            return made;
    }
    return write_file(path, Bytes{'x'});
}

TEST(LongPaths, WrittenAtAnyLengthTheSystemTakes)
{
    const struct {
        size_t length;
        bool written;
    } cases[] = {
        {250, true}, {259, true}, {260, true}, {261, true}, {300, true}, {1000, true}, {3000, true},
        {40000, false},  // beyond Windows' 32767 characters and Linux's 4096 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        TempFolder folder;
        const FileResult result = nest_and_write(folder.system(), c.length);
        if (c.written) {
            EXPECT_EQ(result.failure, FileFailure::none) << file_failure_words(result);
        } else {
            EXPECT_EQ(file_failure_words(result), "路径或名称太长");
        }
    }
}

}  // namespace
