// What a command-line program needs of its console: its arguments, files named on its command
// line, its output, Ctrl+C and the other requests to end, and a console window opened for it alone.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The arguments after the program's name, as UTF-8. On Windows they are read from the wide command
// line, so names in any script arrive whole.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The native path (UTF-8) of a path given on the command line. A relative one is taken from the
// directory in which the program was started: start-up moves the current directory to the
// program folder.
std::string argument_path(const std::string& path);

// A file named on the command line, read piece by piece; "-" is standard input.
class NativeInput {
public:
    NativeInput() = default;
    ~NativeInput();
    NativeInput(const NativeInput&) = delete;
    NativeInput& operator=(const NativeInput&) = delete;

    // False when it cannot be opened for reading (a folder cannot).
    bool open(const std::string& path);
    // Up to `size` bytes behind those read before; 0 at the end, or after a failure (failed() tells).
    std::size_t read(char* buffer, std::size_t size);
    bool failed() const { return failed_; }

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// What tells two names of one file from two files: the volume and number of the file, or, for one
// that does not exist yet, those of its folder and its name as the file system compares names.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::string missing_name;

    bool operator==(const FileIdentity&) const = default;
};
// The identity of a native path ("-": standard input); nullopt when neither it nor its folder exists.
std::optional<FileIdentity> file_identity(const std::string& native_path);

enum class Stream { out, err };
// True when the stream is a terminal (on Windows a console).
bool stream_is_terminal(Stream stream);
// Writes UTF-8 text: to a console as characters, so it reads right whatever the console's code
// page; elsewhere as it is.
void write_stream(Stream stream, std::string_view utf8);
// The width in columns of the terminal as its window shows it; 80 when it cannot be had.
int terminal_columns();
// Moves to the start of the terminal's current line and blanks it, for a line that is rewritten.
void clear_terminal_line();

// From now on Ctrl+C (and Ctrl+Break) and the other requests to end that a program can answer
// (Linux: SIGTERM and SIGHUP; Windows: the console window closed, log-off, shut-down) no longer end
// the process at once: interrupted() tells of them, and the program ends its work in order. A write
// past the file size limit (Linux) fails rather than ending the process.
void watch_interrupt();
bool interrupted();
// The exit status that says what interrupted the process: 128 + the signal's number (130 for
// Ctrl+C, and for every console event on Windows).
int interrupted_status();
// The program's work is ended in order (its files put in place). Where the system ends the process
// as soon as the request has been answered (Windows: a closed console, log-off, shut-down), the
// answer waits for this, a few seconds at most.
void interrupted_work_done();

// True when the console was opened for this program alone (a program started from Explorer), so
// that it closes as soon as the program ends.
bool console_is_own();
// Waits until a key is pressed on the console.
void wait_for_key();
