// Shared helpers of the tests: real temp folders, child processes, the deployed program folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "text_types.h"

// A fresh folder below the system temp folder, removed with everything in it at destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Native path (UTF-8), without a trailing separator.
    const std::string& native() const { return native_; }
    // The same folder as a system path (GBK, "\" separators), without a trailing "\".
    Text system() const;

private:
    std::string native_;
};

// The program folder of the build (where the test programs lie), native.
std::string build_program_folder();
// The file name of a program of the build: the name, with ".exe" on Windows.
std::string program_file(const std::string& name);

// Copies the named files of the build's program folder (for example "DLL/QK_RELAY.dll" or a test
// program) into `folder`, keeping their relative paths.
void deploy_files(const std::string& folder, const std::vector<std::string>& relative_paths);

// A command-line argument from a GBK text, as a child on this system receives it (UTF-8 on POSIX
// systems), for run_process.
std::string argument(const Text& gbk);

// The strings as the null-ended pointer list that exec-style calls take; valid while they live
// (POSIX systems).
std::vector<char*> c_string_list(std::vector<std::string>& strings);

struct ProcessResult {
    int exit_status = -1;  // the exit code as a shell sees it (0 to 255), or -1 when the process did
                           // not exit normally
    std::string out;
    std::string err;
};
// Runs a program with arguments (bytes as given; on Windows GBK texts, passed as the characters
// they are) and the environment plus `extra_environment` ("NAME=value" entries), and collects its
// output. On POSIX systems the child starts with SIGXFSZ at its default action, as from a shell,
// whatever this process does with it.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extra_environment = {});

// A program run in the background, its standard output and error into a file, for a test that
// interrupts it as a user or the system would. Killed and waited for when it goes, if still running.
class BackgroundProcess {
public:
    // Arguments as run_process takes them; output_path is native.
    BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& output_path);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Ctrl+C as a terminal sends it: SIGINT on POSIX systems; on Windows the Ctrl+C event of the
    // console that the test and the program share.
    void interrupt();
    // Ends it where it cannot answer: SIGKILL, or TerminateProcess on Windows.
    void kill();
#ifndef _WIN32
    // A signal, such as SIGTERM or SIGHUP.
    void send(int signal_number);
#endif
    // Waits for the end: the exit code as run_process gives it (-1 when it did not exit normally).
    int wait();

private:
    std::intptr_t process_ = 0;  // the process ID, or the process handle on Windows
    bool waited_ = false;
};

#ifdef _WIN32
// Why a test of a full disk is skipped on Windows.
inline constexpr const char* no_file_size_limit =
    "Windows has no file size limit per process to stand for a full disk";
#else
// Runs `work` in a forked copy of this process in which no file can grow beyond max_file_bytes, as on
// a full disk (writing more fails with EFBIG; the signal is ignored), and gives back the bytes it
// returned. The copy leaves without running destructors, so temp folders outlive it; a copy that
// does not end normally fails the test.
std::string in_child_with_file_size_limit(std::size_t max_file_bytes, const std::function<std::string()>& work);
#endif

// `size` bytes of a picture of its own for each number: two pictures mixed up, cut or shifted show.
std::string numbered_picture(std::size_t number, std::size_t size);

// The whole content of a native file; empty when it cannot be read.
std::string read_native_file(const std::string& path);
// Every file and folder below `folder`, as sorted UTF-8 paths relative to it with "/" separators
// (folders end in "/").
std::vector<std::string> list_tree(const std::string& folder);
