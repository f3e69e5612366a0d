/*
 * Each conversion calls the Windows function twice, first to measure the result, then to fill a
 * string of exactly that size; both functions that produce GBK share one helper.
 */
#include "wide_text.h"

#include <windows.h>

namespace {

constexpr UINT gbk_code_page = 936;

}  // namespace

std::wstring wide_text(const Text& gbk)
{
    if (gbk.empty())
        return {};
    // With an explicit size no terminating null is counted: the three GBK bytes of "a中" give
    // length 2.
    const int length = MultiByteToWideChar(gbk_code_page, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(gbk_code_page, 0, gbk.data(), static_cast<int>(gbk.size()), wide.data(), length);
    return wide;
}

namespace {

Text convert_to_gbk(const std::wstring& wide, BOOL* used_default)
{
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(gbk_code_page, 0, wide.data(), size, nullptr, 0, nullptr, used_default);
    Text gbk(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(gbk_code_page, 0, wide.data(), size, gbk.data(), length, nullptr, used_default);
    return gbk;
}

}  // namespace

Text gbk_text(const std::wstring& wide)
{
    return convert_to_gbk(wide, nullptr);
}

std::optional<Text> gbk_text_exact(const std::wstring& wide)
{
    // Must start as FALSE: an empty text returns from the helper before any call could set it.
    BOOL used_default = FALSE;
    Text gbk = convert_to_gbk(wide, &used_default);
    if (used_default)
        return std::nullopt;
    return gbk;
}
