/*
 * Serves a folder over TLS on a loopback port by running nghttpd or nginx as a child process for
 * as long as a StaticServer lives. The constructor takes a free port and a new work folder, writes
 * nginx's configuration there if that server is chosen, then forks and polls the port until a
 * connection succeeds. The destructor stops the child before it deletes the work folder.
 */
#include "static_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "build_settings.h"

int free_loopback_port()
{
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port is still 0 here, which lets the kernel pick a free one; getsockname then reads the
    // choice back into `address`.
    bind(probe, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
}

bool loopback_port_listening(int port)
{
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return up;
}

namespace {

std::string temp_folder()
{
    // mkdtemp replaces the six X in place, so this same string holds the real path afterwards.
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/vorlix-static-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("no temp folder for the static server");
    return pattern;
}

// nginx's configuration: the folder over https with HTTP/2, its own files in `work`.
std::string nginx_config(const std::string& folder, const std::string& work, int port, const std::string& certificates)
{
    // With no daemon and no master process, nginx stays in the forked process itself, so pid_ is
    // the server that waitpid watches and SIGTERM reaches.
    return "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + work + "/nginx.pid;\nerror_log " + work +
           "/error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
           "  types { image/jpeg jpg; image/png png; text/html htm html; }\n"
           "  client_body_temp_path " + work + ";\n  proxy_temp_path " + work + ";\n  fastcgi_temp_path " + work +
           ";\n  uwsgi_temp_path " + work + ";\n  scgi_temp_path " + work + ";\n  server {\n    listen 127.0.0.1:" +
           std::to_string(port) + " ssl http2;\n    ssl_certificate " + certificates + "-server.pem;\n"
           "    ssl_certificate_key " + certificates + "-server-key.pem;\n    root " + folder + ";\n  }\n}\n";
}

}  // namespace

StaticServer::StaticServer(Kind kind, const std::string& folder) : port_(free_loopback_port()), work_folder_(temp_folder())
{
    const std::string ca = VORLIX_CA_BUNDLE;
    // The server's files share the bundle's stem: "dir/ca.pem" gives "dir/ca", hence
    // "dir/ca-server.pem" and "dir/ca-server-key.pem".
    const std::string certificates = ca.substr(0, ca.rfind(".pem"));
    const std::string config_file = work_folder_ + "/nginx.conf";
    // The unnamed stream closes at the end of this statement, so the file is complete before nginx
    // starts.
    if (kind == nginx)
        std::ofstream(config_file) << nginx_config(folder, work_folder_, port_, certificates);
    const std::string port = std::to_string(port_);
    const std::string key = certificates + "-server-key.pem";
    const std::string certificate = certificates + "-server.pem";
    const std::string error_log = work_folder_ + "/error.log";
    pid_ = fork();
    if (pid_ == 0) {
        if (kind == nghttpd)
            execlp("nghttpd", "nghttpd", "-a", "127.0.0.1", "-d", folder.c_str(), port.c_str(), key.c_str(),
                   certificate.c_str(), static_cast<char*>(nullptr));
        else
            execlp("nginx", "nginx", "-q", "-e", error_log.c_str(), "-c", config_file.c_str(), "-p",
                   work_folder_.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec failed. _exit skips the exit handlers and stream flushing that
        // the child inherited from the test process.
        _exit(127);
    }
    for (int tries = 0; tries < 500 && !loopback_port_listening(port_); ++tries) {
        int status = 0;
        // WNOHANG gives 0 while the child runs and its ID once it has ended, so a program that is
        // not installed shows up here through exit code 127.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error(std::string(name(kind)) + " did not start (is it installed?)");
        }
        usleep(10000);
    }
}

StaticServer::~StaticServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Waiting reaps the child and makes sure it no longer uses the work folder when that is
        // removed.
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(work_folder_, ignored);
}

std::string StaticServer::https_host() const
{
    return "127.0.0.1:" + std::to_string(port_);
}
