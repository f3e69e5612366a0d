// The status relay: one status text for the whole process, written by the platform modules and
// read by the window's timer, and beside it the report of the latest run, a front end's message
// handler and its stop request.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "export_abi.h"

namespace {

// All of the relay's texts and its report and handler, under one lock: a console front end reads
// them on a thread of its own while the module stores them, and any caller may store back what it
// was handed.
std::mutex relay_mutex;
char* stored_status = nullptr;  // the last text given to the store export
// The latest run report, its folder text owned with it; a size of 0 while there is none.
RunReport stored_report{};
char* stored_report_folder = nullptr;
MessageHandler message_handler = nullptr;
// Asked for from a console's signal thread, or a test's, while the module polls it on the run's;
// a flag without a lock, so that even a signal handler may set it.
std::atomic<std::int32_t> stop_requested{0};

// What the reads handed one thread: each thread has its own, which only its own next read of the
// same kind replaces, so no other thread's call can take it away.
struct HandedOut {
    char* status = nullptr;
    RunReport report{};
    char* report_folder = nullptr;

    ~HandedOut()
    {
        std::free(status);
        std::free(report_folder);
    }
};
thread_local HandedOut handed_out;

char* copy_text(const char* text)
{
    const char* source = text ? text : "";
    const size_t size = std::strlen(source) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, source, size);
    return copy;
}

__attribute__((destructor)) void release_relay_texts()
{
    std::free(stored_status);
    std::free(stored_report_folder);
    stored_status = stored_report_folder = nullptr;
}

}  // namespace

// 返回过程: the current status, this thread's copy until its next call; null before the first status.
VORLIX_EXPORT(VORLIX_NAME_READ_STATUS, "返回过程", const char*, read_status, void)
{
    char* result = nullptr;
    {
        const std::lock_guard lock(relay_mutex);
        if (stored_status)
            result = copy_text(stored_status);
    }
    // Released after the new copy is made, so that two reads never give the same buffer.
    std::free(std::exchange(handed_out.status, result));
    return result;
}

// 下载过程: keeps a private copy of the status; null stores the empty text.
VORLIX_EXPORT(VORLIX_NAME_STORE_STATUS, "下载过程", void, store_status, const char* status)
{
    char* copy = copy_text(status);
    {
        const std::lock_guard lock(relay_mutex);
        std::swap(stored_status, copy);
    }
    std::free(copy);
}

// 下载结果: keeps a copy of the run's report; null clears it. A report written by an older or newer
// module is copied as far as both know it. The report is copied whole before anything the relay
// held is released, so a report the relay handed out may be stored back.
VORLIX_EXPORT(VORLIX_NAME_STORE_REPORT, "下载结果", void, store_report, const RunReport* report)
{
    RunReport copy{};
    char* folder = nullptr;
    if (report) {
        const std::size_t known = report->size > 0 ? std::min(static_cast<std::size_t>(report->size), sizeof(RunReport))
                                                   : offsetof(RunReport, saved);
        std::memcpy(&copy, report, known);
        copy.size = sizeof(RunReport);
        folder = copy_text(known < sizeof(RunReport) ? nullptr : report->product_folder);
        copy.product_folder = folder ? folder : "";
    }
    {
        const std::lock_guard lock(relay_mutex);
        std::swap(stored_report, copy);
        std::swap(stored_report_folder, folder);
    }
    std::free(folder);
}

// 返回结果: the latest report, this thread's copy until its next call; null when there is none.
VORLIX_EXPORT(VORLIX_NAME_READ_REPORT, "返回结果", const RunReport*, read_report, void)
{
    RunReport copy{};
    char* folder = nullptr;
    {
        const std::lock_guard lock(relay_mutex);
        copy = stored_report;
        if (copy.size != 0)
            folder = copy_text(stored_report_folder);
    }
    copy.product_folder = folder ? folder : "";
    handed_out.report = copy;
    std::free(std::exchange(handed_out.report_folder, folder));
    return copy.size != 0 ? &handed_out.report : nullptr;
}

// 设置消息过程: a front end's handler for the modules' messages; null gives the boxes back.
VORLIX_EXPORT(VORLIX_NAME_SET_MESSAGE_HANDLER, "设置消息过程", void, set_message_handler, MessageHandler handler)
{
    const std::lock_guard lock(relay_mutex);
    message_handler = handler;
}

// 消息过程: hands a module's message to the front end's handler; 0 when there is none. The handler
// runs outside the lock: it may call the relay itself.
VORLIX_EXPORT(VORLIX_NAME_OFFER_MESSAGE, "消息过程", std::int32_t, offer_message, const char* text)
{
    MessageHandler handler = nullptr;
    {
        const std::lock_guard lock(relay_mutex);
        handler = message_handler;
    }
    if (!handler)
        return 0;
    handler(text ? text : "");
    return 1;
}

// 停止过程: the front end asks the running module to stop (non-zero) or clears the request (0).
VORLIX_EXPORT(VORLIX_NAME_REQUEST_STOP, "停止过程", void, request_stop, std::int32_t stop)
{
    stop_requested = stop != 0 ? 1 : 0;
}

// 是否停止: 1 while a stop is asked for.
VORLIX_EXPORT(VORLIX_NAME_STOP_REQUESTED, "是否停止", std::int32_t, is_stop_requested, void)
{
    return stop_requested;
}
