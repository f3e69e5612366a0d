// The test proxy on loopback (tests/fake_platform/proxy.py), and the current user's proxy setting
// pointed at it for the life of an object.
//
//   TestProxy proxy;
//   UserProxy setting(proxy.forward_host(), "localhost");  // proxy, and the hosts reached directly
//   ... fetch ...
//   proxy.requests();  // {"GET http://127.0.0.1:20000/a", "CONNECT localhost:20001"}
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

struct ProxyServer;

class TestProxy {
public:
    TestProxy();
    ~TestProxy();
    TestProxy(const TestProxy&) = delete;
    TestProxy& operator=(const TestProxy&) = delete;

    // "127.0.0.1:port" of the side that passes requests on, and of the side that refuses them.
    std::string forward_host() const;
    std::string refuse_host() const;
    // The side that passes requests on only with the login below, and answers 407 without it.
    std::string login_host() const;
    static constexpr const char* login_user = "vorlix";
    static constexpr const char* login_password = "p@ss:word";
    // "<method> <target>" of every request that reached the forward side since this object began.
    std::vector<std::string> requests() const;

private:
    TempFolder folder_;
    std::unique_ptr<ProxyServer> server_;
};

// While it lives, the transfers of this process go through the proxy at `host` ("host:port"),
// except to the hosts of `bypass` (names separated by ","): http_proxy, https_proxy and no_proxy on
// POSIX systems; the current user's Internet Settings on Windows. The settings before are restored.
class UserProxy {
public:
    UserProxy(const std::string& host, const std::string& bypass);
    ~UserProxy();
    UserProxy(const UserProxy&) = delete;
    UserProxy& operator=(const UserProxy&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};
