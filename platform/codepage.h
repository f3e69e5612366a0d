// Conversion between the system's GBK texts and the UTF-8 of the desktop and the web.
#pragma once
#include <cstddef>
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
// Characters without a GBK form, and bytes that are not valid UTF-8, become "?",
// as Windows' own conversion does with its default character.
Text utf8_to_gbk(std::string_view utf8);
