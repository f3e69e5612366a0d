#include "paths.h"

#include <windows.h>

#include <cctype>

#include "codepage.h"
#include "path_elements.h"
#include "wide.h"

namespace {

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

// The full path of a module as Windows holds it; empty when it cannot be had.
std::wstring module_path(HMODULE module)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::optional<std::string> to_native_path(const Text& path)
{
    // A drive ("C:") or a network share's leading "\\" comes first; the names follow.
    std::string native;
    size_t names_start = 0;
    const bool drive_letter = path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
    if (drive_letter) {
        native = path.substr(0, 2);
        names_start = 2;
    } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        native = "\\";
    }
    std::optional<PathElements> elements = path_elements(path.substr(names_start));
    if (!elements)
        return std::nullopt;
    return native + joined(*elements, '\\');
}

Text displayed_path(const Text& system_path)
{
    return system_path;
}

std::optional<std::wstring> wide_path(const Text& path)
{
    std::optional<std::string> native = to_native_path(path);
    if (!native || native->empty())
        return std::nullopt;
    return to_wide_exact(CP_UTF8, *native);
}

Text system_path_of(std::wstring_view wide)
{
    return from_native_path(from_wide(CP_UTF8, wide));
}

Text executable_path()
{
    return system_path_of(module_path(nullptr));
}

Text module_file_path(const void* address)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return {};
    return system_path_of(module_path(module));
}

bool set_current_directory(const Text& folder)
{
    std::optional<std::wstring> wide = wide_path(folder);
    return wide && SetCurrentDirectoryW(wide->c_str());
}
