// The status relay through the built QK_RELAY.dll, loaded and looked up by its GBK export names.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "deliverable.h"
#include "export_abi.h"
#include "library.h"
#include "test_support.h"

namespace {

// The built relay, copied into a fresh program folder so that each test starts with a relay of its
// own that nothing has written yet.
class Relay : public testing::Test {
protected:
    void SetUp() override
    {
        deploy_files(program_.native(), {"DLL/QK_RELAY.dll"});
        library_ = load_library(program_.system() + "\\DLL\\QK_RELAY.dll");
        ASSERT_NE(library_, nullptr);
        read_ = reinterpret_cast<ReadStatusEntry>(library_export(library_, "返回过程"));
        store_ = reinterpret_cast<StoreStatusEntry>(library_export(library_, "下载过程"));
        ASSERT_NE(read_, nullptr);
        ASSERT_NE(store_, nullptr);
    }
    void TearDown() override { release_library(library_); }

    TempFolder program_;
    LibraryHandle library_ = nullptr;
    ReadStatusEntry read_ = nullptr;
    StoreStatusEntry store_ = nullptr;
};

TEST_F(Relay, NullBeforeTheFirstStatus)
{
    EXPECT_EQ(read_(), nullptr);
    EXPECT_EQ(read_(), nullptr);
}

TEST_F(Relay, NullArgumentStoresTheEmptyText)
{
    store_(nullptr);
    const char* status = read_();
    ASSERT_NE(status, nullptr);
    EXPECT_STREQ(status, "");
}

TEST_F(Relay, CallersBufferIsNotKept)
{
    const char* text = "正在下载，请稍后……";
    auto buffer = std::make_unique<char[]>(std::strlen(text) + 1);
    std::strcpy(buffer.get(), text);
    store_(buffer.get());
    std::memset(buffer.get(), 'x', std::strlen(text));
    buffer.reset();  // released right after the call
    EXPECT_STREQ(read_(), text);
}

TEST_F(Relay, TwoReadsGiveDifferentBuffersWithEqualContents)
{
    store_("已经下载完成！");
    const char* first = read_();
    ASSERT_NE(first, nullptr);
    const std::string first_text = first;
    const char* second = read_();
    EXPECT_NE(first, second);
    EXPECT_STREQ(second, "已经下载完成！");
    EXPECT_EQ(first_text, "已经下载完成！");
}

TEST_F(Relay, KeepsTheLastStatus)
{
    store_("正在下载，请稍后……");
    store_("下载失败！");
    EXPECT_STREQ(read_(), "下载失败！");
    EXPECT_STREQ(read_(), "下载失败！");
    store_("已经下载完成！");
    EXPECT_STREQ(read_(), "已经下载完成！");
}

// The library of the program folder's DLL folder exports its two names and hides its own routines.
TEST(RelayLibrary, ExportsOnlyItsTwoNames)
{
    LibraryHandle library = load_library(program_folder() + "\\DLL\\QK_RELAY.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(library_export(library, "返回过程"), nullptr);
    EXPECT_NE(library_export(library, "下载过程"), nullptr);
    for (const char* hidden : {"read_status", "store_status", "_Z14program_folderv", "_Z10own_folderv", "free"})
        EXPECT_EQ(library_export(library, hidden), nullptr) << hidden;
    release_library(library);
}

}  // namespace
