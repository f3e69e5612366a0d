/*
 * Appends to a file that others may be writing too, forces a folder tree to the disk, and answers
 * two questions about folders. Each path passes through wide_path first; where that gives nothing,
 * the writing calls return refused_name and the two queries answer no folder or no names. A failed
 * system call comes back as its Win32 error code inside a FileResult, and a default FileResult
 * means success. An AppendFile must be opened before append, and keeps its handle until it is
 * destroyed.
 */
#include "cli_files.h"

#include <windows.h>

#include "wide.h"
#include "write_all.h"

namespace {

const FileResult refused_name{FileFailure::invalid_name, 0};

FileResult failure(DWORD error)
{
    return {FileFailure::other, static_cast<int>(error)};
}

const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folder's files and folders; the error of the first failure. Windows keeps a folder's own
// entries in the file system's log, which is written in order: they are on the disk before any
// later change, the record of the run among them.
DWORD flush_tree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD error = ERROR_SUCCESS;
    do {
        const std::wstring name = found.cFileName;
        // Following a link or junction could leave the tree or run in a circle, and "." or ".."
        // would recurse without end.
        if (name == L"." || name == L".." || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        const std::wstring path = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The continue goes to the loop's condition, so a failure in the subfolder ends this
            // walk as well, and the search handle is still closed.
            error = flush_tree(path);
            continue;
        }
        // Flushing a file takes write access; sharing everything lets others keep it open. A scanner
        // that opened a new file without sharing it lets it go within moments.
        HANDLE file = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 5 && file == INVALID_HANDLE_VALUE; ++attempt) {
            file = CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
            error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
            // Success leaves here too. Only the two errors that may pass are tried again, five
            // times with 100 ms after each, so a file that stays locked costs about half a second.
            if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
                break;
            Sleep(100);
        }
        if (file == INVALID_HANDLE_VALUE)
            continue;
        if (!FlushFileBuffers(file))
            error = GetLastError();
        CloseHandle(file);
    } while (error == ERROR_SUCCESS && FindNextFileW(search, &found));
    FindClose(search);
    return error;
}

}  // namespace

AppendFile::~AppendFile()
{
    if (is_open())
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

FileResult AppendFile::open(const Text& path, std::string_view first_line)
{
    std::optional<std::wstring> wide = wide_path(path);
    if (!wide)
        return refused_name;
    // Append access alone: every write lands at the end of the file, whoever else writes there.
    HANDLE file = CreateFileW(wide->c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return failure(GetLastError());
    // Stored before the checks below, so that the destructor closes the file even when one of them
    // fails.
    handle_ = reinterpret_cast<std::intptr_t>(file);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return failure(GetLastError());
    char last = '\n';
    if (size.QuadPart > 0) {
        // The OVERLAPPED carries the read position as two 32-bit halves: in a file of 0x100000005
        // bytes the last byte is at 0x100000004, so Offset is 4 and OffsetHigh is 1.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(size.QuadPart - 1);
        at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
        DWORD read = 0;
        if (!ReadFile(file, &last, 1, &read, &at) || read != 1)
            return failure(GetLastError());
    }
    // An empty file gets first_line. One that ends without a newline, as after a write that broke
    // off, gets one, so that the next append starts on a line of its own.
    return append(size.QuadPart == 0 ? first_line : last != '\n' ? "\n" : "");
}

FileResult AppendFile::append(std::string_view bytes)
{
    const DWORD error =
        is_open() ? write_all(reinterpret_cast<HANDLE>(handle_), bytes.data(), bytes.size()) : static_cast<DWORD>(ERROR_INVALID_HANDLE);
    return error == ERROR_SUCCESS ? FileResult{} : failure(error);
}

FileResult flush_to_disk(const Text& folder)
{
    std::optional<std::wstring> wide = wide_path(folder);
    if (!wide)
        return refused_name;
    const DWORD error = flush_tree(*wide);
    return error == ERROR_SUCCESS ? FileResult{} : failure(error);
}

bool is_folder(const Text& path)
{
    std::optional<std::wstring> wide = wide_path(path);
    const DWORD attributes = wide ? GetFileAttributesW(wide->c_str()) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An empty result means either no subfolders or a folder that could not be searched; is_folder
// tells the two apart for a path that does not exist.
TextArray folder_names(const Text& folder)
{
    TextArray names;
    std::optional<std::wstring> wide = wide_path(folder);
    WIN32_FIND_DATAW found;
    HANDLE search = wide ? FindFirstFileExW((*wide + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                            nullptr, 0)
                         : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L".." && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(system_path_of(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}
