/*
 * Cuts a GBK system path into checked UTF-8 names and puts names together again, and holds the
 * small conversions between system and native paths. In path_elements a piece runs from one
 * separator to the next, is trimmed by stored_name, tested by is_valid_name and then converted;
 * one bad piece fails the whole path. The scans for a separator step with next_path_character,
 * because a "\" byte can be the second half of a character. No state is kept between calls.
 */
#include "path_elements.h"

#include "codepage.h"
#include "path_names.h"
#include "paths.h"

namespace {

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

}  // namespace

std::optional<PathElements> path_elements(const Text& path)
{
    PathElements result;
    result.rooted = !path.empty() && is_separator(path.front());
    size_t i = 0;
    while (i < path.size()) {
        // Names end where the file system sees a separator: a "\" can be a trail byte.
        size_t end = i;
        while (end < path.size() && !is_separator(path[end]))
            end = next_path_character(path, end);
        const std::string_view element(path.data() + i, end - i);
        // A doubled separator gives an empty piece, which is skipped. A piece such as "..." is not
        // empty here but is after stored_name, so it fails the path. "." and ".." come through as
        // names and are not resolved.
        if (!element.empty()) {
            const std::string_view name = stored_name(element);
            if (!is_valid_name(name))
                return std::nullopt;
            std::optional<std::string> utf8 = gbk_to_utf8_exact(name);
            if (!utf8)
                return std::nullopt;
            result.names.push_back(std::move(*utf8));
        }
        // Set anew in each round, so the last piece decides: for "a\" end is 1 and the size 2,
        // which gives true; for "a" it is 2 against 1.
        result.ends_in_separator = end + 1 == path.size();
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
    // A path of one separator has no names and is both rooted and ended by it; without the second
    // test it would come out doubled.
    if (elements.ends_in_separator && !elements.names.empty())
        path += separator;
    return path;
}

Text with_separator(Text path, char from, char to)
{
    // The step is taken after the replacement, so `to` must not be a lead byte, or the next
    // character would be skipped.
    for (size_t i = 0; i < path.size(); i = next_path_character(path, i)) {
        if (path[i] == from)
            path[i] = to;
    }
    return path;
}

Text from_native_path(const std::string& native)
{
    return with_separator(utf8_to_gbk(native), '/', '\\');
}

Text folder_of_file(const Text& file, bool keep_separator)
{
    // "\" can be a trail byte: walk by characters as the file system reads them.
    size_t last = Text::npos;
    for (size_t i = 0; i < file.size(); i = next_path_character(file, i)) {
        if (file[i] == '\\')
            last = i;
    }
    // "a\b.txt" gives "a\" with the separator and "a" without it.
    return last == Text::npos ? Text() : file.substr(0, keep_separator ? last + 1 : last);
}
