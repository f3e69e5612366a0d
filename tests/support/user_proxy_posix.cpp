/*
 * Sets the proxy environment variables while a UserProxy lives, then restores them.
 */
#include <cstdlib>
#include <optional>

#include "test_proxy.h"

// libcurl reads these for every transfer.
struct UserProxy::Saved {
    // No value means the variable was unset, which differs from set but empty.
    std::optional<std::string> values[3];
};

namespace {
const char* const names[] = {"http_proxy", "https_proxy", "no_proxy"};
}

UserProxy::UserProxy(const std::string& host, const std::string& bypass) : saved_(std::make_unique<Saved>())
{
    const std::string values[] = {"http://" + host, "http://" + host, bypass};
    for (int i = 0; i < 3; ++i) {
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (const char* before = std::getenv(names[i]))
            saved_->values[i] = before;
        setenv(names[i], values[i].c_str(), 1);
    }
}

UserProxy::~UserProxy()
{
    for (int i = 0; i < 3; ++i) {
        if (saved_->values[i])
            setenv(names[i], saved_->values[i]->c_str(), 1);
        else
            unsetenv(names[i]);
    }
}
