#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "fake_server.h"
#include "test_support.h"

// The test run keeps two servers beside the tests, in the folders that VORLIX_FAKE_PLATFORM names
// (Wine's view of them): "trusted", whose CA this Windows trusts, and "stranger", whose CA it does
// not. Each folder holds the server's routes, its log and the line "http <port> https <port>".
// One test at a time uses them; its requests are those the log gets after it started.
namespace {

// The folder of the run's server of this name.
std::string run_folder(const char* name)
{
    const char* shared = std::getenv("VORLIX_FAKE_PLATFORM");
    if (!shared || !*shared)
        throw std::runtime_error("VORLIX_FAKE_PLATFORM names no folder: run the Windows tests through CTest");
    return std::string(shared) + "\\" + name;
}

}  // namespace

std::unique_ptr<FakeServer> start_fake_server(int, int, const std::string& ca_file, const std::string&)
{
    const std::string folder = run_folder(ca_file.empty() ? "trusted" : "stranger");
    auto server = std::make_unique<FakeServer>();
    server->https_name = "localhost";  // Windows' client matches no IP address in a certificate
    server->routes_file = folder + "\\routes.json";
    server->log_file = folder + "\\requests.log";
    server->log_start = read_native_file(server->log_file).size();
    if (std::sscanf(read_native_file(folder + "\\ports").c_str(), "http %d https %d", &server->http_port,
                    &server->https_port) != 2)
        throw std::runtime_error("no fake platform server runs for " + folder);
    return server;
}

// The proxy that the test run keeps in the folder "proxy" beside the servers, with its log and the
// line "forward <port> refuse <port> login <port>".
std::unique_ptr<ProxyServer> start_proxy_server(const std::string&)
{
    const std::string folder = run_folder("proxy");
    auto proxy = std::make_unique<ProxyServer>();
    proxy->log_file = folder + "\\requests.log";
    proxy->log_start = read_native_file(proxy->log_file).size();
    if (std::sscanf(read_native_file(folder + "\\ports").c_str(), "forward %d refuse %d login %d",
                    &proxy->forward_port, &proxy->refuse_port, &proxy->login_port) != 3)
        throw std::runtime_error("no test proxy runs in " + folder);
    return proxy;
}
