// The product folder tree on real folders: file system primitives, folder preparation, names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "codepage.h"
#include "files.h"
#include "folders.h"
#include "module_run.h"
#include "test_support.h"
#include "text.h"

namespace {

using Tree = std::set<Text>;

// Everything below the folder, as GBK paths with "/" separators (folders end in "/").
Tree tree_of(const TempFolder& folder)
{
    Tree tree;
    for (const std::string& entry : list_tree(folder.native()))
        tree.insert(utf8_to_gbk(entry));
    return tree;
}

TEST(Files, CreateFolderOneLevel)
{
    TempFolder temp;
    const Text folder = temp.system() + "\\天猫_1";
    EXPECT_FALSE(path_exists(folder));
    EXPECT_TRUE(create_folder(folder));
    EXPECT_TRUE(path_exists(folder));
    EXPECT_FALSE(create_folder(folder));  // exists already
    EXPECT_FALSE(create_folder(temp.system() + "\\missing\\x"));  // no parent
    EXPECT_TRUE(create_folder(folder + "\\東縷淺"));  // trail bytes 7C and 5C are neither "|" nor "\"
    EXPECT_EQ(tree_of(temp), (Tree{"天猫_1/", "天猫_1/東縷淺/"}));
}

TEST(Files, WriteFileCreatesOrEmpties)
{
    TempFolder temp;
    const Text file = temp.system() + "\\1.jpg";
    EXPECT_TRUE(write_file(file, "picture"));
    EXPECT_TRUE(path_exists(file));
    EXPECT_EQ(read_native_file(temp.native() + "/1.jpg"), "picture");
    EXPECT_TRUE(write_file(file, "x"));  // truncated, not overwritten in place
    EXPECT_EQ(read_native_file(temp.native() + "/1.jpg"), "x");
    EXPECT_TRUE(write_file(file, Bytes()));  // empty bytes still empty the file
    EXPECT_EQ(read_native_file(temp.native() + "/1.jpg"), "");

    EXPECT_TRUE(write_file(temp.system() + "\\2.jpg", Bytes()));  // and still make one
    EXPECT_TRUE(path_exists(temp.system() + "\\2.jpg"));
    EXPECT_EQ(tree_of(temp), (Tree{"1.jpg", "2.jpg"}));

    EXPECT_FALSE(write_file(temp.system() + "\\missing\\3.jpg", "x"));
    EXPECT_TRUE(create_folder(temp.system() + "\\folder"));
    EXPECT_FALSE(write_file(temp.system() + "\\folder", "x"));  // a folder is no file
    EXPECT_EQ(tree_of(temp), (Tree{"1.jpg", "2.jpg", "folder/"}));
}

TEST(Files, NamesAgainstTheWindowsRulesAreRefused)
{
    TempFolder temp;
    for (const Text name : {"a?b", "a:b", "a*b", "a<b", "a>b", "a|b", "a\"b", "a\x01" "b", "a\tb"}) {
        SCOPED_TRACE(name);
        const Text path = temp.system() + "\\" + name;
        EXPECT_FALSE(write_file(path, "x"));
        EXPECT_FALSE(create_folder(path));
        EXPECT_FALSE(path_exists(path));
        EXPECT_FALSE(write_file(path + "\\1.jpg", "x"));
    }
    EXPECT_TRUE(tree_of(temp).empty());
}

// Why a folder or a file could not be made, in cases that hold for root too.
TEST(Files, FailuresSayWhy)
{
    TempFolder temp;
    ASSERT_TRUE(write_file(temp.system() + "\\plain", "x"));
    const struct {
        const char* name;
        Text path;  // below the temp folder
        FileFailure failure;
        Text words;
    } cases[] = {
        {"below an ordinary file", "\\plain\\x", FileFailure::not_found, "路径不存在"},
        {"missing parent", "\\missing\\x", FileFailure::not_found, "路径不存在"},
        {"name over 255 bytes", "\\" + Text(256, 'n'), FileFailure::path_too_long, "路径或名称太长"},
        {"refused character", "\\a?b", FileFailure::invalid_name, "名称无效"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const FileResult result : {create_folder(temp.system() + c.path), write_file(temp.system() + c.path, "x")}) {
            EXPECT_FALSE(result);
            EXPECT_EQ(result.failure, c.failure);
            EXPECT_EQ(file_failure_words(result), c.words);
        }
    }
    EXPECT_EQ(create_folder(temp.system() + "\\plain").failure, FileFailure::already_exists);
    EXPECT_EQ(tree_of(temp), Tree{"plain"});
    // A failure of no known kind is described by the system.
    const Text other = file_failure_words({FileFailure::other, EIO});
    EXPECT_TRUE(other.starts_with("系统错误：") && other.size() > Text("系统错误：").size()) << other;
}

// Out of space part way: the cut-off file is removed, and the failure says the disk is full.
TEST(Files, WriteThatRunsOutOfSpaceLeavesNoFile)
{
#ifdef _WIN32
    GTEST_SKIP() << no_file_size_limit;
#else
    TempFolder temp;
    const std::string outcome = in_child_with_file_size_limit(4096, [&] {
        const FileResult small = write_file(temp.system() + "\\small.jpg", Bytes(100, 's'));
        const FileResult big = write_file(temp.system() + "\\big.jpg", Bytes(10000, 'b'));
        return (small ? "written " : "failed ") + file_failure_words(big);
    });
    EXPECT_EQ(outcome, "written 磁盘已满");
    EXPECT_EQ(tree_of(temp), Tree{"small.jpg"});
#endif
}

// The name of a temporary file below the folder, as a tree entry.
Text name_in(const TempFolder& folder, const TemporaryFile& file)
{
    return file.path().substr(folder.system().size() + 1);
}

// Temporary files: names of their own, made new, given their final name from the held folder and
// never through a name that would leave it.
TEST(TemporaryFiles, TakeTheirNameBelowTheHeldFolder)
{
    TempFolder temp;
    HeldFolder folder;
    ASSERT_TRUE(folder.open(temp.system()));
    ASSERT_TRUE(create_folder(temp.system() + "\\主图"));
    TemporaryFile first, second;
    ASSERT_TRUE(first.create(folder));
    ASSERT_TRUE(second.create(folder));
    // "~vorlix-" + the process's number + "-" + 16 hexadecimal digits + ".part".
    const Text name = name_in(temp, first);
    const std::size_t dash = name.find('-', 8);
    EXPECT_TRUE(name.starts_with("~vorlix-") && name.ends_with(".part") && dash != Text::npos && dash > 8 &&
                name.find_first_not_of("0123456789", 8) == dash && name.size() == dash + 1 + 16 + 5 &&
                name.find_first_not_of("0123456789abcdef", dash + 1) == dash + 1 + 16)
        << name;
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(tree_of(temp), (Tree{name_in(temp, first), name_in(temp, second), "主图/"}));

    EXPECT_TRUE(first.write("one", 3));
    const FileResult placed = first.place("主图\\1.jpg");
    EXPECT_TRUE(placed) << file_failure_words(placed);
    EXPECT_FALSE(first.is_open());
    EXPECT_TRUE(second.write("two", 3));
    for (const Text refused : {"..\\1.jpg", "主图\\..", "\\1.jpg", "主图\\a?b", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(second.place(refused).failure, FileFailure::invalid_name);
    }
    EXPECT_EQ(second.place("missing\\1.jpg").failure, FileFailure::not_found);
    EXPECT_TRUE(second.is_open());  // still held, to be placed again
    EXPECT_TRUE(second.place("主图\\1.jpg"));  // replacing the first
    EXPECT_EQ(tree_of(temp), (Tree{"主图/", "主图/1.jpg"}));
    EXPECT_EQ(read_native_file(temp.native() + "/" + gbk_to_utf8("主图") + "/1.jpg"), "two");

    TemporaryFile dropped;
    ASSERT_TRUE(dropped.create(folder));
    EXPECT_TRUE(dropped.write("half", 4));
    EXPECT_TRUE(dropped.discard());
    {
        TemporaryFile gone;
        ASSERT_TRUE(gone.create(folder));
    }
    EXPECT_EQ(tree_of(temp), (Tree{"主图/", "主图/1.jpg"}));
}

#ifndef _WIN32
// A process that writes a temporary file into the folder and waits to be killed; its name comes
// back once it is written.
struct TemporaryWriter {
    pid_t pid = -1;
    Text name;

    explicit TemporaryWriter(const TempFolder& folder)
    {
        int reply[2];
        if (pipe(reply) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            HeldFolder held;
            TemporaryFile file;
            if (held.open(folder.system()) && file.create(held) && file.write("half", 4)) {
                const Text written = name_in(folder, file);
                if (write(reply[1], written.data(), written.size()) == static_cast<ssize_t>(written.size()))
                    pause();
            }
            _exit(1);
        }
        close(reply[1]);
        char buffer[256];
        const ssize_t n = read(reply[0], buffer, sizeof buffer);
        close(reply[0]);
        if (n > 0)
            name.assign(buffer, static_cast<std::size_t>(n));
    }
    void kill_it()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};
#endif

// What a writer that was killed left is removed by a later cleaning, and nothing else: not a file that
// a live writer holds (in this process or another), no other name, no folder or link of the pattern,
// nothing below the folder.
TEST(TemporaryFiles, AbandonedOnesAreRemovedHeldOnesKept)
{
    TempFolder temp;
    HeldFolder folder;
    ASSERT_TRUE(folder.open(temp.system()));
    TemporaryFile held;
    ASSERT_TRUE(held.create(folder));
    ASSERT_TRUE(held.write("live", 4));
    // What a writer that was killed leaves: its file under its name, held by nobody.
    const Text abandoned = "~vorlix-4242-0123456789abcdef.part";
    ASSERT_TRUE(write_file(temp.system() + "\\" + abandoned, "half"));
    Tree kept{name_in(temp, held), "sub/", "~vorlix-7-0123456789abcdef.part/"};
    ASSERT_TRUE(create_folder(temp.system() + "\\sub"));
    for (const Text other : {"~vorlix-4243-0123456789ABCDEF.part", "~vorlix-x-0123456789abcdef.part",
                             "~vorlix-4242-0123.part", "~vorlix-4242-0123456789abcdef.part.jpg", "photo.part",
                             "1.jpg", "sub\\~vorlix-8-0123456789abcdef.part"}) {
        ASSERT_TRUE(write_file(temp.system() + "\\" + other, "x"));
        Text entry = other;
        std::replace(entry.begin(), entry.end(), '\\', '/');
        kept.insert(entry);
    }
    ASSERT_TRUE(create_folder(temp.system() + "\\~vorlix-7-0123456789abcdef.part"));
#ifndef _WIN32
    TempFolder outside;
    ASSERT_TRUE(write_file(outside.system() + "\\target", "keep"));
    const std::string link = temp.native() + "/~vorlix-9-0123456789abcdef.part";
    ASSERT_EQ(symlink((outside.native() + "/target").c_str(), link.c_str()), 0);
    TemporaryWriter other_process(temp);
    ASSERT_FALSE(other_process.name.empty());
    kept.insert(other_process.name);
#endif

    EXPECT_EQ(remove_abandoned_temporaries(temp.system()), 1);
#ifndef _WIN32
    // The link is kept; the tree would show its target.
    struct stat link_state;
    EXPECT_TRUE(lstat(link.c_str(), &link_state) == 0 && S_ISLNK(link_state.st_mode));
    unlink(link.c_str());
#endif
    EXPECT_EQ(tree_of(temp), kept);
    // The held one is still written and placed as if nothing had happened.
    ASSERT_TRUE(held.write("ly", 2));
    ASSERT_TRUE(held.place("live.jpg"));
    EXPECT_EQ(read_native_file(temp.native() + "/live.jpg"), "lively");
#ifndef _WIN32
    EXPECT_EQ(read_native_file(outside.native() + "/target"), "keep");
    // Once its writer is killed, its file is abandoned too.
    other_process.kill_it();
    EXPECT_EQ(remove_abandoned_temporaries(temp.system()), 1);
    EXPECT_EQ(tree_of(temp).count(other_process.name), 0u);
#endif
    EXPECT_EQ(remove_abandoned_temporaries(temp.system() + "\\missing"), 0);
}

#ifdef _WIN32
// While a folder is held, nobody can rename or remove it (and so put a junction in its place).
TEST(HeldFolders, CannotBeRenamedOrRemovedWhileHeld)
{
    TempFolder temp;
    ASSERT_TRUE(create_folder(temp.system() + "\\主图"));
    auto wide = [&temp](const Text& name) {
        const std::string native = temp.native() + "/" + gbk_to_utf8(name);
        return std::filesystem::path(std::u8string(native.begin(), native.end())).wstring();
    };
    {
        HeldFolder product, kind;
        ASSERT_TRUE(product.open(temp.system()));
        ASSERT_TRUE(product.open_folder("主图", kind));
        EXPECT_FALSE(MoveFileW(wide("主图").c_str(), wide("moved").c_str()));
        EXPECT_FALSE(RemoveDirectoryW(wide("主图").c_str()));
    }
    EXPECT_TRUE(MoveFileW(wide("主图").c_str(), wide("moved").c_str()));
}
#endif

TEST(Folders, TimeStampText)
{
    EXPECT_EQ(time_stamp_text(LocalTime{2018, 1, 4, 9, 5, 7}), "2018-01-04-09-05-07");
    EXPECT_EQ(time_stamp_text(LocalTime{2018, 12, 31, 23, 10, 59}), "2018-12-31-23-10-59");
    EXPECT_EQ(time_stamp_text(LocalTime{987, 10, 10, 0, 9, 0}), "987-10-10-00-09-00");  // the year unpadded

    // The current time, read around the call: the stamp is one of the two readings.
    const Text before = time_stamp_text(local_now());
    const Text now = time_stamp_text();
    const Text after = time_stamp_text(local_now());
    EXPECT_TRUE(now == before || now == after) << now;
    EXPECT_EQ(now.size(), 19u);
}

TEST(Folders, PictureFilePath)
{
    EXPECT_EQ(picture_file_path("D:\\a\\淘宝_1", main_file_prefix, "1", "jpg"), "D:\\a\\淘宝_1\\主图\\1.jpg");
    EXPECT_EQ(picture_file_path("D:\\a", option_file_prefix, "红 蓝", "png"), "D:\\a\\选项图\\红 蓝.png");
    EXPECT_EQ(picture_file_path("D:\\a", detail_file_prefix, "10", "gif"), "D:\\a\\详情页图片\\10.gif");
}

TEST(Folders, NewProductFolderIsCreatedAsGiven)
{
    TempFolder temp;
    const Text folder = temp.system() + "\\淘宝_123";
    HeldFolder held;
    FileResult created;
    EXPECT_EQ(prepare_product_folder(folder, &created, &held), folder);
    EXPECT_TRUE(created);
    EXPECT_EQ(held.path(), folder);
    EXPECT_TRUE(make_kind_folder(held, main_kind_folder));
    EXPECT_TRUE(make_kind_folder(held, option_kind_folder));
    EXPECT_TRUE(make_kind_folder(held, detail_kind_folder));
    EXPECT_TRUE(make_kind_folder(held, main_kind_folder));  // one that exists is used as it is
    EXPECT_EQ(tree_of(temp), (Tree{"淘宝_123/", "淘宝_123/主图/", "淘宝_123/详情页图片/", "淘宝_123/选项图/"}));
}

// A kind folder is a folder of the product folder's own: a file of its name is no folder, and a link
// of its name (to a folder outside) is neither used nor followed.
TEST(Folders, KindFolderThatIsNoFolderOfItsOwnFails)
{
    TempFolder temp;
    HeldFolder held;
    prepare_product_folder(temp.system() + "\\淘宝_123", nullptr, &held);
    ASSERT_TRUE(write_file(temp.system() + "\\淘宝_123\\主图", "x"));
    EXPECT_EQ(make_kind_folder(held, main_kind_folder).failure, FileFailure::not_found);
#ifndef _WIN32
    TempFolder outside;
    const std::string link = temp.native() + "/" + gbk_to_utf8("淘宝_123/选项图");
    ASSERT_EQ(symlink(outside.native().c_str(), link.c_str()), 0);
    const FileResult through_link = make_kind_folder(held, option_kind_folder);
    EXPECT_EQ(through_link.failure, FileFailure::is_link);
    EXPECT_EQ(file_failure_words(through_link), "文件夹是链接");
    TemporaryFile picture;
    ASSERT_TRUE(picture.create(held));
    EXPECT_EQ(picture.place("选项图\\红色.jpg").failure, FileFailure::is_link);
    EXPECT_TRUE(list_tree(outside.native()).empty());
#endif
}

TEST(Folders, ExistingProductFolderGetsTheTimeStamp)
{
    TempFolder temp;
    const Text folder = temp.system() + "\\京东_9";
    ASSERT_TRUE(create_folder(folder));
    const Text before = time_stamp_text();
    const Text used = prepare_product_folder(folder);
    const Text after = time_stamp_text();
    EXPECT_TRUE(used == folder + "-" + before || used == folder + "-" + after) << used;
    EXPECT_TRUE(path_exists(used));
}

// Three runs for one product at once: each gets a folder of its own, the first the folder asked
// for, the second the time-stamped one, the third the stamp of a later second; nothing is shared.
TEST(Folders, ThreeRunsAtOnceGetAFolderEach)
{
    TempFolder temp;
    const Text folder = temp.system() + "\\天猫_123";
    const Text before = time_stamp_text();
    Text used[3];
    for (int run = 0; run < 3; ++run) {
        FileResult created;
        HeldFolder held;
        used[run] = prepare_product_folder(folder, &created, &held);
        EXPECT_TRUE(created);
        EXPECT_TRUE(make_kind_folder(held, main_kind_folder));
        ASSERT_TRUE(write_file(picture_file_path(used[run], main_file_prefix, "1", "jpg"), "run " + number_to_text(run + 1)));
    }
    const Text second_stamp = used[1].substr(folder.size() + 1);
    const Text third_stamp = used[2].substr(folder.size() + 1);
    EXPECT_EQ(used[0], folder);
    EXPECT_EQ(used[1], folder + "-" + second_stamp);
    EXPECT_EQ(used[2], folder + "-" + third_stamp);
    // Stamps of one length sort by time.
    EXPECT_LE(before, second_stamp);
    EXPECT_LT(second_stamp, third_stamp);
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(read_system_file(used[run] + "\\主图\\1.jpg"), "run " + number_to_text(run + 1));
}

// What has the product folder's name already is never taken, whatever it is: a file, or a link
// to a folder elsewhere.
TEST(Folders, WhatHasTheNameAlreadyIsNeverTaken)
{
    TempFolder temp;
    ASSERT_TRUE(write_file(temp.system() + "\\京东_1", "x"));
    const Text used = prepare_product_folder(temp.system() + "\\京东_1");
    EXPECT_TRUE(used.starts_with(temp.system() + "\\京东_1-")) << used;
#ifndef _WIN32
    TempFolder outside;
    ASSERT_EQ(symlink(outside.native().c_str(), (temp.native() + "/" + gbk_to_utf8("京东_2")).c_str()), 0);
    HeldFolder held;
    const Text linked = prepare_product_folder(temp.system() + "\\京东_2", nullptr, &held);
    EXPECT_TRUE(linked.starts_with(temp.system() + "\\京东_2-")) << linked;
    EXPECT_TRUE(make_kind_folder(held, main_kind_folder));
    EXPECT_TRUE(list_tree(outside.native()).empty());
#endif
}

// Nothing is made; the callers that care learn why.
TEST(Folders, MissingParent)
{
    TempFolder temp;
    const Text folder = temp.system() + "\\missing\\淘宝_1";
    FileResult created;
    HeldFolder held;
    EXPECT_EQ(prepare_product_folder(folder, &created, &held), folder);
    EXPECT_EQ(created.failure, FileFailure::not_found);
    EXPECT_FALSE(held.is_open());
    EXPECT_FALSE(make_kind_folder(held, main_kind_folder));
    EXPECT_FALSE(write_file(picture_file_path(folder, main_file_prefix, "1", "jpg"), "x"));
    EXPECT_TRUE(tree_of(temp).empty());
}

}  // namespace
