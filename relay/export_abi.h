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
using StoreStatusEntry = void(VORLIX_STDCALL*)(const char* status);
using ReadStatusEntry = const char*(VORLIX_STDCALL*)();

// Byte spellings of the export names.
#define VORLIX_NAME_READ_STATUS "\xB7\xB5\xBB\xD8\xB9\xFD\xB3\xCC"                   // 返回过程
#define VORLIX_NAME_STORE_STATUS "\xCF\xC2\xD4\xD8\xB9\xFD\xB3\xCC"                  // 下载过程
#define VORLIX_NAME_TAOBAO "\xCC\xD4\xB1\xA6\xCD\xBC\xC6\xAC\xCF\xC2\xD4\xD8"        // 淘宝图片下载
#define VORLIX_NAME_TMALL "\xCC\xEC\xC3\xA8\xCD\xBC\xC6\xAC\xCF\xC2\xD4\xD8"         // 天猫图片下载
#define VORLIX_NAME_JINGDONG "\xBE\xA9\xB6\xAB\xCD\xBC\xC6\xAC\xCF\xC2\xD4\xD8"      // 京东图片下载
