// The elements of a system path, read and checked the same way on every operating system (this
// file also holds the portable part of paths.h).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "text_types.h"

struct PathElements {
    bool rooted = false;             // the path starts with a separator
    std::vector<std::string> names;  // UTF-8, as stored, in order; doubled separators leave no empty name
    bool ends_in_separator = false;
};

// The names of a system path, read as the file system reads it (path_names.h): "\" and "/" both
// separate, a name's trailing dots and blanks are dropped. nullopt when a name is not a valid
// Windows name or not valid GBK.
std::optional<PathElements> path_elements(const Text& path);
// The elements joined again with the native separator.
std::string joined(const PathElements& elements, char separator);
// Every separator `from` replaced by `to`, reading the path as the file system does.
Text with_separator(Text path, char from, char to);
