// vorlix_module_timer: the benchmark's Windows side. Runs one product through a platform module's
// export, bound from the program's DLL folder as the window binds it, and prints on standard output
// the seconds the call took (monotonic clock, 3 decimals), one line and nothing else.
//
//   vorlix_module_timer MODULE ID FOLDER MAIN OPTIONS DETAIL
//
// MODULE is tmall, taobao or jd; FOLDER the product folder; MAIN, OPTIONS and DETAIL 0 or 1. Exit
// code 2 for a wrong command line; a library or export that cannot be bound ends the process with
// its error line and exit code -1, as in the program; a run that did not complete, or lost a
// picture it wanted, prints no seconds (they would time a failure) and exits with 1.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "binding.h"
#include "codepage.h"
#include "console.h"
#include "export_abi.h"
#include "paths.h"
#include "platforms.h"

namespace {

ExportBinding read_report{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_READ_REPORT};

const Platform* platform_named(const std::string& name)
{
    for (const Platform& platform : platforms)
        if (name == platform.name)
            return &platform;
    return nullptr;
}

// A flag argument: 0 or 1, nothing else; -1 otherwise.
int flag_of(const std::string& argument)
{
    return argument == "0" || argument == "1" ? argument[0] - '0' : -1;
}

int usage(const std::string& problem)
{
    write_stream(Stream::err, "vorlix_module_timer: " + problem +
                                  "\nusage: vorlix_module_timer tmall|taobao|jd ID FOLDER MAIN OPTIONS DETAIL\n");
    return 2;
}

// Empty when the run reported that it completed and lost no picture it wanted; otherwise what
// went wrong.
std::string run_failure()
{
    const RunReport* report = bound_entry<ReadReportEntry>(read_report)();
    if (!report)
        return "the run left no report";
    if (report->outcome != run_completed)
        return "the run did not complete (outcome " + std::to_string(report->outcome) + ")";
    if (report->lost[run_kind_main] != 0 || report->lost[run_kind_option] != 0 || report->lost[run_kind_detail] != 0)
        return "the run lost pictures (main " + std::to_string(report->lost[run_kind_main]) + ", options " +
               std::to_string(report->lost[run_kind_option]) + ", detail " +
               std::to_string(report->lost[run_kind_detail]) + ")";
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    // Nobody answers a box during a benchmark: each one writes its line to standard error and
    // returns at once (platform/user.h).
    _putenv("VORLIX_NO_DISPLAY=1");

    const std::vector<std::string> arguments = command_line_arguments(argc, argv);
    if (arguments.size() != 6)
        return usage("six arguments are needed");
    const Platform* platform = platform_named(arguments[0]);
    if (!platform)
        return usage("no module \"" + arguments[0] + "\"");
    const int want_main = flag_of(arguments[3]);
    const int want_options = flag_of(arguments[4]);
    const int want_detail = flag_of(arguments[5]);
    if (want_main < 0 || want_options < 0 || want_detail < 0)
        return usage("MAIN, OPTIONS and DETAIL are 0 or 1");
    const Text product_id = utf8_to_gbk(arguments[1]);
    const Text folder = from_native_path(argument_path(arguments[2]));

    // Bound before the clock starts: loading the libraries is not part of the download.
    const auto download = bound_entry<ModuleDownloadEntry>(platform->download);
    bind_export(read_report);
    const auto start = std::chrono::steady_clock::now();
    download(product_id.c_str(), folder.c_str(), want_main, want_options, want_detail);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;

    if (const std::string failure = run_failure(); !failure.empty()) {
        write_stream(Stream::err, "vorlix_module_timer: " + failure + "\n");
        return 1;
    }
    // Written as bytes: the C library's text mode would end the line with CR LF.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f\n", taken.count());
    write_stream(Stream::out, seconds);
    return 0;
}
