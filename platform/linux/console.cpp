#include "console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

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

volatile sig_atomic_t interrupt_seen = 0;

void note_interrupt(int)
{
    interrupt_seen = 1;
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

std::optional<std::string> read_native_file(const std::string& path)
{
    if (path == "-") {
        std::ostringstream all;
        all << std::cin.rdbuf();
        return all.str();
    }
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad())
        return std::nullopt;
    return bytes;
}

bool write_native_file(const std::string& path, std::string_view bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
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
    sigaction(SIGINT, &action, nullptr);
}

bool interrupted()
{
    return interrupt_seen != 0;
}

bool console_is_own()
{
    return false;
}

void wait_for_key()
{
}
