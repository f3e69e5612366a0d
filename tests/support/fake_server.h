// The fake platform server behind a FakePlatform: on POSIX systems a child process of the test;
// on Windows, where a test cannot start the server, the one that the test run started beside it.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

struct FakeServer {
    int http_port = 0;
    int https_port = 0;
    std::string https_name = "127.0.0.1";  // the host name https addresses use
    std::string routes_file;               // native paths
    std::string log_file;
    std::size_t log_start = 0;  // the log's requests from this byte on are this object's
    virtual ~FakeServer() = default;
};

// A server on the ports (0: free ones) with a certificate signed by the CA file (empty: the build's
// VORLIX_CA_BUNDLE), keeping its routes and log in `folder`. Throws when none can be had.
std::unique_ptr<FakeServer> start_fake_server(int http_port, int https_port, const std::string& ca_file,
                                              const std::string& folder);

// The test proxy (tests/fake_platform/proxy.py) behind a TestProxy: a child process on POSIX
// systems; on Windows the one that the test run started beside the servers.
struct ProxyServer {
    int forward_port = 0;  // passes requests on
    int refuse_port = 0;   // closes every connection unanswered
    int login_port = 0;    // passes requests on with the test login only (TestProxy::login_user)
    std::string log_file;  // native path
    std::size_t log_start = 0;  // the log's lines from this byte on are this object's
    virtual ~ProxyServer() = default;
};

// A proxy that keeps its log in `folder` (POSIX systems). Throws when none can be had.
std::unique_ptr<ProxyServer> start_proxy_server(const std::string& folder);
