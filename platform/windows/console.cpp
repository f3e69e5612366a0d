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

BOOL WINAPI note_interrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    interrupt_seen = true;
    return TRUE;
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

std::optional<std::string> read_native_file(const std::string& path)
{
    FILE* file = path == "-" ? stdin : open_native(path, L"rb");
    if (!file)
        return std::nullopt;
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    if (file != stdin)
        std::fclose(file);
    if (failed)
        return std::nullopt;
    return bytes;
}

bool write_native_file(const std::string& path, std::string_view bytes)
{
    FILE* file = open_native(path, L"wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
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
    if (GetConsoleScreenBufferInfo(handle_of(Stream::out), &info) && info.dwSize.X > 0)
        return info.dwSize.X;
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
    SetConsoleCtrlHandler(note_interrupt, TRUE);
}

bool interrupted()
{
    return interrupt_seen;
}

bool console_is_own()
{
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void wait_for_key()
{
    _getwch();
}
