#include "codepage.h"

#include <iconv.h>

#include <cerrno>

namespace {

// Converts in, writing `replacement` and skipping `skip` input bytes wherever a character cannot be
// converted. Returns false at the first such character when replacement is null.
bool convert_with(iconv_t cd, std::string_view in, std::string& out, const char* replacement, size_t skip)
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
        if (errno == E2BIG)
            continue;
        if (!replacement)
            return false;
        // EILSEQ or EINVAL: an unconvertible or broken character.
        out += replacement;
        size_t step = skip;
        if (skip == 0) {  // step over one whole UTF-8 character
            unsigned char lead = static_cast<unsigned char>(*src);
            step = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            size_t i = 1;
            while (i < step && i < src_left && (static_cast<unsigned char>(src[i]) & 0xC0) == 0x80)
                ++i;
            step = i;
        }
        if (step > src_left)
            step = src_left;
        src += step;
        src_left -= step;
    }
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    out.append(buffer, dst - buffer);
    return true;
}

// A converter for each conversion: one kept open would outlive a library that is unloaded.
bool convert(const char* to, const char* from, std::string_view in, std::string& out, const char* replacement,
             size_t skip)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out.clear();
        return false;
    }
    bool converted = convert_with(cd, in, out, replacement, skip);
    iconv_close(cd);
    return converted;
}

}  // namespace

std::optional<std::string> gbk_to_utf8_exact(std::string_view gbk)
{
    std::string out;
    if (!convert("UTF-8", "CP936", gbk, out, nullptr, 0))
        return std::nullopt;
    return out;
}

std::string gbk_to_utf8(std::string_view gbk)
{
    std::string out;
    convert("UTF-8", "CP936", gbk, out, "\xEF\xBF\xBD", 1);
    return out;
}

Text utf8_to_gbk(std::string_view utf8)
{
    Text out;
    convert("CP936", "UTF-8", utf8, out, "?", 0);
    return out;
}
