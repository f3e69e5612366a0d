#include "files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "system_error.h"
#include "temporary_names.h"
#include "wide.h"
#include "write_all.h"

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
// What is asked of a HeldFolder that holds nothing: never a path relative to the current directory.
const FileResult not_held{FileFailure::other, ERROR_INVALID_HANDLE};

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

// The wide form of a name inside a held folder, for the file functions; nullopt when the naming
// rules refuse it.
std::optional<std::wstring> wide_path_inside(const Text& folder, const Text& name)
{
    return native_name(name) ? wide_path(path_inside(folder, name)) : std::nullopt;
}

// True when the reparse point open as the handle leads elsewhere (a symbolic link, a junction):
// its tag names a surrogate. Other reparse points are the folder itself, such as a OneDrive folder
// whose files stay in the cloud until they are opened.
bool is_link(HANDLE reparse_point)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return !GetFileInformationByHandleEx(reparse_point, FileAttributeTagInfo, &tag, sizeof tag) ||
           IsReparseTagNameSurrogate(tag.ReparseTag);
}

// A folder's handle of the path that nobody can rename or remove while it is open (no
// FILE_SHARE_DELETE; FILE_TRAVERSE, which is FILE_EXECUTE, makes the handle take part in the
// sharing check, as attributes alone would not), or the failure. Where the path ends in a symbolic link or a junction, with
// follow false, the handle is the link's own and the folder is refused (is_link); what is not a
// folder is refused too.
FileResult open_checked_folder(std::wstring path, bool follow, HANDLE& folder)
{
    // A trailing separator behind a file's name makes the name invalid, not missing.
    const bool root = path.size() <= 3 || path.ends_with(L":\\");
    if (path.ends_with(L'\\') && !root)
        path.pop_back();
    folder = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                         nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return failure_at(path, GetLastError());
    BY_HANDLE_FILE_INFORMATION information;
    FileResult result;
    if (!GetFileInformationByHandle(folder, &information))
        result = failure_of(GetLastError());
    else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !follow && is_link(folder))
        result = {FileFailure::is_link, 0};
    else if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        result = {FileFailure::not_found, ERROR_DIRECTORY};
    if (!result) {
        CloseHandle(folder);
        folder = INVALID_HANDLE_VALUE;
    }
    return result;
}

// Why placing a file under a name failed. Windows says "access denied" both for a file that another
// program holds open (a scanner, the indexer, a thumbnail) and for one that may not be replaced.
FileResult rename_failure(const std::wstring& target, DWORD error)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return {FileFailure::in_use, static_cast<int>(error)};
    if (error == ERROR_ACCESS_DENIED) {
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)))
            return {FileFailure::in_use, static_cast<int>(error)};
    }
    return failure_at(target, error);
}

}  // namespace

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

// Windows limits no file's size per process.
void survive_file_size_limit() {}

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

HeldFolder::~HeldFolder()
{
    if (is_open())
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

FileResult HeldFolder::open(const Text& path)
{
    *this = HeldFolder();
    std::optional<std::wstring> wide = path.empty() ? std::optional<std::wstring>(L".") : wide_path(path);
    if (!wide)
        return refused_name;
    HANDLE folder;
    if (FileResult opened = open_checked_folder(*wide, true, folder); !opened)
        return opened;
    path_ = path;
    handle_ = reinterpret_cast<std::intptr_t>(folder);
    return {};
}

HeldFolder HeldFolder::held_again() const
{
    HeldFolder again;
    HANDLE copy = nullptr;
    if (is_open() && DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(handle_), GetCurrentProcess(), &copy,
                                     0, FALSE, DUPLICATE_SAME_ACCESS)) {
        again.path_ = path_;
        again.handle_ = reinterpret_cast<std::intptr_t>(copy);
    }
    return again;
}

// The held folder cannot be renamed or removed, nor can any folder above it while it is open, so
// its path names it.
FileResult HeldFolder::make_folder(const Text& name) const
{
    if (!is_open())
        return not_held;
    std::optional<std::wstring> wide = wide_path_inside(path_, name);
    if (!wide)
        return refused_name;
    return CreateDirectoryW(wide->c_str(), nullptr) ? FileResult{} : failure_at(*wide, GetLastError());
}

