#include "console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

namespace {

// Set up before every other start-up routine (among them the one that changes the directory).
std::string& start_directory()
{
    static std::string directory;
    return directory;
}

__attribute__((constructor(101))) void remember_start_directory()
{
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer))
        start_directory() = buffer;
}

// The first signal that asked the process to end; 0 before.
volatile sig_atomic_t interrupt_signal = 0;

void note_interrupt(int signal_number)
{
    if (interrupt_signal == 0)
        interrupt_signal = signal_number;
}

std::optional<FileIdentity> identity_of(const struct stat& info, std::string missing_name = {})
{
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        std::move(missing_name)};
}

int descriptor(Stream stream)
{
    return stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string argument_path(const std::string& path)
{
    const std::filesystem::path full =
        !path.empty() && path[0] == '/' ? std::filesystem::path(path) : std::filesystem::path(start_directory()) / path;
    std::string normal = full.lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

bool NativeInput::open(const std::string& path)
{
    file_ = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    struct stat info;
    // A folder opens for reading here, and fails only at the first read.
    if (file_ && fstat(fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file_);
        file_ = nullptr;
    }
    return file_ != nullptr;
}

std::optional<FileIdentity> file_identity(const std::string& native_path)
{
    struct stat info;
    if (native_path == "-")
        return fstat(STDIN_FILENO, &info) == 0 ? identity_of(info) : std::nullopt;
    if (stat(native_path.c_str(), &info) == 0)
        return identity_of(info);
    const std::filesystem::path path(native_path);
    if (stat(path.parent_path().c_str(), &info) == 0)
        return identity_of(info, path.filename().string());
    return std::nullopt;
}

bool stream_is_terminal(Stream stream)
{
    return isatty(descriptor(stream)) == 1;
}

void write_stream(Stream stream, std::string_view utf8)
{
    const int fd = descriptor(stream);
    while (!utf8.empty()) {
        const ssize_t n = write(fd, utf8.data(), utf8.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        utf8.remove_prefix(static_cast<size_t>(n));
    }
}

int terminal_columns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void clear_terminal_line()
{
    write_stream(Stream::out, "\r\x1b[K");
}

void watch_interrupt()
{
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    // Transfers and file writes in progress go on; the run asks the module to stop instead.
    action.sa_flags = SA_RESTART;
    // A signal ignored from the start stays so: a run under nohup goes on when its terminal closes.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(signal_number, &action, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

bool interrupted()
{
    return interrupt_signal != 0;
}

int interrupted_status()
{
    return 128 + interrupt_signal;
}

// Every signal that can be answered is answered at once.
void interrupted_work_done()
{
}

bool console_is_own()
{
    return false;
}

void wait_for_key()
{
}
