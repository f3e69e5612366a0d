#include "library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "paths.h"

LibraryHandle load_library(const Text& path)
{
    std::optional<std::string> native = to_native_path(path);
    if (!native || native->empty())
        return nullptr;
    return dlopen(native->c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* library_export(LibraryHandle library, const Text& name)
{
    return library ? dlsym(library, name.c_str()) : nullptr;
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
