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
    std::optional<std::wstring> wide = to_wide_exact(CP_UTF8, *native);
    // A full path of MAX_PATH or more (less the room CreateDirectory keeps for an 8.3 name) only in
    // its \\?\ form, which the file functions take up to 32767 units. Its elements are plain names
    // already (no "." or ".."), as that form wants.
    constexpr size_t shortest_long_path = MAX_PATH - 12;
    if (wide && wide->size() >= shortest_long_path) {
        if (wide->size() > 2 && (*wide)[1] == L':' && (*wide)[2] == L'\\')
            wide->insert(0, L"\\\\?\\");
        else if (wide->starts_with(L"\\\\"))
            wide->replace(0, 2, L"\\\\?\\UNC\\");
    }
    return wide;
}

Text system_path_of(std::wstring_view wide)
{
    if (wide.starts_with(L"\\\\?\\UNC\\"))
        // Appended, not "\\" + ...: GCC 12 reports a false overlap in that form's insert at -O2.
        return Text("\\").append(system_path_of(wide.substr(7)));
    if (wide.starts_with(L"\\\\?\\"))
        wide.remove_prefix(4);
    return from_native_path(from_wide(CP_UTF8, wide));
}

std::optional<Text> exact_system_path_of(const std::wstring& wide)
{
    const auto names_exactly = [](const std::wstring& path) -> std::optional<Text> {
        Text system = system_path_of(path);
        std::optional<std::wstring> back = wide_path(system);
        if (back && *back == path)
            return system;
        return std::nullopt;
    };
    if (std::optional<Text> own = names_exactly(wide))
        return own;
    // A name outside GBK (Korean, Spanish, ...) may have a short form of plain letters.
    DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (length == 0)
        return std::nullopt;
    std::wstring short_form(length, L'\0');
    length = GetShortPathNameW(wide.c_str(), short_form.data(), length);
    short_form.resize(length);
    return length == 0 ? std::nullopt : names_exactly(short_form);
}

// The system path of a module's file, exactly (see exact_system_path_of) where it can be had.
Text module_system_path(const std::wstring& wide)
{
    return exact_system_path_of(wide).value_or(system_path_of(wide));
}

Text executable_path()
{
    return module_system_path(module_path(nullptr));
}

Text module_file_path(const void* address)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return {};
    return module_system_path(module_path(module));
}

bool set_current_directory(const Text& folder)
{
    std::optional<std::wstring> wide = wide_path(folder);
    return wide && SetCurrentDirectoryW(wide->c_str());
}
