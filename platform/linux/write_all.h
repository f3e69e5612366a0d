// The one loop that writes a whole buffer to a file descriptor, for every file the system writes.
#pragma once
#include <cstddef>

// Writes all bytes, going on after an interrupted or short write; the error number of the
// failure, or 0.
int write_all(int fd, const char* data, std::size_t size);
