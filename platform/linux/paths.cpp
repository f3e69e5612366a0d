/*
 * Converts paths to and from their native form and finds the file of the running program or of a
 * loaded module.
 */
#include "paths.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>

#include "path_elements.h"

std::optional<std::string> to_native_path(const Text& path)
{
    std::optional<PathElements> elements = path_elements(path);
    if (!elements)
        return std::nullopt;
    return joined(*elements, '/');
}

Text displayed_path(const Text& system_path)
{
    return with_separator(system_path, '\\', '/');
}

Text executable_path()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating null, so the text is built from the n bytes it reports.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return from_native_path(std::string(buffer, n));
}

Text module_file_path(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    // Any address inside the module will do: dladdr1 finds the loaded object that contains it.
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
        return {};
    // The main program's link map has no name.
    if (!map->l_name || !map->l_name[0])
        return executable_path();
    return from_native_path(map->l_name);
}

bool set_current_directory(const Text& folder)
{
    // A folder that is empty or has no native form leaves the current directory unchanged.
    std::optional<std::string> native = to_native_path(folder);
    return native && !native->empty() && chdir(native->c_str()) == 0;
}
