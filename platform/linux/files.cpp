#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codepage.h"
#include "paths.h"
#include "system_error.h"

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

// Writes all bytes; the error number of the failure, or 0.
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

}  // namespace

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

FileResult replace_file(const Text& from, const Text& to)
{
    std::optional<std::string> native_from = to_native_path(from);
    std::optional<std::string> native_to = to_native_path(to);
    if (!native_from || native_from->empty() || !native_to || native_to->empty())
        return refused_name;
    return rename(native_from->c_str(), native_to->c_str()) == 0 ? FileResult{} : failure_of(errno);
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
