#include "paths.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>

#include "codepage.h"
#include "path_names.h"

namespace {

// Every separator `from` replaced by `to`, reading the text as the file system does: "\" can be
// the second byte of a GBK character.
Text with_separator(Text path, char from, char to)
{
    for (size_t i = 0; i < path.size(); i = next_path_character(path, i)) {
        if (path[i] == from)
            path[i] = to;
    }
    return path;
}

}  // namespace

std::optional<std::string> to_native_path(const Text& path)
{
    const bool rooted = !path.empty() && (path[0] == '\\' || path[0] == '/');
    std::string native(rooted ? 1 : 0, '/');
    bool trailing_separator = false;  // the last character: a "\" can be a trail byte
    size_t i = 0;
    while (i < path.size()) {
        // Elements end where the file system sees a separator: a "\" can be a trail byte.
        size_t end = i;
        while (end < path.size() && path[end] != '\\' && path[end] != '/')
            end = next_path_character(path, end);
        std::string_view element(path.data() + i, end - i);
        if (!element.empty()) {
            const std::string_view name = stored_name(element);
            if (!is_valid_name(name))
                return std::nullopt;
            std::optional<std::string> utf8 = gbk_to_utf8_exact(name);
            if (!utf8)
                return std::nullopt;
            if (!native.empty() && native.back() != '/')
                native += '/';
            native += *utf8;
        }
        trailing_separator = end + 1 == path.size();
        i = end + 1;
    }
    if (trailing_separator && native.back() != '/')
        native += '/';
    return native;
}

Text from_native_path(const std::string& native)
{
    return with_separator(utf8_to_gbk(native), '/', '\\');
}

Text displayed_path(const Text& system_path)
{
    return with_separator(system_path, '\\', '/');
}

Text folder_of_file(const Text& file, bool keep_separator)
{
    // "\" can be a trail byte: walk by characters as the file system reads them.
    size_t last = Text::npos;
    for (size_t i = 0; i < file.size(); i = next_path_character(file, i)) {
        if (file[i] == '\\')
            last = i;
    }
    return last == Text::npos ? Text() : file.substr(0, keep_separator ? last + 1 : last);
}

Text executable_path()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return from_native_path(std::string(buffer, n));
}

Text module_file_path(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
        return {};
    // The main program's link map has no name.
    if (!map->l_name || !map->l_name[0])
        return executable_path();
    return from_native_path(map->l_name);
}

bool set_current_directory(const Text& folder)
{
    std::optional<std::string> native = to_native_path(folder);
    return native && !native->empty() && chdir(native->c_str()) == 0;
}
