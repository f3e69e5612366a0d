// What a command-line run does in its output folder besides what files.h offers: it adds lines to
// a record that runs share, makes sure a folder's files lie on the disk before it records them, and
// finds the folders and files there. By system paths, like files.h.
#pragma once
#include <cstdint>
#include <string_view>

#include "files.h"
#include "text_types.h"

// A file that lines are added to at its end, each in one write, so that runs adding to it side by
// side never mix their lines; closed when it goes. Other programs may read it meanwhile.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens the file, created with `first_line` when it is missing or empty. A last line left
    // unfinished (a write cut short by a crash) is ended first, so that no line added runs into it.
    FileResult open(const Text& path, std::string_view first_line);
    // Adds the bytes at the end of the file.
    FileResult append(std::string_view bytes);
    bool is_open() const { return handle_ != closed; }

private:
    static constexpr std::intptr_t closed = -1;
    std::intptr_t handle_ = closed;  // the system's file descriptor or handle
};

// Writes the data of every file below the folder, and the folders themselves, through to the disk,
// so that a power cut after this loses none of it. Fails with the first file that cannot be.
FileResult flush_to_disk(const Text& folder);

// True when the path names a folder.
bool is_folder(const Text& path);
// The names of the folders in a folder, in no particular order; none when it cannot be read.
TextArray folder_names(const Text& folder);
