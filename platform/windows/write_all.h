// The one loop that writes a whole buffer to a file handle, for every file the system writes.
#pragma once
#include <windows.h>

#include <cstddef>

// Writes all bytes, in pieces a single WriteFile takes; the error of the failure, or
// ERROR_SUCCESS.
DWORD write_all(HANDLE file, const char* data, std::size_t size);
