// What one deliverable sees of another: export names and signatures.
#pragma once
#include <cstdint>
#include <string_view>

// The standard Windows calling convention for exports (the callee removes its arguments); the
// platform's own convention elsewhere.
#if defined(_WIN32) && defined(__i386__)
#define VORLIX_STDCALL __attribute__((stdcall))
#else
#define VORLIX_STDCALL
#endif

// Defines an export under its GBK name. On Windows the export table maps the GBK name to the
// function's own name (the library's .def file); elsewhere the assembler takes the name's bytes as
// the symbol, so they are spelled out and checked against the readable name, which this build
// turns into GBK.
#if defined(_WIN32)
#define VORLIX_EXPORT(gbk_bytes, readable_name, result, function, ...)                                  \
    static_assert(std::string_view(gbk_bytes) == std::string_view(readable_name));                   \
    extern "C" result VORLIX_STDCALL function(__VA_ARGS__)
#else
#define VORLIX_EXPORT(gbk_bytes, readable_name, result, function, ...)                                  \
    static_assert(std::string_view(gbk_bytes) == std::string_view(readable_name));                   \
    extern "C" __attribute__((visibility("default"))) result VORLIX_STDCALL function(__VA_ARGS__)    \
        __asm__(gbk_bytes);                                                                          \
    extern "C" result VORLIX_STDCALL function(__VA_ARGS__)
#endif

// A platform module's download: product ID, product folder, then the main, option and
// detail-page picture flags. The result carries nothing.
using ModuleDownloadEntry = std::int32_t(VORLIX_STDCALL*)(const char* product_id, const char* product_folder,
                                                           std::int32_t want_main, std::int32_t want_options,
                                                           std::int32_t want_detail);
// The relay: store a status (a private copy is kept) and read it back (owned by the relay).
//
// Every export of the relay may be called from any thread, at any time, also from inside a message
// handler while a run goes on: the relay's texts, report and handler are kept under one lock, and
// the stop request is a flag that even a signal handler may set. What the reads (返回过程, 返回结果)
// return is the calling thread's own copy: it stays valid until the same thread calls the same
// export again (or ends, or the library is unloaded at process end), whatever other threads do, and
// it may be stored back as it is (下载结果(返回结果()), also a copy of the report kept by the caller).
using StoreStatusEntry = void(VORLIX_STDCALL*)(const char* status);
using ReadStatusEntry = const char*(VORLIX_STDCALL*)();

// What a run did, left by the module for whoever called it, so that a front end can report a run
// truthfully without reading message texts. A plain C layout: 32-bit fields, then one pointer.
enum RunOutcome : std::int32_t {
    run_not_reported = 0,
    run_completed = 1,         // the run ended with "已经下载完成！" (pictures may still be lost: see lost)
    run_page_not_fetched = 2,  // the item page never arrived
    run_wrong_id = 3,          // the page is not the platform's item page
    run_folder_failed = 4,     // the product folder could not be made
    run_stopped = 5,           // the front end asked the run to stop
};
// Kinds of picture, the index of the per-kind counts.
enum RunKind : std::int32_t { run_kind_main = 0, run_kind_option = 1, run_kind_detail = 2, run_kinds = 3 };
struct RunReport {
    std::int32_t size;            // sizeof(RunReport) as its writer built it
    std::int32_t outcome;         // RunOutcome
    std::int32_t saved[run_kinds];  // pictures saved whole, per kind
    std::int32_t lost[run_kinds];   // pictures wanted and not saved whole, per kind
    const char* product_folder;   // GBK: the folder the run wrote into (time-stamped when the asked one
                                  // existed); "" when it made none
    // Fields added later, read only where size covers them (0 in a report of an older module).
    std::int32_t description_missing;  // 1: detail pictures were wanted and the description never
                                       // arrived, so the product is not whole however many were saved
};
// The relay keeps a copy of the report (null clears it) until the next one.
using StoreReportEntry = void(VORLIX_STDCALL*)(const RunReport* report);
// The latest report, owned by the relay (this thread's copy, as above); null before the first or
// after a clear.
using ReadReportEntry = const RunReport*(VORLIX_STDCALL*)();
// A front end that shows the modules' messages itself (a console) hands the relay its handler;
// null gives the message boxes back. The handler is called outside the relay's lock.
using MessageHandler = void(VORLIX_STDCALL*)(const char* text);
using SetMessageHandlerEntry = void(VORLIX_STDCALL*)(MessageHandler handler);
// A module offers each message to the handler: 1 when it took it, 0 when the module shows its box.
using OfferMessageEntry = std::int32_t(VORLIX_STDCALL*)(const char* text);
// The front end asks the running module to stop (1) or clears the request (0); the module asks.
using RequestStopEntry = void(VORLIX_STDCALL*)(std::int32_t stop);
using StopRequestedEntry = std::int32_t(VORLIX_STDCALL*)();

// Byte spellings of the export names.
#define VORLIX_NAME_READ_STATUS "\xB7\xB5\xBB\xD8\xB9\xFD\xB3\xCC"                   // 返回过程
#define VORLIX_NAME_STORE_STATUS "\xCF\xC2\xD4\xD8\xB9\xFD\xB3\xCC"                  // 下载过程
#define VORLIX_NAME_STORE_REPORT "\xCF\xC2\xD4\xD8\xBD\xE1\xB9\xFB"                  // 下载结果
#define VORLIX_NAME_READ_REPORT "\xB7\xB5\xBB\xD8\xBD\xE1\xB9\xFB"                   // 返回结果
#define VORLIX_NAME_SET_MESSAGE_HANDLER "\xC9\xE8\xD6\xC3\xCF\xFB\xCF\xA2\xB9\xFD\xB3\xCC"  // 设置消息过程
#define VORLIX_NAME_OFFER_MESSAGE "\xCF\xFB\xCF\xA2\xB9\xFD\xB3\xCC"                 // 消息过程
#define VORLIX_NAME_REQUEST_STOP "\xCD\xA3\xD6\xB9\xB9\xFD\xB3\xCC"                  // 停止过程
#define VORLIX_NAME_STOP_REQUESTED "\xCA\xC7\xB7\xF1\xCD\xA3\xD6\xB9"                // 是否停止
#define VORLIX_NAME_TAOBAO "\xCC\xD4\xB1\xA6\xCD\xBC\xC6\xAC\xCF\xC2\xD4\xD8"        // 淘宝图片下载
#define VORLIX_NAME_TMALL "\xCC\xEC\xC3\xA8\xCD\xBC\xC6\xAC\xCF\xC2\xD4\xD8"         // 天猫图片下载
#define VORLIX_NAME_JINGDONG "\xBE\xA9\xB6\xAB\xCD\xBC\xC6\xAC\xCF\xC2\xD4\xD8"      // 京东图片下载
