// Child processes on Windows.
#include <windows.h>

#include <stdexcept>
#include <thread>

#include "test_support.h"
#include "wide.h"

namespace {

// Arguments come as GBK bytes, while the W functions take UTF-16. Text that does not convert
// becomes an empty string, so an argument keeps its place in the command line.
std::wstring wide_argument(const std::string& gbk)
{
    return to_wide_exact(gbk_code_page, gbk).value_or(L"");
}

// One argument as the C runtime's command line parser reads it back.
std::wstring quoted(const std::wstring& argument)
{
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special to the parser only in front of a quote. There a run of n becomes
        // 2n+1, the last one escaping the quote; before other characters it stays n. So a\"b is
        // written as "a\\\"b".
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// The command line that runs the program with the arguments.
std::wstring command_line_of(const std::string& program, const std::vector<std::string>& arguments)
{
    std::wstring command_line = quoted(wide_argument(program));
    for (const std::string& argument : arguments)
        command_line += L" " + quoted(wide_argument(argument));
    return command_line;
}

// Starts the program with standard input from NUL and its output and errors on the (inheritable)
// handles; false when it cannot be started.
bool start_process(const std::string& program, const std::vector<std::string>& arguments, HANDLE output,
                   HANDLE errors, DWORD flags, wchar_t* environment, PROCESS_INFORMATION& process)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    // CreateProcessW may write into the command line, so it gets a modifiable buffer.
    std::wstring command_line = command_line_of(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    // TRUE lets the child inherit all inheritable handles of this process, which the three
    // standard handles need. Handles meant to stay here must have that flag cleared beforehand.
    const BOOL started = CreateProcessW(wide_argument(program).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                        flags, environment, nullptr, &startup, &process);
    CloseHandle(nothing);
    return started;
}

// The output as a text-mode read gives it: the C runtime writes a line's end as CR LF.
std::string drain(HANDLE pipe)
{
    std::string data;
    char buffer[4096];
    DWORD n = 0;
    // ReadFile fails once the last write handle is closed, which ends the loop, so callers must
    // close their own write handles first.
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        data.append(buffer, n);
    CloseHandle(pipe);
    std::string text;
    // Done on the whole output, since a CR and its LF can arrive in different reads. A CR without
    // an LF after it is kept.
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n'))
            text += data[i];
    }
    return text;
}

// The environment block of this process with the extra entries after it.
std::wstring environment_with(const std::vector<std::string>& extra)
{
    std::wstring block;
    wchar_t* current = GetEnvironmentStringsW();
    // Each entry ends in NUL and an empty entry ends the block, hence the step of length plus one.
    for (const wchar_t* entry = current; *entry; entry += wcslen(entry) + 1)
        block += std::wstring(entry) + L'\0';
    FreeEnvironmentStringsW(current);
    for (const std::string& added : extra)
        block += wide_argument(added) + L'\0';
    // This further NUL is the empty entry that ends the block.
    return block + L'\0';
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extra_environment)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0) || !CreatePipe(&err_read, &err_write, &inherit, 0))
        throw std::runtime_error("pipe failed");
    // The pipes were created with both ends inheritable; the read ends belong to this process
    // alone.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    std::wstring environment = environment_with(extra_environment);
    PROCESS_INFORMATION process{};
    // The environment block holds wide characters, which CreateProcessW accepts only with
    // CREATE_UNICODE_ENVIRONMENT.
    const bool started = start_process(program, arguments, out_write, err_write, CREATE_UNICODE_ENVIRONMENT,
                                       environment.data(), process);
    CloseHandle(out_write);
    CloseHandle(err_write);
    ProcessResult result;
    // A failed start is reported by the untouched result, with no exception, and the read ends are
    // closed here because drain will not run.
    if (!started) {
        CloseHandle(out_read);
        CloseHandle(err_read);
        return result;
    }
    // A second thread empties the error pipe, so the child cannot block on it while this one reads
    // standard output.
    std::thread err_reader([&] { result.err = drain(err_read); });
    result.out = drain(out_read);
    err_reader.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // Keeps the low byte, as POSIX exit statuses do: an exit code of -1 reads as 255.
    result.exit_status = static_cast<int>(code & 0xFF);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& output_path)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // The path is UTF-8, unlike the GBK arguments. The share flags let others read, write or
    // delete the file while the program writes to it.
    HANDLE output = CreateFileW(to_wide_exact(CP_UTF8, output_path).value_or(L"").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS, 0,
                                nullptr);
    PROCESS_INFORMATION process{};
    // A console of its own, without a window, for the console's Ctrl+C.
    const bool started = start_process(program, arguments, output, output, CREATE_NO_WINDOW, nullptr, process);
    CloseHandle(output);
    if (!started)
        throw std::runtime_error("cannot start " + program);
    // Only the process handle is kept, in process_ as an integer, until wait() closes it.
    CloseHandle(process.hThread);
    process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

// Termination is only requested by kill(), so the wait makes sure the process has ended, and it
// closes the handle too.
BackgroundProcess::~BackgroundProcess()
{
    if (!waited_) {
        kill();
        wait();
    }
}

void BackgroundProcess::kill()
{
    // The 1 becomes the exit code, so wait() returns 1 after a kill, where the POSIX version
    // returns -1.
    TerminateProcess(reinterpret_cast<HANDLE>(process_), 1);
}

void BackgroundProcess::interrupt()
{
    // Sent by a helper that joins the program's console: a process that left its own console would
    // give every program it starts afterwards a new one.
    const std::string helper = build_program_folder() + "\\" + program_file("send_ctrl_c");
    // The helper inherits no handles, so it is told the process id. The first word only fills its
    // argv[0].
    std::wstring command_line = L"send_ctrl_c " + std::to_wstring(GetProcessId(reinterpret_cast<HANDLE>(process_)));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION sender{};
    // DETACHED_PROCESS starts the helper without a console; a process can be attached to just one,
    // so it must have none before it joins another.
    if (!CreateProcessW(to_wide_exact(CP_UTF8, helper).value_or(L"").c_str(), command_line.data(), nullptr, nullptr,
                        FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup, &sender))
        throw std::runtime_error("cannot start " + helper);
    WaitForSingleObject(sender.hProcess, INFINITE);
    // Starts as a failure, so a code that cannot be read counts as not sent.
    DWORD code = 1;
    GetExitCodeProcess(sender.hProcess, &code);
    CloseHandle(sender.hThread);
    CloseHandle(sender.hProcess);
    if (code != 0)
        throw std::runtime_error("the console's Ctrl+C could not be sent");
}

// Closes the process handle, so this may be called once, and neither kill() nor interrupt() may
// follow it.
int BackgroundProcess::wait()
{
    const HANDLE process = reinterpret_cast<HANDLE>(process_);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    waited_ = true;
    return static_cast<int>(code & 0xFF);
}
