/*
 * Loads the built libraries from the DLL folder below the program folder and calls their exports
 * by name, so that tests get the behaviour of the real binaries. A run captures standard error
 * around the module's call, sorts out the message box lines, and then asks QK_RELAY.dll for the
 * status and report the call left there. Stop requests and the message handler go to that same
 * relay, so they act on the state the module uses. A library or export that is not found is
 * recorded as a test failure and the call is skipped. The remaining helpers turn expected and
 * actual results into texts that can be compared.
 */
#include "module_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "export_abi.h"
#include "library.h"
#include "paths.h"
#include "test_support.h"
#include "user.h"

namespace {

LibraryHandle load_deployed_library(const char* library_file)
{
    const Text path = from_native_path(build_program_folder()) + "\\DLL\\" + library_file;
    LibraryHandle library = load_library(path);
    if (!library)
        ADD_FAILURE() << "cannot load " << library_file;
    return library;
}

// The handle is not kept or released here: the entry stays usable because the library stays
// loaded. Null comes back after the failure is recorded, so callers test the result before they
// call it.
void* deployed_export(const char* library_file, const Text& export_name)
{
    void* entry = library_export(load_deployed_library(library_file), export_name);
    if (!entry)
        ADD_FAILURE() << library_file << " has no export of the given name";
    return entry;
}

// Splits captured standard error into the box lines and the rest; the rest is written back, so
// that nothing else the call printed is hidden.
std::vector<std::string> take_box_lines(const std::string& captured)
{
    std::vector<std::string> boxes;
    std::istringstream lines(captured);
    for (std::string line; std::getline(lines, line);) {
        // getline drops the line end, so it is put back. "[box] a", "note" gives one box, "[box]
        // a" with its newline, and "note" goes to standard error.
        line += "\n";
        if (line.starts_with("[box] "))
            boxes.push_back(line);
        else
            std::fputs(line.c_str(), stderr);
    }
    return boxes;
}

}  // namespace

ModuleRun run_module_export(const char* library_file, const Text& export_name, const char* product_id,
                            const char* product_folder, std::int32_t want_main, std::int32_t want_options,
                            std::int32_t want_detail)
{
    ModuleRun run;
    // Looked up before the capture starts, so what loading the library prints is not taken for
    // output of the call.
    auto download = reinterpret_cast<ModuleDownloadEntry>(deployed_export(library_file, export_name));
    if (!download)
        return run;
    testing::internal::CaptureStderr();
    download(product_id, product_folder, want_main, want_options, want_detail);
    // Fetching the text also ends the capture, so the lines that take_box_lines writes back reach
    // the real standard error.
    run.boxes = take_box_lines(testing::internal::GetCapturedStderr());
    run.status = relay_status();
    auto read_report = reinterpret_cast<ReadReportEntry>(deployed_export("QK_RELAY.dll", VORLIX_NAME_READ_REPORT));
    // The report lies in the relay's memory, so its arrays and texts are copied out for the test
    // to keep. Without a report, run.report keeps its defaults.
    if (const RunReport* report = read_report ? read_report() : nullptr) {
        run.report.outcome = report->outcome;
        run.report.saved.assign(report->saved, report->saved + run_kinds);
        run.report.lost.assign(report->lost, report->lost + run_kinds);
        run.report.product_folder = report->product_folder;
        run.report.description_missing = report->description_missing != 0;
    }
    return run;
}

void set_module_message_handler(MessageHandler handler)
{
    if (auto set = reinterpret_cast<SetMessageHandlerEntry>(
            deployed_export("QK_RELAY.dll", VORLIX_NAME_SET_MESSAGE_HANDLER)))
        set(handler);
}

void request_module_stop(bool stop)
{
    if (auto request = reinterpret_cast<RequestStopEntry>(deployed_export("QK_RELAY.dll", VORLIX_NAME_REQUEST_STOP)))
        request(stop ? 1 : 0);
}

Text relay_status()
{
    auto read_status = reinterpret_cast<ReadStatusEntry>(deployed_export("QK_RELAY.dll", VORLIX_NAME_READ_STATUS));
    const char* status = read_status ? read_status() : nullptr;
    return status ? status : "";
}

#ifndef _WIN32
ModuleRun run_module_export_on_full_disk(std::size_t max_file_bytes, const char* library_file,
                                         const Text& export_name, const char* product_id,
                                         const char* product_folder, std::int32_t want_main,
                                         std::int32_t want_options, std::int32_t want_detail)
{
    // Status and box lines come back as one text, each ended by NUL (neither holds one).
    const std::string reply = in_child_with_file_size_limit(max_file_bytes, [&] {
        const ModuleRun run = run_module_export(library_file, export_name, product_id, product_folder, want_main,
                                                want_options, want_detail);
        // Box lines contain newlines, so NUL is the separator: status S with boxes a and b is
        // packed as S NUL a NUL b NUL.
        std::string packed = run.status + '\0';
        for (const std::string& box : run.boxes)
            packed += box + '\0';
        return packed;
    });
    ModuleRun run;
    std::istringstream parts(reply);
    std::getline(parts, run.status, '\0');
    // The NUL after the last box ends the input, so no empty box is added.
    for (std::string box; std::getline(parts, box, '\0');)
        run.boxes.push_back(box);
    return run;
}
#endif

std::string info_box_line(const Text& text)
{
    return headless_box_line("信息：", text);
}

std::vector<Text> system_tree(const std::string& native_folder)
{
    std::vector<Text> entries;
    for (const std::string& entry : list_tree(native_folder))
        entries.push_back(from_native_path(entry));
    // Sorted after the conversion, because the order of the GBK bytes can differ from that of the
    // native names.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string read_system_file(const Text& path)
{
    const std::optional<std::string> native = to_native_path(path);
    return native ? read_native_file(*native) : std::string();
}
