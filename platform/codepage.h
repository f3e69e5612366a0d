// Conversion between the system's GBK texts and the UTF-8 of the desktop and the web.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "text_types.h"

// Exact conversion: nullopt when the bytes are not valid GBK.
std::optional<std::string> gbk_to_utf8_exact(std::string_view gbk);
// For display: bytes that are not valid GBK become U+FFFD.
std::string gbk_to_utf8(std::string_view gbk);
// Characters without a GBK form, and bytes that are not valid UTF-8, become "?",
// as Windows' own conversion does with its default character.
Text utf8_to_gbk(std::string_view utf8);
