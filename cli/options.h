// The command line of vorlix-cli.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platforms.h"
#include "references.h"
#include "text_types.h"

// Products one after another, this many seconds apart by default: the platforms throttle and then
// block clients that ask for item pages in quick succession, and a pause of this size keeps a list
// of hundreds within an hour or so of extra time.
inline constexpr double default_wait_seconds = 3;

struct Options {
    std::vector<Reference> references;   // arguments and list lines, in order
    const Platform* platform = nullptr;  // -p; null: by each link's host
    bool kinds[3] = {true, true, true};  // main, option and detail-page pictures
    Text save_path;                      // system path ending in "\"
    bool skip_existing = false;
    double wait_seconds = default_wait_seconds;
    std::string failed_file;  // native, empty when not asked for
    std::string report_file;  // native, empty when not asked for
};

// What the command line asks for.
struct Command {
    enum { run, help, version, usage_error } action = run;
    Options options;
    std::string error;  // UTF-8, for usage_error
};

Command parse_command_line(const std::vector<std::string>& arguments);

// The help, in Chinese and English (GBK).
Text help_text();
std::string version_text();
