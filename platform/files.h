// The file system, addressed by system paths.
#pragma once
#include <cstddef>
#include <cstdint>

#include "text_types.h"

// Why creating a folder or writing a file failed, in the terms a user can act on.
enum class FileFailure {
    none,
    no_right,        // no right to write there (or a read-only drive)
    path_too_long,   // the path or one of its names is longer than the file system takes
    disk_full,       // no space left, or the file is larger than the drive or the user may have
    not_found,       // a folder on the way is missing or is no folder
    invalid_name,    // a name the naming rules refuse; such a path is never created or written
    already_exists,  // create_folder only: a file or folder of that name is there
    other,
};

// The outcome of create_folder and write_file; true when it succeeded.
struct FileResult {
    FileFailure failure = FileFailure::none;
    int system_code = 0;  // the system's own error number behind the failure; 0 when there is none

    explicit operator bool() const { return failure == FileFailure::none; }
};

// Creates one folder; its parent must exist. Fails (already_exists) when it exists already.
FileResult create_folder(const Text& path);
// True when a file or a folder of exactly that name exists.
bool path_exists(const Text& path);
// Creates the file, or empties an existing one, and writes the bytes (empty bytes give a file of
// length 0). On failure nothing is left under the path: a partly written file is removed.
FileResult write_file(const Text& path, const Bytes& bytes);

// Why it failed, in plain Chinese words for a message (GBK), for example "磁盘已满"; for a failure
// of no known kind, the system's own description of its error number.
Text file_failure_words(const FileResult& result);

// A file written piece by piece, as its bytes arrive; closed (without a check) when it goes.
class FileWriter {
public:
    FileWriter() = default;
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Creates the file, or empties an existing one, for writing.
    FileResult open(const Text& path);
    // Writes all the bytes behind what was written before.
    FileResult write(const char* data, std::size_t size);
    // Closes the file; some file systems report a lack of space only here.
    FileResult close();
    bool is_open() const { return handle_ != closed; }

private:
    static constexpr std::intptr_t closed = -1;
    std::intptr_t handle_ = closed;  // the system's file descriptor or handle
};

// Gives the file the path `to`, replacing a file there, within one folder; a `to` that the naming
// rules refuse fails (invalid_name) and leaves the file where it was.
FileResult replace_file(const Text& from, const Text& to);
// Removes the file, if there is one.
void remove_file(const Text& path);
