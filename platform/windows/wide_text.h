// The system's GBK texts toward Windows' wide (UTF-16) functions, converted with code page 936
// explicitly, so captions, paths and messages are right whatever the system code page is.
#pragma once
#include <optional>
#include <string>

#include "text_types.h"

std::wstring wide_text(const Text& gbk);
// Characters without a GBK form become "?", as the system's own conversion does.
Text gbk_text(const std::wstring& wide);
// nullopt when a character has no GBK form.
std::optional<Text> gbk_text_exact(const std::wstring& wide);
