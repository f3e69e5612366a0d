// What a command-line program needs of its console: its arguments, paths given on its command
// line, its output, Ctrl+C, and a console window opened for it alone.
#pragma once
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
// The whole file at a native path, or standard input for "-"; nullopt when it cannot be read.
std::optional<std::string> read_native_file(const std::string& path);
// Creates the file at a native path, or empties it, and writes the bytes; false when that failed.
bool write_native_file(const std::string& path, std::string_view bytes);

enum class Stream { out, err };
// True when the stream is a terminal (on Windows a console).
bool stream_is_terminal(Stream stream);
// Writes UTF-8 text: to a console as characters, so it reads right whatever the console's code
// page; elsewhere as it is.
void write_stream(Stream stream, std::string_view utf8);
// The terminal's width in columns; 80 when it cannot be had.
int terminal_columns();
// Moves to the start of the terminal's current line and blanks it, for a line that is rewritten.
void clear_terminal_line();

// From now on Ctrl+C (and Ctrl+Break) no longer ends the process; interrupted() tells of it.
void watch_interrupt();
bool interrupted();

// True when the console was opened for this program alone (a program started from Explorer), so
// that it closes as soon as the program ends.
bool console_is_own();
// Waits until a key is pressed on the console.
void wait_for_key();
