// The command line of vorlix-cli.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "platforms.h"
#include "references.h"
#include "text_types.h"

// Products one after another, this many seconds apart by default: the platforms throttle and then
// block clients that ask for item pages in quick succession, and a pause of this size keeps a list
// of hundreds within an hour or so of extra time.
inline constexpr double default_wait_seconds = 3;

// The kinds of pictures as -k names them: main, option and detail-page pictures.
inline constexpr const char* kind_names[3] = {"main", "options", "detail"};

struct Options {
    std::vector<Input> inputs;           // arguments and lists, in order
    std::optional<std::size_t> total;    // the references of all inputs; unknown with standard input
    const Platform* platform = nullptr;  // -p; null: by each link's host
    bool kinds[3] = {true, true, true};  // main, option and detail-page pictures
    Text save_path;                      // system path ending in "\"
    bool skip_saved = false;
    double wait_seconds = default_wait_seconds;
    Text failed_file;  // system path, empty when not asked for
    Text report_file;  // system path, empty when not asked for
};

// What the command line asks for.
struct Command {
    enum { run, help, version, usage_error } action = run;
    Options options;
    std::string error;  // UTF-8, for usage_error: why in Chinese, a line break, why in English
};

// The command line read, and what the run needs of the file system checked: its lists can be read,
// its output folder and the folders of its own files can be written, and no file of the run
// destroys another.
Command parse_command_line(const std::vector<std::string>& arguments);

// A file system failure in English words, for the English half of a message (UTF-8).
std::string english_failure_words(const FileResult& result);

// The help, in Chinese and English (GBK).
Text help_text();
std::string version_text();
