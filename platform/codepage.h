// Conversion between the system's GBK texts and the UTF-8 of the desktop and the web.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text_types.h"

// Byte index of the character after the one that starts at byte i: a byte of 0x80 or above starts
// a two-byte character, so a trail byte ("\\", "|", "@" among them) is never taken for a character.
inline std::size_t next_gbk_character(std::string_view gbk, std::size_t i)
{
    return static_cast<unsigned char>(gbk[i]) >= 0x80 ? i + 2 : i + 1;
}

// Exact conversion: nullopt when the bytes are not valid GBK.
std::optional<std::string> gbk_to_utf8_exact(std::string_view gbk);
// For display: bytes that are not valid GBK become U+FFFD.
std::string gbk_to_utf8(std::string_view gbk);
// Characters without a GBK form, and bytes that are not valid UTF-8, become "?", as Windows' own
// conversion does with its default character: a byte that starts no character goes with the
// continuation bytes that follow it, up to the length its lead byte announces. Linear in the size
// whatever the bytes are, and the result is never longer than the UTF-8.
Text utf8_to_gbk(std::string_view utf8);
// The same in slices of about slice_bytes (never splitting a character): between_slices runs after
// each slice but the last, so that events can run; when it returns false the conversion stops and
// gives nullopt.
std::optional<Text> utf8_to_gbk_in_slices(std::string_view utf8, const std::function<bool()>& between_slices,
                                          std::size_t slice_bytes = std::size_t{1} << 20);

// The GBK form of each character of the Basic Multilingual Plane as the system's code page 936
// gives it, never by best fit: a single byte as its value, two bytes as lead * 256 + trail, 0 where
// the character has none. Filled once per library by the system's converter.
using GbkForms = std::array<std::uint16_t, 0x10000>;
void fill_gbk_forms(GbkForms& forms);
