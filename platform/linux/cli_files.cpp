/*
 * Appends to files, forces a folder tree onto the disk and looks up folders, through POSIX calls.
 * Paths first go through to_native_path; one without a native form, or an empty one, is refused or
 * treated as no folder. An AppendFile keeps its descriptor in handle_ from open() until the
 * destructor closes it, and open() itself ends with append().
 */
#include "cli_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "paths.h"
#include "write_all.h"

namespace {

const FileResult refused_name{FileFailure::invalid_name, 0};

FileResult failure(int error)
{
    return {FileFailure::other, error};
}

int flush_descriptor(const std::string& path, int flags)
{
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // errno is saved before close, which may overwrite it.
    const int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

// The folder's files and folders, then the folder itself; the error number of the first failure.
int flush_tree(const std::string& folder)
{
    DIR* entries = opendir(folder.c_str());
    if (!entries)
        return errno;
    int error = 0;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        // After the first error the remaining entries are read but skipped, so that error is the
        // one returned.
        if (name == "." || name == ".." || error != 0)
            continue;
        const std::string path = folder + "/" + name;
        struct stat info;
        // lstat does not follow symbolic links, so they are passed over and the walk cannot leave
        // the tree or loop through one.
        if (lstat(path.c_str(), &info) != 0)
            error = errno;
        else if (S_ISDIR(info.st_mode))
            error = flush_tree(path);
        else if (S_ISREG(info.st_mode))
            error = flush_descriptor(path, O_RDONLY);
    }
    closedir(entries);
    // The folder comes last: syncing a file need not store its name, which is kept in the folder.
    return error != 0 ? error : flush_descriptor(folder, O_RDONLY | O_DIRECTORY);
}

}  // namespace

AppendFile::~AppendFile()
{
    if (is_open())
        close(static_cast<int>(handle_));
}

FileResult AppendFile::open(const Text& path, std::string_view first_line)
{
    std::optional<std::string> native = to_native_path(path);
    if (!native || native->empty())
        return refused_name;
    const int fd = ::open(native->c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return failure(errno);
    // Kept before the checks below, so the destructor closes the descriptor when one of them
    // fails.
    handle_ = fd;
    struct stat info;
    if (fstat(fd, &info) != 0)
        return failure(errno);
    char last = '\n';
    if (info.st_size > 0 && pread(fd, &last, 1, info.st_size - 1) != 1)
        return failure(errno);
    // An empty file gets first_line; one ending in "abc" gets a line break, so that the next bytes
    // start a new line; one already ending in a line break gets nothing.
    return append(info.st_size == 0 ? first_line : last != '\n' ? "\n" : "");
}

FileResult AppendFile::append(std::string_view bytes)
{
    const int error = is_open() ? write_all(static_cast<int>(handle_), bytes.data(), bytes.size()) : EBADF;
    return error == 0 ? FileResult{} : failure(error);
}

FileResult flush_to_disk(const Text& folder)
{
    std::optional<std::string> native = to_native_path(folder);
    if (!native || native->empty())
        return refused_name;
    const int error = flush_tree(*native);
    return error == 0 ? FileResult{} : failure(error);
}

bool is_folder(const Text& path)
{
    std::optional<std::string> native = to_native_path(path);
    struct stat info;
    return native && !native->empty() && stat(native->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TextArray folder_names(const Text& folder)
{
    TextArray names;
    std::optional<std::string> native = to_native_path(folder);
    DIR* entries = native && !native->empty() ? opendir(native->c_str()) : nullptr;
    if (!entries)
        return names;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        struct stat info;
        // stat follows links, so a link to a folder is listed too; the names keep the order
        // readdir gives.
        if (name != "." && name != ".." && stat((*native + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            names.push_back(from_native_path(name));
    }
    closedir(entries);
    return names;
}
