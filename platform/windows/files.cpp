#include "files.h"

#include <windows.h>

#include "wide.h"

bool create_folder(const Text& path)
{
    std::optional<std::wstring> wide = wide_path(path);
    return wide && CreateDirectoryW(wide->c_str(), nullptr);
}

bool path_exists(const Text& path)
{
    std::optional<std::wstring> wide = wide_path(path);
    return wide && GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool write_file(const Text& path, const Bytes& bytes)
{
    std::optional<std::wstring> wide = wide_path(path);
    if (!wide)
        return false;
    HANDLE file = CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            break;
        done += written;
    }
    const bool closed = CloseHandle(file);
    return closed && done == bytes.size();
}
