// Conversions between the system's texts and the UTF-16 of Windows' wide (W) functions. The code
// page is always 936 (never the system's own), so texts are right on a Windows of any code page.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "text_types.h"

constexpr unsigned gbk_code_page = 936;

// nullopt when the bytes are not valid in the code page (or not valid UTF-8).
std::optional<std::wstring> to_wide_exact(unsigned code_page, std::string_view bytes);
// Characters without a form in the code page become `default_char` (the code page's own choice
// when null), never a look-alike.
std::string from_wide(unsigned code_page, std::wstring_view wide, const char* default_char = nullptr);

// A system text as Windows shows it; bytes that are not valid GBK show as U+FFFD.
std::wstring wide_for_display(const Text& text);

// The wide form of a system path for the file functions; nullopt when it can be neither created nor
// written (see to_native_path).
std::optional<std::wstring> wide_path(const Text& path);
// The system path of a wide path Windows gave; a name without a GBK form becomes "?".
Text system_path_of(std::wstring_view wide);
// The system path of an existing file or folder that names exactly it: its own path, else its short
// (8.3) form; nullopt when neither converts exactly.
std::optional<Text> exact_system_path_of(const std::wstring& wide);
