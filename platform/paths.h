// System paths (GBK, "\" separators, Windows naming rules) and their native form.
#pragma once
#include <optional>
#include <string>

#include "text_types.h"

// The native path for a system path, read as the file system reads it (path_names.h): "\" and "/"
// both separate, doubled separators act as one, a name's trailing dots and blanks are dropped, names
// become UTF-8. nullopt when an element is not a valid Windows name (it holds < > : " | ? * or a
// control character, is a reserved device, is nothing but dots and blanks, or is not valid GBK): such
// a path can be neither created nor written.
std::optional<std::string> to_native_path(const Text& path);
// The system path for a native one: UTF-8 names to GBK, "/" to "\".
Text from_native_path(const std::string& native);
// A system path as the user sees and types it (still GBK): on Linux with "/" separators.
Text displayed_path(const Text& system_path);

// The folder part of a file's path: up to its last "\", with or without that "\"; empty when it has
// none.
Text folder_of_file(const Text& file, bool keep_separator);

// Full path of the running executable, as a system path.
Text executable_path();
// Full path of the file (executable or shared library) that holds `address`, as a system path.
Text module_file_path(const void* address);
bool set_current_directory(const Text& folder);
