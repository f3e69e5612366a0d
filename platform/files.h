// The file system, addressed by system paths.
#pragma once
#include "text_types.h"

// Creates one folder; its parent must exist. False when it exists already or cannot be created.
bool create_folder(const Text& path);
// True when a file or a folder of exactly that name exists.
bool path_exists(const Text& path);
// Creates the file, or empties an existing one, and writes the bytes (empty bytes give a file of
// length 0). False, with nothing written, when the file cannot be created.
bool write_file(const Text& path, const Bytes& bytes);
