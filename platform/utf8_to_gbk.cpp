// UTF-8 to GBK with a table of the system's own GBK forms: one pass over the bytes, where the
// system's converter, asked character by character about a long text, costs far more for every
// character it cannot convert.
#include "codepage.h"

#include <algorithm>

namespace {

const GbkForms& gbk_forms()
{
    static GbkForms forms;
    static const bool filled = (fill_gbk_forms(forms), true);
    (void)filled;
    return forms;
}

}  // namespace

std::optional<Text> utf8_to_gbk_in_slices(std::string_view utf8, const std::function<bool()>& between_slices,
                                          std::size_t slice_bytes)
{
    const GbkForms& forms = gbk_forms();
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    // Room for the whole result at once, taken as each slice is written: the output of a slice is
    // never longer than its input, the last character's continuation bytes included.
    Text out;
    out.reserve(size);
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < size) {
        const std::size_t slice_end = std::min(size, i + slice_bytes);
        out.resize(used + std::min(size, slice_end + 3) - i);
        char* to = out.data() + used;
        while (i < slice_end) {
            const unsigned lead = in[i];
            if (lead < 0x80) {
                *to++ = static_cast<char>(lead);
                ++i;
                continue;
            }
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            std::size_t n = 1;
            while (n < length && i + n < size && (in[i + n] & 0xC0) == 0x80)
                ++n;
            // Only whole, shortest forms of the plane can have a GBK form (surrogates have none in
            // the table); a character beyond it never has one.
            std::uint16_t form = 0;
            if (n == length && length == 2 && lead >= 0xC2) {
                form = forms[(lead & 0x1F) << 6 | (in[i + 1] & 0x3F)];
            } else if (n == length && length == 3) {
                const unsigned code = (lead & 0x0F) << 12 | (in[i + 1] & 0x3F) << 6 | (in[i + 2] & 0x3F);
                if (code >= 0x800)
                    form = forms[code];
            }
            if (form == 0) {
                *to++ = '?';
            } else if (form < 0x100) {
                *to++ = static_cast<char>(form);
            } else {
                *to++ = static_cast<char>(form >> 8);
                *to++ = static_cast<char>(form & 0xFF);
            }
            i += n;
        }
        used = static_cast<std::size_t>(to - out.data());
        if (i < size && !between_slices())
            return std::nullopt;
    }
    out.resize(used);
    return out;
}

Text utf8_to_gbk(std::string_view utf8)
{
    return *utf8_to_gbk_in_slices(utf8, [] { return true; }, utf8.size() + 1);
}
