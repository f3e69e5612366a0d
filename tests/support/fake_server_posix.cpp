/*
 * Runs the Python scripts of the fake platform and the test proxy as child processes. A start
 * function prepares the files, launches the script and blocks until its first output line reports
 * the ports, so the caller gets a server that already listens. The returned object owns the
 * process: destroying it stops the script, and so does an exception thrown after the launch.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "build_settings.h"
#include "fake_platform.h"
#include "fake_server.h"

extern char** environ;

namespace {

// A script of tests/fake_platform run by python3 (the standard library alone) as a child process,
// which ends when its standard input closes: when this object goes.
struct ScriptProcess {
    pid_t pid = -1;
    int input = -1;

    ScriptProcess() = default;
    ScriptProcess(const ScriptProcess&) = delete;
    ScriptProcess& operator=(const ScriptProcess&) = delete;
    ~ScriptProcess()
    {
        // Without a started child there is nothing to stop, and start() has already closed the
        // pipe ends on a failed launch.
        if (pid <= 0)
            return;
        close(input);
        kill(pid, SIGTERM);
        // Waiting reaps the child and ensures that it has exited, so its ports are no longer held
        // by it when the destructor returns.
        waitpid(pid, nullptr, 0);
    }

    // Starts the script; its first line of output, which says that it listens.
    std::string start(const std::string& script, const std::vector<std::string>& arguments)
    {
        int in_pipe[2], out_pipe[2];
        // Close-on-exec keeps the parent's pipe ends out of the children. A child holding the
        // write end of its own input would never see it close.
        if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicates on descriptors 0 and 1 do not inherit close-on-exec, so they survive into
        // python3.
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        std::vector<std::string> args{"python3", "-I", "-S", VORLIX_TESTS_DIR "/fake_platform/" + script};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv = c_string_list(args);
        int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in_pipe[0]);
        // The parent's copy must go, or the read below would never end if the script exits without
        // printing a line.
        close(out_pipe[1]);
        input = in_pipe[1];
        if (rc != 0) {
            // A failed spawn leaves pid unspecified; -1 keeps the destructor from signalling some
            // other process.
            pid = -1;
            close(out_pipe[0]);
            close(input);
            throw std::runtime_error("cannot start python3");
        }
        std::string line;
        char c;
        while (read(out_pipe[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out_pipe[0]);
        return line;
    }
};

struct ChildServer : FakeServer {
    ScriptProcess process;
};

struct ChildProxy : ProxyServer {
    ScriptProcess process;
};

}  // namespace

std::unique_ptr<FakeServer> start_fake_server(int http_port, int https_port, const std::string& ca_file,
                                              const std::string& folder)
{
    std::string ca = ca_file.empty() ? VORLIX_CA_BUNDLE : ca_file;
    if (ca.empty())
        throw std::runtime_error("no CA file for the fake platform: configure the build with -C "
                                 "tests/loopback_endpoints.cmake");
    auto server = std::make_unique<ChildServer>();
    server->routes_file = folder + "/routes.json";
    server->log_file = folder + "/requests.log";
    std::ofstream(server->routes_file) << "{}\n";
    std::vector<std::string> arguments{"--http-port", std::to_string(http_port), "--https-port",
                                       std::to_string(https_port), "--routes", server->routes_file, "--log",
                                       server->log_file, "--ca", ca, "--fixtures", fixture_path("")};
    if (FakePlatform::https_protocol() == "HTTP/2")
        arguments.push_back("--http2");
    const std::string line = server->process.start("server.py", arguments);
    // "http 8080 https 8443" fills both ports and returns 2. A script that died early gives an
    // empty line, which ends in the exception.
    if (std::sscanf(line.c_str(), "http %d https %d", &server->http_port, &server->https_port) != 2)
        throw std::runtime_error("the fake platform server did not start (its error is above)");
    return server;
}

std::unique_ptr<ProxyServer> start_proxy_server(const std::string& folder)
{
    auto proxy = std::make_unique<ChildProxy>();
    proxy->log_file = folder + "/requests.log";
    // Opening the stream creates the log empty, so it can be read before the proxy has written
    // anything.
    std::ofstream(proxy->log_file).flush();
    const std::string line = proxy->process.start("proxy.py", {"--log", proxy->log_file});
    if (std::sscanf(line.c_str(), "forward %d refuse %d login %d", &proxy->forward_port, &proxy->refuse_port,
                    &proxy->login_port) != 3)
        throw std::runtime_error("the test proxy did not start (its error is above)");
    return proxy;
}
