// Child processes on POSIX systems.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "test_support.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace {

// Reads until end of file, which comes only when every write end of the pipe is closed, so the
// caller closes its own first. Closes fd itself.
std::string drain(int fd)
{
    std::string data;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, n);
    close(fd);
    return data;
}

}  // namespace

// The pointers lead into the given strings, which must stay alive and unchanged while the list is
// used. The null at the end is what exec expects: two strings give three entries.
std::vector<char*> c_string_list(std::vector<std::string>& strings)
{
    std::vector<char*> list;
    for (std::string& s : strings)
        list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

// Returns the child's whole output and exit status. A program that cannot be started gives an
// untouched ProcessResult, not an exception; only a failing pipe throws.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extra_environment)
{
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    // By convention argv[0] is the program itself, so the caller's arguments start at index 1.
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = c_string_list(args);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
        env_strings.emplace_back(*e);
    env_strings.insert(env_strings.end(), extra_environment.begin(), extra_environment.end());
    std::vector<char*> envp = c_string_list(env_strings);

    // The start-up of this test program ignores SIGXFSZ, as every deliverable's does; the child starts
    // with its default action, as from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child has its own copies now. If these stayed open here, drain would never see the end
    // of the output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProcessResult result;
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return result;
    }
    // Both pipes are emptied at once. Read one after the other, a child that fills the error pipe
    // would block while this process still waits for its standard output.
    std::thread err_reader([&] { result.err = drain(err_pipe[0]); });
    result.out = drain(out_pipe[0]);
    err_reader.join();
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Output and errors go to one file, emptied first. Descriptor 2 is a copy of 1, so both share one
// file position and do not overwrite each other. When the start fails the constructor throws, and
// the destructor, which needs process_, does not run.
BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& output_path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = c_string_list(args);
    pid_t pid;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program);
    process_ = pid;
}

// A program still running is killed, and the wait then reaps it so that no zombie is left.
BackgroundProcess::~BackgroundProcess()
{
    if (!waited_) {
        kill();
        wait();
    }
}

void BackgroundProcess::kill()
{
    send(SIGKILL);
}

void BackgroundProcess::interrupt()
{
    send(SIGINT);
}

// The leading :: selects the system function, which the member kill would otherwise hide.
void BackgroundProcess::send(int signal_number)
{
    ::kill(static_cast<pid_t>(process_), signal_number);
}

// Once this has reaped the child, the system may give its id to another process, so no signal may
// be sent and no second wait made afterwards. After kill() the result is -1.
int BackgroundProcess::wait()
{
    int status = 0;
    waitpid(static_cast<pid_t>(process_), &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The work runs in a forked copy, so changes it makes to memory, including recorded test failures,
// are lost to the caller; only the returned string comes back through the pipe.
std::string in_child_with_file_size_limit(std::size_t max_file_bytes, const std::function<std::string()>& work)
{
    int result_pipe[2];
    if (pipe(result_pipe) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(result_pipe[0]);
        // With the signal ignored, a write beyond the limit fails with an error the code under
        // test can handle, where the default action would end the process.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{max_file_bytes, max_file_bytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(2);
        const std::string result = work();
        // A write to a pipe can take only part of the data, so the rest is sent in further rounds.
        for (size_t done = 0; done < result.size();) {
            const ssize_t n = write(result_pipe[1], result.data() + done, result.size() - done);
            if (n <= 0)
                _exit(3);
            done += static_cast<size_t>(n);
        }
        // _exit skips the exit handlers and the flushing of stdio buffers that the child inherited
        // from the test process.
        _exit(0);
    }
    close(result_pipe[1]);
    // Read before the wait: a child with more output than the pipe holds ends only when someone
    // reads it.
    std::string result = drain(result_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "the child process with a file size limit did not end normally (status " << status << ")";
    return result;
}
