// The status relay through the built QK_RELAY.dll, loaded and looked up by its GBK export names.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

template <typename Entry>
Entry entry_of(LibraryHandle library, const char* name)
{
    return reinterpret_cast<Entry>(library_export(library, name));
}

// A run's report is copied whole, its folder text included, and a clear takes it away.
TEST_F(Relay, KeepsACopyOfTheLastReport)
{
    auto store = entry_of<StoreReportEntry>(library_, "下载结果");
    auto read = entry_of<ReadReportEntry>(library_, "返回结果");
    ASSERT_NE(store, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read(), nullptr);
    std::string folder = "D:\\天猫_1-2026-12-16-10-00-00";
    RunReport report{sizeof(RunReport), run_completed, {8, 2, 30}, {1, 0, 2}, folder.c_str(), 1};
    store(&report);
    folder.assign(folder.size(), 'x');
    report.lost[0] = 99;
    const RunReport* kept = read();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->outcome, run_completed);
    EXPECT_EQ(kept->saved[2], 30);
    EXPECT_EQ(kept->lost[0], 1);
    EXPECT_STREQ(kept->product_folder, "D:\\天猫_1-2026-12-16-10-00-00");
    EXPECT_EQ(kept->description_missing, 1);
    // A module built before the description's field leaves it 0.
    report.size = static_cast<std::int32_t>(offsetof(RunReport, description_missing));
    store(&report);
    EXPECT_EQ(read()->description_missing, 0);
    EXPECT_EQ(read()->lost[0], 99);
    store(nullptr);
    EXPECT_EQ(read(), nullptr);
}

// What a front end was handed may be stored back as it is: the relay's own pointer, a copy of the
// report kept by the caller (whose folder still points into the relay), and both from inside a
// message handler, as a console's handler does during a run.
TEST_F(Relay, ReportsHandedOutCanBeStoredBack)
{
    static StoreReportEntry store;
    static ReadReportEntry read;
    store = entry_of<StoreReportEntry>(library_, "下载结果");
    read = entry_of<ReadReportEntry>(library_, "返回结果");
    ASSERT_NE(store, nullptr);
    ASSERT_NE(read, nullptr);
    const RunReport report{sizeof(RunReport), run_completed, {8, 2, 30}, {1, 0, 2}, "D:\\天猫_1-2026-12-16-10-00-00"};
    auto expect_the_report = [](const RunReport* kept) {
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->outcome, run_completed);
        EXPECT_EQ(kept->saved[2], 30);
        EXPECT_EQ(kept->lost[0], 1);
        EXPECT_STREQ(kept->product_folder, "D:\\天猫_1-2026-12-16-10-00-00");
    };
    store(&report);
    store(read());
    expect_the_report(read());
    const RunReport kept_copy = *read();
    store(&kept_copy);
    expect_the_report(read());

    auto set_handler = entry_of<SetMessageHandlerEntry>(library_, "设置消息过程");
    auto offer = entry_of<OfferMessageEntry>(library_, "消息过程");
    set_handler([](const char*) VORLIX_STDCALL {
        const RunReport copy = *read();
        store(&copy);
        store(read());
    });
    EXPECT_EQ(offer("共有：1张图片未能下载！"), 1);
    set_handler(nullptr);
    expect_the_report(read());
}

// Eight threads store and read statuses and reports at once, and store back what they read: every
// text read is one that was stored, every report is whole, and no thread's copy is taken by another.
TEST_F(Relay, ManyThreadsAtOnce)
{
    auto store_report = entry_of<StoreReportEntry>(library_, "下载结果");
    auto read_report = entry_of<ReadReportEntry>(library_, "返回结果");
    auto set_handler = entry_of<SetMessageHandlerEntry>(library_, "设置消息过程");
    auto offer = entry_of<OfferMessageEntry>(library_, "消息过程");
    constexpr int threads = 8;
    constexpr int rounds = 50000;
    std::vector<std::thread> running;
    std::vector<int> faults(threads);
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            const std::string status = "正在下载主图（" + std::to_string(t) + "/8）……";
            const std::string folder = "D:\\淘宝_" + std::to_string(t);
            const RunReport report{sizeof(RunReport), run_completed, {t, t, t}, {0, 0, t}, folder.c_str()};
            for (int round = 0; round < rounds; ++round) {
                store_(status.c_str());
                const char* read = read_();
                const std::string seen = read ? read : "";
                if (!seen.starts_with("正在下载主图（") || !seen.ends_with("/8）……"))
                    ++faults[t];
                store_report(round % 3 == 0 ? &report : read_report());
                const RunReport* got = read_report();
                // A report is whole: its folder names the thread that wrote its counts.
                if (!got || got->product_folder != "D:\\淘宝_" + std::to_string(got->saved[0]) || got->lost[2] != got->saved[0])
                    ++faults[t];
                // The copy this thread holds stays as it was while the others go on.
                if (read && std::string(read) != seen)
                    ++faults[t];
                if (round % 64 == 0) {
                    set_handler(round % 128 == 0 ? nullptr : static_cast<MessageHandler>([](const char*) VORLIX_STDCALL {}));
                    offer("x");
                }
            }
        });
    }
    for (std::thread& thread : running)
        thread.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(faults[t], 0) << "thread " << t;
    set_handler(nullptr);
}

TEST_F(Relay, MessagesGoToTheHandlerOnlyWhileOneIsSet)
{
    static std::string taken;
    auto set_handler = entry_of<SetMessageHandlerEntry>(library_, "设置消息过程");
    auto offer = entry_of<OfferMessageEntry>(library_, "消息过程");
    ASSERT_NE(set_handler, nullptr);
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer("没人听"), 0);
    set_handler([](const char* text) VORLIX_STDCALL { taken = text; });
    EXPECT_EQ(offer("共有：1个颜色没有选项图！"), 1);
    EXPECT_EQ(taken, "共有：1个颜色没有选项图！");
    set_handler(nullptr);
    EXPECT_EQ(offer("又没人听"), 0);
}

TEST_F(Relay, StopRequestHoldsUntilCleared)
{
    auto request = entry_of<RequestStopEntry>(library_, "停止过程");
    auto requested = entry_of<StopRequestedEntry>(library_, "是否停止");
    ASSERT_NE(request, nullptr);
    ASSERT_NE(requested, nullptr);
    EXPECT_EQ(requested(), 0);
    request(7);
    EXPECT_EQ(requested(), 1);
    request(0);
    EXPECT_EQ(requested(), 0);
}

// The library of the program folder's DLL folder exports its names and hides its own routines.
TEST(RelayLibrary, ExportsOnlyItsNames)
{
    LibraryHandle library = load_library(program_folder() + "\\DLL\\QK_RELAY.dll");
    ASSERT_NE(library, nullptr);
    for (const char* name : {"返回过程", "下载过程", "下载结果", "返回结果", "设置消息过程", "消息过程", "停止过程", "是否停止"})
        EXPECT_NE(library_export(library, name), nullptr) << name;
    for (const char* hidden : {"read_status", "store_status", "store_report", "_Z14program_folderv", "_Z10own_folderv", "free"})
        EXPECT_EQ(library_export(library, hidden), nullptr) << hidden;
    release_library(library);
}

}  // namespace
