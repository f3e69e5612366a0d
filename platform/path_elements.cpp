#include "path_elements.h"

#include <algorithm>

#include "codepage.h"
#include "paths.h"

namespace {

// Checked on the UTF-8 form, where every byte below 0x80 is a character of its own: in GBK, "|" can
// be the second byte of a character (東).
bool valid_windows_name(std::string_view utf8_name)
{
    for (unsigned char c : utf8_name) {
        if (c < 0x20)
            return false;
        switch (c) {
        case '<': case '>': case ':': case '"': case '|': case '?': case '*':
            return false;
        default:
            break;
        }
    }
    return true;
}

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

}  // namespace

std::optional<PathElements> path_elements(const Text& path)
{
    PathElements result;
    result.rooted = !path.empty() && is_separator(path.front());
    result.ends_in_separator = !path.empty() && is_separator(path.back());
    size_t i = 0;
    while (i < path.size()) {
        // A "\" can be the second byte of a GBK character: step over two-byte characters whole.
        size_t end = i;
        while (end < path.size() && !is_separator(path[end]))
            end = next_gbk_character(path, end);
        end = std::min(end, path.size());
        std::string_view name(path.data() + i, end - i);
        if (!name.empty()) {
            std::optional<std::string> utf8 = gbk_to_utf8_exact(name);
            if (!utf8 || !valid_windows_name(*utf8))
                return std::nullopt;
            result.names.push_back(std::move(*utf8));
        }
        i = end + 1;
    }
    return result;
}

std::string joined(const PathElements& elements, char separator)
{
    std::string path = elements.rooted ? std::string(1, separator) : std::string();
    for (size_t i = 0; i < elements.names.size(); ++i) {
        if (i > 0)
            path += separator;
        path += elements.names[i];
    }
    if (elements.ends_in_separator && !elements.names.empty())
        path += separator;
    return path;
}

Text from_native_path(const std::string& native)
{
    Text path = utf8_to_gbk(native);
    for (size_t i = 0; i < path.size(); i = next_gbk_character(path, i)) {
        if (path[i] == '/')
            path[i] = '\\';
    }
    return path;
}

Text folder_of_file(const Text& file, bool keep_separator)
{
    // "\" can be a GBK trail byte: walk by characters.
    size_t last = Text::npos;
    for (size_t i = 0; i < file.size(); i = next_gbk_character(file, i)) {
        if (file[i] == '\\')
            last = i;
    }
    return last == Text::npos ? Text() : file.substr(0, keep_separator ? last + 1 : last);
}
