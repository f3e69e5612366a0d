/*
 * Decides where the characters of a code page 936 path begin and which names Windows would accept.
 * next_path_character is the base: the searches for separators, refused characters and a cut-off
 * last character walk with it, so a trail byte is not mistaken for a character of its own. A name
 * is meant to pass stored_name before is_valid_name, which does not look at trailing dots or
 * blanks itself. The functions keep no state and return views into the caller's text.
 */
#include "path_names.h"

#include <array>

namespace {

bool is_lead_byte(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

bool is_trail_byte(unsigned char c)
{
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

char ascii_upper(char c)
{
    // Bytes outside a to z are left alone, whatever the locale, so GBK bytes compare exactly.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ascii_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i]))
            return false;
    }
    return true;
}

// Windows opens the device whatever follows the first dot, and ignores blanks before that dot.
bool is_reserved_device(std::string_view name)
{
    // For "nul .txt" the base is "nul " and, with the blank gone, "nul", which is reserved. A name
    // without a dot is taken whole.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    static constexpr std::array<std::string_view, 4> devices{"CON", "PRN", "AUX", "NUL"};
    for (std::string_view device : devices) {
        if (same_ascii_name(base, device))
            return true;
    }
    // The length test comes first, so base[3] exists; "COM10" has five bytes and is an ordinary
    // name, as is "COM0".
    return base.size() == 4 && (same_ascii_name(base.substr(0, 3), "COM") || same_ascii_name(base.substr(0, 3), "LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

bool is_refused_character(unsigned char c)
{
    switch (c) {
    case '<': case '>': case ':': case '"': case '|': case '?': case '*':
        return true;
    default:
        // The parameter is unsigned so that bytes from 0x80 up do not turn negative and fall below
        // 0x20.
        return c < 0x20 || c == 0x7F;
    }
}

}  // namespace

std::size_t next_path_character(std::string_view text, std::size_t i)
{
    // i must be below the size. A lead byte at the very end, or before a byte that is no trail,
    // counts as one character, so a walk always moves on and stops at the size.
    const bool pair = is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
                      is_trail_byte(static_cast<unsigned char>(text[i + 1]));
    return i + (pair ? 2 : 1);
}

bool holds_path_separator(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); i = next_path_character(text, i)) {
        if (is_separator(text[i]))
            return true;
    }
    return false;
}

bool ends_inside_character(std::string_view text)
{
    std::size_t last = 0;
    for (std::size_t i = 0; i < text.size(); i = next_path_character(text, i))
        last = i;
    // After the walk, last is the start of the final character. Two bytes 0x81 0x81 form a pair
    // with last at 0, so the answer is false; a single 0x81 gives true.
    return !text.empty() && last == text.size() - 1 && is_lead_byte(static_cast<unsigned char>(text[last]));
}

bool stays_inside_folder(std::string_view name)
{
    // An empty name is refused too, since it has no character other than dots and blanks.
    return !holds_path_separator(name) && name.find_first_not_of(". ") != std::string_view::npos;
}

std::string_view stored_name(std::string_view name)
{
    // Needed before the loop, which would strip both names down to nothing.
    if (name == "." || name == "..")
        return name;
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.remove_suffix(1);
    return name;
}

bool is_valid_name(std::string_view name)
{
    if (name.empty() || is_reserved_device(name))
        return false;
    // Trail bytes are never refused characters: "|" is the trail byte of 東.
    for (std::size_t i = 0; i < name.size(); i = next_path_character(name, i)) {
        if (is_refused_character(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}
