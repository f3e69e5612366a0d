// Linked as an object into every deliverable: where Windows looks for its own DLLs.
#include <windows.h>

namespace {

// Windows' own DLLs come from the system folder only, never from the program's folder or the
// current directory, where a look-alike may have been dropped: for the libraries loaded at run
// time (the default directories, set before anything else runs) ...
__attribute__((constructor)) void load_system_libraries_from_system_folder()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

// ... and for the static imports of every deliverable, which the loader resolves before any code
// runs: the load configuration's dependent-load flags (the field after CSDVersion), read by
// Windows 10 1607 and later. set_load_config.py points the image's load configuration entry at this
// symbol after the link.
extern "C" {
extern const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used;
constinit const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = [] {
    IMAGE_LOAD_CONFIG_DIRECTORY config{};
    config.Size = sizeof config;
    config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;  // DependentLoadFlags
    return config;
}();
}
