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

// The server as a child process; it ends when its standard input closes.
struct ChildServer : FakeServer {
    pid_t pid = -1;
    int input = -1;

    ~ChildServer() override
    {
        close(input);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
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

    int in_pipe[2], out_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::vector<std::string> args{"python3", "-I", "-S",  // the standard library alone
                                  VORLIX_TESTS_DIR "/fake_platform/server.py",
                                  "--http-port", std::to_string(http_port),
                                  "--https-port", std::to_string(https_port),
                                  "--routes", server->routes_file,
                                  "--log", server->log_file,
                                  "--ca", ca,
                                  "--fixtures", fixture_path("")};
    if (FakePlatform::https_protocol() == "HTTP/2")
        args.push_back("--http2");
    std::vector<char*> argv = c_string_list(args);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(in_pipe[1]);
        throw std::runtime_error("cannot start python3");
    }
    std::string line;
    char c;
    while (read(out_pipe[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out_pipe[0]);
    if (std::sscanf(line.c_str(), "http %d https %d", &server->http_port, &server->https_port) != 2) {
        close(in_pipe[1]);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("the fake platform server did not start (its error is above)");
    }
    server->pid = pid;
    server->input = in_pipe[1];
    return server;
}
