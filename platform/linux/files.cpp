#include "files.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "codepage.h"
#include "paths.h"
#include "system_error.h"
#include "temporary_names.h"
#include "write_all.h"

namespace {

FileResult failure_of(int error)
{
    switch (error) {
    case EACCES: case EPERM: case EROFS:
        return {FileFailure::no_right, error};
    case ENAMETOOLONG:
        return {FileFailure::path_too_long, error};
    // EFBIG: larger than the file system or the process's file size limit allows.
    case ENOSPC: case EDQUOT: case EFBIG:
        return {FileFailure::disk_full, error};
    case ENOENT: case ENOTDIR:
        return {FileFailure::not_found, error};
    case EEXIST:
        return {FileFailure::already_exists, error};
    default:
        return {FileFailure::other, error};
    }
}

const FileResult refused_name{FileFailure::invalid_name, 0};

// True when the name in the folder is still the file open as fd (nothing took its place).
bool names_open_file(int folder, const char* name, int fd)
{
    struct stat named, open_file;
    return fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &open_file) == 0 &&
           named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
}

// What is made below a held folder must still be reachable by its path, as every other program
// reaches it: a path longer than the system names is refused as a call by that path would be.
FileResult within_path_limit(const Text& path)
{
    std::optional<std::string> native = to_native_path(path);
    return native && native->size() >= PATH_MAX ? FileResult{FileFailure::path_too_long, ENAMETOOLONG} : FileResult{};
}

}  // namespace

int write_all(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

void survive_file_size_limit()
{
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL)
        signal(SIGXFSZ, SIG_IGN);
}

FileResult create_folder(const Text& path)
{
    std::optional<std::string> native = to_native_path(path);
    if (!native || native->empty())
        return refused_name;
    return mkdir(native->c_str(), 0777) == 0 ? FileResult{} : failure_of(errno);
}

bool path_exists(const Text& path)
{
    std::optional<std::string> native = to_native_path(path);
    struct stat info;
    return native && !native->empty() && stat(native->c_str(), &info) == 0;
}

FileWriter::~FileWriter()
{
    if (is_open())
        ::close(static_cast<int>(handle_));
}

