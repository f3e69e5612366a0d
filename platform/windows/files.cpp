#include "files.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "system_error.h"
#include "wide.h"

namespace {

FileResult failure_of(DWORD error)
{
    const int code = static_cast<int>(error);
    switch (error) {
    case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT:
        return {FileFailure::no_right, code};
    case ERROR_FILENAME_EXCED_RANGE: case ERROR_BUFFER_OVERFLOW:
        return {FileFailure::path_too_long, code};
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL:
        return {FileFailure::disk_full, code};
    case ERROR_PATH_NOT_FOUND: case ERROR_FILE_NOT_FOUND:
        return {FileFailure::not_found, code};
    case ERROR_ALREADY_EXISTS:
        return {FileFailure::already_exists, code};
    case ERROR_INVALID_NAME:
        return {FileFailure::invalid_name, code};
    default:
        return {FileFailure::other, code};
    }
}

const FileResult refused_name{FileFailure::invalid_name, 0};

// No file system of Windows takes a name of more than 255 UTF-16 units; what the system reports for
// one varies (a missing path, an invalid name).
bool holds_name_over_limit(std::wstring_view path)
{
    size_t name_length = 0;
    for (wchar_t c : path) {
        name_length = c == L'\\' ? 0 : name_length + 1;
        if (name_length > 255)
            return true;
    }
    return false;
}

// A path past MAX_PATH that the system calls missing (or fails without a reason) while its folder
// exists is too long for it: a Windows without long paths enabled, a file system with a shorter
// limit, or Wine past its host's.
bool long_path_refused(std::wstring_view path, DWORD error)
{
    if ((error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND && error != ERROR_GEN_FAILURE) ||
        path.size() < MAX_PATH)
        return false;
    const size_t last = path.find_last_of(L'\\');
    if (last == std::wstring_view::npos)
        return false;
    const DWORD folder = GetFileAttributesW(std::wstring(path.substr(0, last)).c_str());
    return folder != INVALID_FILE_ATTRIBUTES && (folder & FILE_ATTRIBUTE_DIRECTORY);
}

FileResult failure_at(std::wstring_view path, DWORD error)
{
    return holds_name_over_limit(path) || long_path_refused(path, error)
               ? FileResult{FileFailure::path_too_long, static_cast<int>(error)}
               : failure_of(error);
}

// Writes all bytes; the error of the failure, or ERROR_SUCCESS.
DWORD write_all(HANDLE file, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data + done, chunk, &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        done += written;
    }
    return ERROR_SUCCESS;
}

}  // namespace

FileResult create_folder(const Text& path)
{
    std::optional<std::wstring> wide = wide_path(path);
    if (!wide)
        return refused_name;
    return CreateDirectoryW(wide->c_str(), nullptr) ? FileResult{} : failure_at(*wide, GetLastError());
}

bool path_exists(const Text& path)
{
    std::optional<std::wstring> wide = wide_path(path);
    return wide && GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

FileWriter::~FileWriter()
{
    if (is_open())
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

FileResult FileWriter::open(const Text& path)
{
    close();
    std::optional<std::wstring> wide = wide_path(path);
    if (!wide)
        return refused_name;
    HANDLE file = CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return failure_at(*wide, GetLastError());
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return {};
}

FileResult FileWriter::write(const char* data, std::size_t size)
{
    const DWORD error = is_open() ? write_all(reinterpret_cast<HANDLE>(handle_), data, size) : ERROR_INVALID_HANDLE;
    return error == ERROR_SUCCESS ? FileResult{} : failure_of(error);
}

FileResult FileWriter::close()
{
    if (!is_open())
        return {};
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    handle_ = closed;
    return CloseHandle(file) ? FileResult{} : failure_of(GetLastError());
}

FileResult replace_file(const Text& from, const Text& to)
{
    std::optional<std::wstring> wide_from = wide_path(from);
    std::optional<std::wstring> wide_to = wide_path(to);
    if (!wide_from || !wide_to)
        return refused_name;
    return MoveFileExW(wide_from->c_str(), wide_to->c_str(), MOVEFILE_REPLACE_EXISTING)
               ? FileResult{}
               : failure_at(*wide_to, GetLastError());
}

void remove_file(const Text& path)
{
    if (std::optional<std::wstring> wide = wide_path(path))
        DeleteFileW(wide->c_str());
}

Text system_error_words(int system_code)
{
    wchar_t* words = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(system_code), 0,
                                        reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    std::wstring_view text(words, length);
    // The system ends its words with a line break.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.remove_suffix(1);
    Text result = text.empty() ? std::to_string(system_code) : from_wide(gbk_code_page, text, "?");
    LocalFree(words);
    return result;
}
