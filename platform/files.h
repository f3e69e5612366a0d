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
    is_link,         // a name below a held folder, where a folder should be, is a symbolic link or a
                     // junction; nothing is written through it
    in_use,          // another program holds the file open (Windows: a scanner, the indexer)
    other,
};

// The outcome of create_folder and write_file; true when it succeeded.
struct FileResult {
    FileFailure failure = FileFailure::none;
    int system_code = 0;  // the system's own error number behind the failure; 0 when there is none

    explicit operator bool() const { return failure == FileFailure::none; }
};

// From now on a file that would grow past the process's file size limit (ulimit -f) fails to be
// written like one on a full disk (disk_full), rather than ending the process by its signal (Linux:
// SIGXFSZ is ignored, unless a handler of the program's own was set). Every deliverable calls it
// when it starts.
void survive_file_size_limit();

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

// A folder held open, so that what is made below it lands there and nowhere else: the names below
// it are opened one by one from the held folder, never through a symbolic link or a junction, and
// on Windows the folder cannot be renamed or removed while it is held. Names given to its functions
// are single names (GBK), checked against the naming rules (invalid_name).
class HeldFolder {
public:
    HeldFolder() = default;
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;

    // Holds the folder at the path; links on the way are followed, for the path is the caller's.
    // The empty path is the current directory.
    FileResult open(const Text& path);
    // Holds the same folder a second time, for an owner of its own; a closed one when that fails.
    HeldFolder held_again() const;
    // Creates a folder of that name inside (already_exists when the name is taken).
    FileResult make_folder(const Text& name) const;
    // Holds the folder of that name inside: a link or a junction there fails (is_link), and so does
    // anything that is not a folder (not_found).
    FileResult open_folder(const Text& name, HeldFolder& folder) const;
    // The system path it was opened by (its parent's path + "\" + name for open_folder).
    const Text& path() const { return path_; }
    bool is_open() const { return handle_ != closed; }

private:
    friend class TemporaryFile;
    static constexpr std::intptr_t closed = -1;
    Text path_;
    std::intptr_t handle_ = closed;  // the system's descriptor or handle of the folder
};

// A file written piece by piece under a temporary name of its own, "~vorlix-<process>-<random>.part",
// in a held folder: created new (never an existing file), held for its whole life so that
// remove_abandoned_temporaries leaves it alone (Linux: an exclusive lock; Windows: nobody may delete
// an open file that does not share deletion), and given its final name while still held, so that
// a half-written file never stands under that name. Removed when it goes without one.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile() { discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates it in the folder, which must stay held while the file lives.
    FileResult create(const HeldFolder& folder);
    // Writes all the bytes behind what was written before.
    FileResult write(const char* data, std::size_t size);
    // Gives it the path below its folder (such as "主图\1.jpg"), replacing a file of that name;
    // every folder on the way is opened from the held one, never through a link. Closed then. On
    // failure nothing changed: it is still held, to be placed again or discarded.
    FileResult place(const Text& relative_path);
    // Closes and removes it. A file that cannot be removed (its folder was made read-only) is
    // emptied and left: false then, and path() names it.
    bool discard();
    bool is_open() const { return handle_ != closed; }
    // Its system path (under its temporary name); empty before create().
    const Text& path() const { return path_; }

private:
    // Places the open file under `name` inside `into`: the operating system's part of place().
    FileResult rename_into(const HeldFolder& into, const Text& name);
    static constexpr std::intptr_t closed = -1;
    const HeldFolder* folder_ = nullptr;  // while it is open
    Text name_;
    Text path_;
    std::intptr_t handle_ = closed;  // the system's descriptor or handle of the file
};

// Removes the temporary files of TemporaryFile's pattern in that one folder that no live writer
// holds: those left by a run of Vorlix that was killed, crashed or lost its power. Nothing else is
// touched: no other name, no link, nothing below. Gives the number removed.
int remove_abandoned_temporaries(const Text& folder);

// Removes the file, if there is one.
void remove_file(const Text& path);
