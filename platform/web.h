// HTTP GET transfers over http and https (libcurl).
#pragma once
#include <cstddef>
#include <string>

#include "text_types.h"

struct WebRequest {
    // Only "http://" and "https://" addresses are fetched; anything else gives an empty answer.
    std::string url;
    // Header lines separated by CR LF, each sent as written; empty lines are skipped. Besides
    // them only Host is sent.
    std::string header_lines;
    // A body longer than this gives an empty answer.
    std::size_t size_limit = 0;
    // Seconds to connect, and seconds without a byte going or coming before the transfer gives up.
    long connect_timeout = 0;
    long stall_timeout = 0;
    // Called between short waits while the transfer runs; null blocks until it ends.
    void (*while_waiting)() = nullptr;
};

struct WebAnswer {
    // What arrived of the final response's body (redirects followed, status not examined), also
    // when the transfer broke off; empty when nothing arrived or the size limit was passed.
    Bytes body;
    // Header values of the final response, "" when absent.
    std::string content_type;
    std::string content_encoding;
};

// One GET, HTTP/1.1, following up to 10 redirects between http and https. No compression is asked
// for and none is undone. https servers are checked against the system's store, or the CA file of
// the build setting VORLIX_CA_BUNDLE when set. All transfers of a deliverable share one connection
// pool, so consecutive requests to a host reuse the connection and the TLS session. A call made
// from `while_waiting` while a transfer runs gives an empty answer.
WebAnswer web_get(const WebRequest& request);
