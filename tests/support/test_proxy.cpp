/*
 * Starts the test proxy with a temp folder and turns its ports and log into host strings and
 * request lines.
 */
#include "test_proxy.h"

#include <sstream>

#include "fake_server.h"

TestProxy::TestProxy() : server_(start_proxy_server(folder_.native())) {}

// Defaulted here because deleting the ProxyServer needs its full type, which the header only
// declares.
TestProxy::~TestProxy() = default;

std::string TestProxy::forward_host() const
{
    return "127.0.0.1:" + std::to_string(server_->forward_port);
}

std::string TestProxy::login_host() const
{
    return "127.0.0.1:" + std::to_string(server_->login_port);
}

std::string TestProxy::refuse_host() const
{
    return "127.0.0.1:" + std::to_string(server_->refuse_port);
}

std::vector<std::string> TestProxy::requests() const
{
    std::vector<std::string> lines;
    // Bytes before log_start are left out.
    std::istringstream log(read_native_file(server_->log_file).substr(server_->log_start));
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    return lines;
}
