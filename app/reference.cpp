#include "reference.h"

#include <charconv>

#include "cutting.h"
#include "path_names.h"
#include "text.h"
#include "user.h"

namespace {

bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of the number the text begins with, read as C's strtod reads a decimal number in the
// C locale: leading white space skipped, an optional sign, digits with an optional decimal point
// and exponent, up to the first character that does not fit; 0 without such a beginning.
// from_chars never looks at the locale, which the window system may have set from the desktop.
double leading_decimal(const Text& text)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end && is_c_space(*at))
        ++at;
    bool negative = false;
    if (at < end && (*at == '+' || *at == '-'))
        negative = *at++ == '-';
    if (at == end || !(is_digit(*at) || *at == '.'))
        return 0.0;
    double value = 0.0;
    if (std::from_chars(at, end, value, std::chars_format::general).ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

}  // namespace

bool is_bare_product_id(const Text& reference)
{
    // "%.13g" in the C locale.
    char rendering[64];
    const auto written = std::to_chars(rendering, rendering + sizeof rendering, leading_decimal(reference),
                                       std::chars_format::general, 13);
    return Text(rendering, written.ptr) == reference;
}

bool is_usable_product_id(const Text& product_id)
{
    if (product_id == failure_text || holds_path_separator(product_id) || ends_inside_character(product_id))
        return false;
    for (char c : product_id) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Trail bytes start at 0x40: any byte here is a character of its own.
        if (byte <= 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

Text parse_product_reference(const Text& reference, const Text& mode)
{
    Text id;
    if (mode == "AL") {
        if (find_text(reference, "?") == -1)
            return failure_text;
        const Text query = text_between(reference, "?", "");
        for (const Text& pair : split_text(query, "&")) {
            const TextArray parts = split_text(pair, "=");
            if (parts.size() == 2 && parts[0] == "id") {
                id = parts[1];
                break;
            }
            pump_events();
        }
    }
    if (mode == "JD") {
        if (find_text(reference, jd_item_marker) == -1)
            return failure_text;
        id = text_between(reference, jd_item_marker, ".htm");
    }
    if (id.empty())
        return failure_text;
    return id;
}
