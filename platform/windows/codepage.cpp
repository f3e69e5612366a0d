/*
 * Converts between code pages with UTF-16 as the middle step, and fills the table of GBK forms.
 * The exact conversions give nothing for input with an invalid character, while gbk_to_utf8 tries
 * the exact way first and falls back to repairing piece by piece. The Win32 converters are called
 * twice, once for the length and once to fill a buffer of that size.
 */
#include "codepage.h"

#include <windows.h>

#include "wide.h"

std::optional<std::wstring> to_wide_exact(unsigned code_page, std::string_view bytes)
{
    // The converter reports 0 for an empty input, which the check below would take for invalid
    // text.
    if (bytes.empty())
        return std::wstring();
    const int size = static_cast<int>(bytes.size());
    int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length);
    return wide;
}

std::string from_wide(unsigned code_page, std::wstring_view wide, const char* default_char)
{
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    // Never a look-alike for a character without a form ("²" as "2" would name another folder);
    // UTF-8 takes no flags.
    const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int length = WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, default_char, nullptr);
    std::string bytes(length > 0 ? length : 0, '\0');
    if (length > 0)
        WideCharToMultiByte(code_page, flags, wide.data(), size, bytes.data(), length, default_char, nullptr);
    return bytes;
}

std::optional<std::string> gbk_to_utf8_exact(std::string_view gbk)
{
    std::optional<std::wstring> wide = to_wide_exact(gbk_code_page, gbk);
    if (!wide)
        return std::nullopt;
    return from_wide(CP_UTF8, *wide);
}

std::string gbk_to_utf8(std::string_view gbk)
{
    if (std::optional<std::string> exact = gbk_to_utf8_exact(gbk))
        return *exact;
    // Character by character: each byte that starts no valid character becomes U+FFFD.
    std::string out;
    for (size_t i = 0; i < gbk.size();) {
        const size_t next = std::min(next_gbk_character(gbk, i), gbk.size());
        // A rejected piece costs only its first byte; the bytes after it are tried again as the
        // start of a character, so valid text behind a stray byte survives.
        if (std::optional<std::string> one = gbk_to_utf8_exact(gbk.substr(i, next - i))) {
            out += *one;
            i = next;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Entries left at 0 mean "no form". ASCII stays 0 too, since the loop starts at 0x80.
void fill_gbk_forms(GbkForms& forms)
{
    forms.fill(0);
    for (unsigned code = 0x80; code < forms.size(); ++code) {
        if (code >= 0xD800 && code < 0xE000)  // surrogates are no characters
            continue;
        const wchar_t character = static_cast<wchar_t>(code);
        unsigned char form[2];
        BOOL defaulted = FALSE;
        const int length = WideCharToMultiByte(gbk_code_page, WC_NO_BEST_FIT_CHARS, &character, 1,
                                               reinterpret_cast<char*>(form), sizeof form, nullptr, &defaulted);
        // Two bytes are packed with the lead byte high: 0xD6 and 0xD0, the form of U+4E2D, become
        // 0xD6D0. A single byte stays below 0x100, which tells the lengths apart.
        if (!defaulted)
            forms[code] = length == 1 ? form[0] : length == 2 ? form[0] << 8 | form[1] : 0;
    }
}

std::wstring wide_for_display(const Text& text)
{
    // Invalid GBK bytes have become U+FFFD by now, so they still show as a mark and do not empty
    // the whole text.
    return to_wide_exact(CP_UTF8, gbk_to_utf8(text)).value_or(L"");
}
