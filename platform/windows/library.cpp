#include "library.h"

#include <windows.h>

#include <cstdio>

#include "wide.h"

LibraryHandle load_library(const Text& path)
{
    std::optional<std::wstring> wide = wide_path(path);
    if (!wide)
        return nullptr;
    // A relative path names a file below the current directory (LoadLibrary would search the
    // program's and the system's folders for it), and the loaded library must know its own full path.
    DWORD length = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return nullptr;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(wide->c_str(), length, full.data(), nullptr);
    full.resize(length);
    // No system error box for a file that is not a library.
    DWORD previous_mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
    // The library's own imports are Windows' own DLLs: from the system folder.
    HMODULE module = LoadLibraryExW(full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetThreadErrorMode(previous_mode, nullptr);
    return module;
}

void* library_export(LibraryHandle library, const Text& name)
{
    if (!library)
        return nullptr;
    // The export table holds the names' GBK bytes, which GetProcAddress compares as they are.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name.c_str()));
}

void release_library(LibraryHandle library)
{
    if (library)
        FreeLibrary(static_cast<HMODULE>(library));
}

void end_process(int exit_code)
{
    // No static destructors, exit handlers or library detach routines: the process may be deep
    // inside a window handler.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
    ExitProcess(static_cast<UINT>(exit_code));  // not reached: TerminateProcess ends the caller too
}
