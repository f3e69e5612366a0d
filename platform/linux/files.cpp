#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "paths.h"

bool create_folder(const Text& path)
{
    std::optional<std::string> native = to_native_path(path);
    return native && !native->empty() && mkdir(native->c_str(), 0777) == 0;
}

bool path_exists(const Text& path)
{
    std::optional<std::string> native = to_native_path(path);
    struct stat info;
    return native && !native->empty() && stat(native->c_str(), &info) == 0;
}

bool write_file(const Text& path, const Bytes& bytes)
{
    std::optional<std::string> native = to_native_path(path);
    if (!native || native->empty())
        return false;
    int fd = open(native->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bool closed = close(fd) == 0;
    return closed && done == bytes.size();
}