FileResult HeldFolder::open_folder(const Text& name, HeldFolder& folder) const
{
    folder = HeldFolder();
    if (!is_open())
        return not_held;
    std::optional<std::wstring> wide = wide_path_inside(path_, name);
    if (!wide)
        return refused_name;
    HANDLE opened;
    if (FileResult checked = open_checked_folder(*wide, false, opened); !checked)
        return checked;
    folder.path_ = path_inside(path_, name);
    folder.handle_ = reinterpret_cast<std::intptr_t>(opened);
    return {};
}

FileResult TemporaryFile::create(const HeldFolder& folder)
{
    discard();
    if (!folder.is_open())
        return not_held;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = new_temporary_name(GetCurrentProcessId());
        std::optional<std::wstring> wide = wide_path_inside(folder.path(), name);
        if (!wide)
            return refused_name;
        // DELETE, to be renamed and removed through this handle; no FILE_SHARE_DELETE, so that no
        // cleaner can remove it while it is open.
        HANDLE file = CreateFileW(wide->c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS))
            continue;
        if (file == INVALID_HANDLE_VALUE)
            return failure_at(*wide, GetLastError());
        folder_ = &folder;
        name_ = name;
        path_ = path_inside(folder.path(), name);
        handle_ = reinterpret_cast<std::intptr_t>(file);
        return {};
    }
    return {FileFailure::already_exists, ERROR_FILE_EXISTS};
}

FileResult TemporaryFile::write(const char* data, std::size_t size)
{
    const DWORD error = is_open() ? write_all(reinterpret_cast<HANDLE>(handle_), data, size) : ERROR_INVALID_HANDLE;
    return error == ERROR_SUCCESS ? FileResult{} : failure_of(error);
}

// Renamed through its own handle, so that nothing can take the file between its last write and its
// new name. The new name is a full path, which Windows documents for every version (a name relative
// to a folder's handle is newer, and Wine takes none); it leads through the held folder, which
// nobody can rename or replace by a link while it is held.
FileResult TemporaryFile::rename_into(const HeldFolder& into, const Text& name)
{
    const std::optional<std::wstring> target = wide_path_inside(into.path(), name);
    if (!target)
        return refused_name;
    const std::size_t name_bytes = target->size() * sizeof(wchar_t);
    // Room for the name and its terminating NUL behind the structure.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(rename->FileName, target->data(), name_bytes);
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    if (!SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())))
        return rename_failure(*target, GetLastError());
    handle_ = closed;
    return CloseHandle(file) ? FileResult{} : failure_of(GetLastError());
}

bool TemporaryFile::discard()
{
    if (!is_open())
        return true;
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    handle_ = closed;
    // Removed by its handle when it is closed.
    FILE_DISPOSITION_INFO remove{TRUE};
    const bool removed = SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
    // What cannot be removed at least holds nothing.
    if (!removed) {
        LARGE_INTEGER start{};
        if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
            SetEndOfFile(file);
    }
    CloseHandle(file);
    return removed;
}

int remove_abandoned_temporaries(const Text& folder)
{
    // The pattern's "*" is no name the naming rules take: it goes into the wide path of a plain name.
    std::optional<std::wstring> pattern = wide_path(path_inside(folder.empty() ? Text(".") : folder, "~vorlix-.part"));
    if (!pattern)
        return 0;
    pattern->insert(pattern->size() - 5, L"*");
    const std::wstring folder_part = pattern->substr(0, pattern->find_last_of(L'\\') + 1);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int removed = 0;
    do {
        // Never a folder or a link (a reparse point whose tag, in dwReserved0, names a surrogate); a
        // file that its writer holds open cannot be deleted.
        const bool link =
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(found.dwReserved0);
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link &&
            is_temporary_name(from_wide(CP_UTF8, found.cFileName)) &&
            DeleteFileW((folder_part + found.cFileName).c_str()))
            ++removed;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return removed;
}