FileResult FileWriter::open(const Text& path)
{
    close();
    std::optional<std::string> native = to_native_path(path);
    if (!native || native->empty())
        return refused_name;
    const int fd = ::open(native->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return failure_of(errno);
    handle_ = fd;
    return {};
}

FileResult FileWriter::write(const char* data, std::size_t size)
{
    const int error = is_open() ? write_all(static_cast<int>(handle_), data, size) : EBADF;
    return error == 0 ? FileResult{} : failure_of(error);
}

FileResult FileWriter::close()
{
    if (!is_open())
        return {};
    const int fd = static_cast<int>(handle_);
    handle_ = closed;
    return ::close(fd) == 0 ? FileResult{} : failure_of(errno);
}

void remove_file(const Text& path)
{
    if (std::optional<std::string> native = to_native_path(path); native && !native->empty())
        unlink(native->c_str());
}

Text system_error_words(int system_code)
{
    return utf8_to_gbk(std::strerror(system_code));
}

HeldFolder::~HeldFolder()
{
    if (is_open())
        ::close(static_cast<int>(handle_));
}

FileResult HeldFolder::open(const Text& path)
{
    *this = HeldFolder();
    std::optional<std::string> native = path.empty() ? std::optional<std::string>(".") : to_native_path(path);
    if (!native || native->empty())
        return refused_name;
    // O_PATH: a folder that may be written but not listed is held too.
    const int fd = ::open(native->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failure_of(errno);
    path_ = path;
    handle_ = fd;
    return {};
}

HeldFolder HeldFolder::held_again() const
{
    HeldFolder again;
    const int fd = is_open() ? fcntl(static_cast<int>(handle_), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd >= 0) {
        again.path_ = path_;
        again.handle_ = fd;
    }
    return again;
}

FileResult HeldFolder::make_folder(const Text& name) const
{
    std::optional<std::string> native = native_name(name);
    if (!native)
        return refused_name;
    if (FileResult nameable = within_path_limit(path_inside(path_, name)); !nameable)
        return nameable;
    return mkdirat(static_cast<int>(handle_), native->c_str(), 0777) == 0 ? FileResult{} : failure_of(errno);
}

FileResult HeldFolder::open_folder(const Text& name, HeldFolder& folder) const
{
    folder = HeldFolder();
    std::optional<std::string> native = native_name(name);
    if (!native)
        return refused_name;
    const int parent = static_cast<int>(handle_);
    const int fd = openat(parent, native->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat info;
        if (fstatat(parent, native->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            return {FileFailure::is_link, error};
        return failure_of(error);
    }
    folder.path_ = path_inside(path_, name);
    folder.handle_ = fd;
    return {};
}

FileResult TemporaryFile::create(const HeldFolder& folder)
{
    discard();
    const int parent = static_cast<int>(folder.handle_);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = new_temporary_name(static_cast<unsigned long>(getpid()));
        if (FileResult nameable = within_path_limit(path_inside(folder.path(), name)); !nameable)
            return nameable;
        const int fd = openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return failure_of(errno);
        // Held for the file's whole life. Where the file system has no locks, no cleaner can lock
        // it either, and so none removes it.
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // A cleaner that took the file between its creation and the lock has removed it: another.
        if (!names_open_file(parent, name.c_str(), fd)) {
            ::close(fd);
            continue;
        }
        folder_ = &folder;
        name_ = name;
        path_ = path_inside(folder.path(), name);
        handle_ = fd;
        return {};
    }
    return {FileFailure::already_exists, EEXIST};
}

FileResult TemporaryFile::write(const char* data, std::size_t size)
{
    const int error = is_open() ? write_all(static_cast<int>(handle_), data, size) : EBADF;
    return error == 0 ? FileResult{} : failure_of(error);
}

FileResult TemporaryFile::rename_into(const HeldFolder& into, const Text& name)
{
    std::optional<std::string> native = native_name(name);
    if (!native)
        return refused_name;
    if (FileResult nameable = within_path_limit(path_inside(into.path(), name)); !nameable)
        return nameable;
    const int fd = static_cast<int>(handle_);
    // Some file systems report a write that failed only when a descriptor of the file is closed: a
    // second one is closed before the file takes its name, while the first keeps the lock.
    const int second = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (second < 0 || ::close(second) != 0)
        return failure_of(errno);
    if (renameat(static_cast<int>(folder_->handle_), name_.c_str(), static_cast<int>(into.handle_), native->c_str()) != 0)
        return failure_of(errno);
    ::close(fd);
    handle_ = closed;
    return {};
}

bool TemporaryFile::discard()
{
    if (!is_open())
        return true;
    const int fd = static_cast<int>(handle_);
    handle_ = closed;
    const bool removed = unlinkat(static_cast<int>(folder_->handle_), name_.c_str(), 0) == 0 || errno == ENOENT;
    // What cannot be removed at least holds nothing.
    if (!removed)
        static_cast<void>(ftruncate(fd, 0) == 0);
    ::close(fd);
    return removed;
}

int remove_abandoned_temporaries(const Text& folder)
{
    std::optional<std::string> native = folder.empty() ? std::optional<std::string>(".") : to_native_path(folder);
    DIR* listing = native && !native->empty() ? opendir(native->c_str()) : nullptr;
    if (!listing)
        return 0;
    const int parent = dirfd(listing);
    int removed = 0;
    while (const dirent* entry = readdir(listing)) {
        if (!is_temporary_name(entry->d_name))
            continue;
        // Not through a link, and not held up by a pipe of that name.
        const int fd = openat(parent, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info;
        // A live writer holds its lock until the file has its final name or is removed; the name
        // is checked again under the lock, for the writer may have just renamed it.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            names_open_file(parent, entry->d_name, fd) && unlinkat(parent, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    closedir(listing);
    return removed;
}
