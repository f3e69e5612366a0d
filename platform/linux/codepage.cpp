/*
 * Converts between GBK and UTF-8 with iconv, and tabulates the GBK form of single characters. The
 * text conversions open a converter through convert and loop in convert_with, where the
 * replacement decides whether a broken byte ends the conversion or is written over. fill_gbk_forms
 * drives iconv itself, one character at a time.
 */
#include "codepage.h"

#include <iconv.h>

#include <cerrno>

namespace {

// Converts in, writing `replacement` for each byte that starts no character. Returns false at the
// first such byte when replacement is null.
bool convert_with(iconv_t cd, std::string_view in, std::string& out, const char* replacement)
{
    out.clear();
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buffer[4096];
    while (src_left > 0) {
        char* dst = buffer;
        size_t dst_left = sizeof buffer;
        size_t result = iconv(cd, &src, &src_left, &dst, &dst_left);
        out.append(buffer, dst - buffer);
        if (result != static_cast<size_t>(-1))
            continue;
        // Only the buffer was full: its content is already in out and src has moved on, so the
        // next round continues there.
        if (errno == E2BIG)
            continue;
        if (!replacement)
            return false;
        // EILSEQ or EINVAL: a broken character.
        out += replacement;
        // Just one byte is skipped, so the one after it gets its own chance: GBK 0x81 0x20 becomes
        // the replacement and a space.
        ++src;
        --src_left;
    }
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    out.append(buffer, dst - buffer);
    return true;
}

// A converter for each conversion: one kept open would outlive a library that is unloaded.
bool convert(const char* to, const char* from, std::string_view in, std::string& out, const char* replacement)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out.clear();
        return false;
    }
    bool converted = convert_with(cd, in, out, replacement);
    iconv_close(cd);
    return converted;
}

}  // namespace

std::optional<std::string> gbk_to_utf8_exact(std::string_view gbk)
{
    std::string out;
    // Without a replacement the first broken byte gives false, and the part converted so far is
    // dropped.
    if (!convert("UTF-8", "CP936", gbk, out, nullptr))
        return std::nullopt;
    return out;
}

std::string gbk_to_utf8(std::string_view gbk)
{
    std::string out;
    convert("UTF-8", "CP936", gbk, out, "\xEF\xBF\xBD");
    return out;
}

void fill_gbk_forms(GbkForms& forms)
{
    forms.fill(0);
    iconv_t cd = iconv_open("CP936", "UCS-4LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return;
    for (std::uint32_t code = 0x80; code < forms.size(); ++code) {
        if (code >= 0xD800 && code < 0xE000)  // surrogates are no characters
            continue;
        const char in[4] = {static_cast<char>(code), static_cast<char>(code >> 8), 0, 0};
        char* src = const_cast<char*>(in);
        size_t src_left = sizeof in;
        unsigned char form[4];
        char* dst = reinterpret_cast<char*>(form);
        size_t dst_left = sizeof form;
        // The code has no form in this code page, so its entry keeps the 0 from the fill.
        if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1))
            continue;
        const size_t length = sizeof form - dst_left;
        // U+4E2D goes in as 2D 4E 00 00 and comes out as D6 D0, stored as 0xD6D0, that is 214 *
        // 256 + 208 = 54992.
        forms[code] = length == 1 ? form[0] : length == 2 ? form[0] << 8 | form[1] : 0;
    }
    iconv_close(cd);
}
