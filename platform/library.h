// Shared libraries and the process.
#pragma once
#include "text_types.h"

using LibraryHandle = void*;

// Loads the library at a system path; null when it cannot be loaded.
LibraryHandle load_library(const Text& path);
// The address of the export of that name (GBK bytes, as the export table holds it), or null.
void* library_export(LibraryHandle library, const Text& name);
void release_library(LibraryHandle library);
// Ends the process at once with the exit code.
[[noreturn]] void end_process(int exit_code);
