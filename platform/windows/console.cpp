#include "console.h"

#include <windows.h>
#include <shellapi.h>
#include <conio.h>

#include <atomic>
#include <cstdio>

#include "wide.h"

namespace {

// Set up before every other start-up routine (among them the one that changes the directory).
std::wstring& start_directory()
{
    static std::wstring directory;
    return directory;
}

__attribute__((constructor(101))) void remember_start_directory()
{
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring directory(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, directory.data());
    if (length > 0 && length < size) {
        directory.resize(length);
        start_directory() = directory;
    }
}

std::atomic<bool> interrupt_seen{false};
// Set once the interrupted work is done; made by watch_interrupt.
HANDLE work_done = nullptr;

// Runs on a thread of its own. Past Ctrl+C and Ctrl+Break the process ends as soon as this returns
// (within 5 s of a closed console in any case), so it waits for the work to be ended first.
BOOL WINAPI note_interrupt(DWORD event)
{
    interrupt_seen = true;
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        WaitForSingleObject(work_done, 4500);
    return TRUE;
}

std::optional<FileIdentity> identity_of(HANDLE handle, std::wstring missing_name = {})
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    // Names are compared as NTFS compares them: without regard to case.
    CharUpperBuffW(missing_name.data(), static_cast<DWORD>(missing_name.size()));
    return FileIdentity{info.dwVolumeSerialNumber,
                        static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow,
                        from_wide(CP_UTF8, missing_name)};
}

// The identity of an existing file or folder.
std::optional<FileIdentity> identity_at(const std::wstring& path, std::wstring missing_name = {})
{
    // Without access rights, and with backup semantics so that a folder opens too.
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<FileIdentity> identity = identity_of(handle, std::move(missing_name));
    CloseHandle(handle);
    return identity;
}

HANDLE handle_of(Stream stream)
{
    return GetStdHandle(stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

std::wstring wide_of(std::string_view utf8)
{
    return to_wide_exact(CP_UTF8, utf8).value_or(std::wstring());
}

bool is_slash(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The file at a native path, opened as the mode says; null when it cannot be.
FILE* open_native(const std::string& path, const wchar_t* mode)
{
    const std::optional<std::wstring> wide = to_wide_exact(CP_UTF8, path);
    return wide ? _wfopen(wide->c_str(), mode) : nullptr;
}

}  // namespace

std::vector<std::string> command_line_arguments(int, char**)
{
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(from_wide(CP_UTF8, wide[i]));
    LocalFree(wide);
    return arguments;
}

std::string argument_path(const std::string& path)
{
    const std::wstring wide = wide_of(path);
    const std::wstring& start = start_directory();
    std::wstring full;
    if (wide.size() >= 2 && wide[1] == L':')  // "C:\x" (or the rarely meant "C:x")
        full = wide;
    else if (wide.size() >= 2 && is_slash(wide[0]) && is_slash(wide[1]))  // "\\server\share"
        full = wide;
    else if (!wide.empty() && is_slash(wide[0]))  // "\x": on the start directory's drive
        full = start.substr(0, 2) + wide;
    else
        full = start + L"\\" + wide;
    // "." and ".." resolved, "/" turned into "\".
    const DWORD size = GetFullPathNameW(full.c_str(), 0, nullptr, nullptr);
    std::wstring normal(size, L'\0');
    const DWORD length = GetFullPathNameW(full.c_str(), size, normal.data(), nullptr);
    if (length > 0 && length < size) {
        normal.resize(length);
        full = normal;
    }
    return from_wide(CP_UTF8, full);
}

bool NativeInput::open(const std::string& path)
{
    file_ = path == "-" ? stdin : open_native(path, L"rb");
    return file_ != nullptr;
}

std::optional<FileIdentity> file_identity(const std::string& native_path)
{
    if (native_path == "-")
        return identity_of(GetStdHandle(STD_INPUT_HANDLE));
    const std::wstring path = wide_of(native_path);
    if (std::optional<FileIdentity> identity = identity_at(path))
        return identity;
    const std::size_t last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos)
        return std::nullopt;
    // "C:\x": the folder is the drive's root, "C:\".
    const std::wstring folder = path.substr(0, last == 2 && path[1] == L':' ? last + 1 : last);
    return identity_at(folder, path.substr(last + 1));
}

bool stream_is_terminal(Stream stream)
{
    DWORD mode;
    return GetConsoleMode(handle_of(stream), &mode) != 0;
}

void write_stream(Stream stream, std::string_view utf8)
{
    const HANDLE handle = handle_of(stream);
    DWORD done;
    if (stream_is_terminal(stream)) {
        const std::wstring wide = wide_of(utf8);
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
        return;
    }
    while (!utf8.empty()) {
        if (!WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &done, nullptr) || done == 0)
            return;
        utf8.remove_prefix(done);
    }
}

int terminal_columns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    // The buffer may be wider than the window: a line longer than the window runs off screen.
    if (GetConsoleScreenBufferInfo(handle_of(Stream::out), &info) && info.srWindow.Right >= info.srWindow.Left)
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

void clear_terminal_line()
{
    const HANDLE handle = handle_of(Stream::out);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(handle, &info))
        return;
    const COORD start{0, info.dwCursorPosition.Y};
    DWORD done;
    FillConsoleOutputCharacterW(handle, L' ', static_cast<DWORD>(info.dwSize.X), start, &done);
    SetConsoleCursorPosition(handle, start);
}

void watch_interrupt()
{
    work_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(note_interrupt, TRUE);
}

bool interrupted()
{
    return interrupt_seen;
}

int interrupted_status()
{
    return 130;
}

void interrupted_work_done()
{
    if (work_done)
        SetEvent(work_done);
}

bool console_is_own()
{
    // A console without a window (a program started with CREATE_NO_WINDOW) shows nothing to wait for.
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1 && GetConsoleWindow() != nullptr;
}

void wait_for_key()
{
    _getwch();
}
