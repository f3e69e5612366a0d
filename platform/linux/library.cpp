#include "library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "paths.h"

LibraryHandle load_library(const Text& path)
{
    std::optional<std::string> native = to_native_path(path);
    if (!native || native->empty())
        return nullptr;
    // A relative path names a file below the current directory (dlopen would search the system's
    // library folders for a bare name), and the loaded library must know its own full path.
    if (native->front() != '/') {
        char current[PATH_MAX];
        if (!getcwd(current, sizeof current))
            return nullptr;
        *native = std::string(current) + "/" + *native;
    }
    return dlopen(native->c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* library_export(LibraryHandle library, const Text& name)
{
    if (!library)
        return nullptr;
    void* address = dlsym(library, name.c_str());
    // dlsym also finds the symbols of the libraries this one depends on; an export is its own.
    link_map* own = nullptr;
    link_map* holder = nullptr;
    Dl_info info{};
    if (!address || dlinfo(library, RTLD_DI_LINKMAP, &own) != 0 ||
        !dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) || holder != own)
        return nullptr;
    return address;
}

void release_library(LibraryHandle library)
{
    if (library)
        dlclose(library);
}

void end_process(int exit_code)
{
    // No static destructors or exit handlers: the process may be deep inside a window handler.
    std::fflush(nullptr);
    _exit(exit_code);
}
