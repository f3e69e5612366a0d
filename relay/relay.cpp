// The status relay: one status text for the whole process, written by the platform modules and
// read by the window's timer.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "export_abi.h"

namespace {

// A console front end reads the status on a thread of its own while the module stores it.
std::mutex status_mutex;
char* stored_status = nullptr;  // the last text given to the store export
char* last_returned = nullptr;  // the copy handed out by the latest read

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
    std::free(last_returned);
    stored_status = last_returned = nullptr;
}

}  // namespace

// 返回过程: the current status, owned by the relay until the next call; null before the first status.
VORLIX_EXPORT(VORLIX_NAME_READ_STATUS, "返回过程", const char*, read_status, void)
{
    const std::lock_guard lock(status_mutex);
    char* result = stored_status ? copy_text(stored_status) : nullptr;
    std::free(last_returned);
    last_returned = result;
    return result;
}

// 下载过程: keeps a private copy of the status; null stores the empty text.
VORLIX_EXPORT(VORLIX_NAME_STORE_STATUS, "下载过程", void, store_status, const char* status)
{
    char* copy = copy_text(status);
    const std::lock_guard lock(status_mutex);
    std::free(stored_status);
    stored_status = copy;
}

namespace {

// The latest run report, its folder text owned with it; a size of 0 while there is none.
RunReport stored_report{};
char* stored_report_folder = nullptr;
MessageHandler message_handler = nullptr;
// Asked for from a console's signal thread, or a test's, while the module polls it on the run's.
std::atomic<std::int32_t> stop_requested{0};

__attribute__((destructor)) void release_relay_report()
{
    std::free(stored_report_folder);
    stored_report_folder = nullptr;
}

}  // namespace

// 下载结果: keeps a copy of the run's report; null clears it. A report written by an older or newer
// module is copied as far as both know it.
VORLIX_EXPORT(VORLIX_NAME_STORE_REPORT, "下载结果", void, store_report, const RunReport* report)
{
    std::free(stored_report_folder);
    stored_report_folder = nullptr;
    stored_report = RunReport{};
    if (!report)
        return;
    const std::size_t known = report->size > 0 ? std::min(static_cast<std::size_t>(report->size), sizeof(RunReport))
                                               : offsetof(RunReport, saved);
    std::memcpy(&stored_report, report, known);
    stored_report.size = sizeof(RunReport);
    if (known < sizeof(RunReport))
        stored_report.product_folder = nullptr;
    stored_report_folder = copy_text(stored_report.product_folder);
    stored_report.product_folder = stored_report_folder ? stored_report_folder : "";
}

// 返回结果: the latest report, owned by the relay until the next store; null when there is none.
VORLIX_EXPORT(VORLIX_NAME_READ_REPORT, "返回结果", const RunReport*, read_report, void)
{
    return stored_report.size != 0 ? &stored_report : nullptr;
}

// 设置消息过程: a front end's handler for the modules' messages; null gives the boxes back.
VORLIX_EXPORT(VORLIX_NAME_SET_MESSAGE_HANDLER, "设置消息过程", void, set_message_handler, MessageHandler handler)
{
    message_handler = handler;
}

// 消息过程: hands a module's message to the front end's handler; 0 when there is none.
VORLIX_EXPORT(VORLIX_NAME_OFFER_MESSAGE, "消息过程", std::int32_t, offer_message, const char* text)
{
    if (!message_handler)
        return 0;
    message_handler(text ? text : "");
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
