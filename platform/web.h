// HTTP GET transfers over http and https, several side by side over the deliverable's one pool of
// reused connections and TLS sessions (libcurl on Linux, WinHTTP on Windows).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "text_types.h"

struct WebRequest {
    // Only "http://" and "https://" addresses with a host are fetched; anything else ends at once
    // with an empty answer that ended WebEnd::never_fetchable.
    std::string url;
    // Header lines separated by CR LF, each sent as written; empty lines are skipped. Besides
    // them only Host is sent.
    std::string header_lines;
    // A body longer than this gives an empty answer; the transfer stops as soon as it is passed.
    std::size_t size_limit = 0;
    // Seconds to connect; seconds without a byte arriving before the transfer gives up; seconds the
    // whole transfer may take (0: no bound).
    long connect_timeout = 0;
    long stall_timeout = 0;
    long overall_timeout = 0;
    // Where the body goes as it arrives, piece by piece in order, in place of WebAnswer::body.
    // Called inside take_finished (libcurl) or on a thread of the system's pool (WinHTTP), never
    // twice at once for one transfer and never after its answer was handed back; it must touch
    // nothing but state of its own transfer. Returning false (or throwing) stops the transfer
    // (WebEnd::sink_failed).
    std::function<bool(const char* data, std::size_t size)> sink;
    // Only a final answer that succeeded (status 2xx, Content-Type not text/html) is taken: any other
    // is read to its end, its body neither kept nor given to the sink, and ends WebEnd::unsuccessful.
    bool successful_only = false;
};

// How a transfer ended.
enum class WebEnd {
    complete,         // the body arrived to its end: the announced length, or the server's orderly end
    never_fetchable,  // not http or https, no host, malformed: asking again is pointless
    no_answer,        // no connection, or it failed before the answer's headers (refused, reset, TLS, name)
    timed_out,        // connecting, stall_timeout seconds without a byte, or overall_timeout
    too_large,        // the body passed size_limit
    cut_short,        // the connection ended or broke before the body's announced end
    sink_failed,      // the sink refused a piece (or threw)
    unsuccessful,     // successful_only: the final answer was an error (status) or a page
    proxy_login,      // the proxy asked for a login (407) that it did not get
};

struct WebAnswer {
    // What arrived of the final response's body (redirects followed, status not examined unless
    // successful_only), also when the transfer broke off; empty when nothing arrived, the size limit
    // was passed, a time-out ended the transfer, the request had a sink, the answer was not taken
    // (unsuccessful) or came from a proxy asking for a login.
    Bytes body;
    // Bytes of the body that arrived (kept in body or given to the sink).
    std::uint64_t received = 0;
    // The final response's Content-Length, -1 when it announced none.
    std::int64_t announced_length = -1;
    WebEnd end = WebEnd::complete;
    // Header values of the final response, "" when absent.
    std::string content_type;
    std::string content_encoding;
    // The final response's status; 0 when none came.
    int status = 0;
    // proxy_login: the proxy that asked, "host:port" without any credentials ("" when not known).
    std::string proxy;
};

// A set of transfers run side by side, at most `at_once` at a time, the rest queued in the order
// they were started. Redirects (up to 10, between http and https) are followed; no compression is
// asked for and none is undone. https servers are checked against the system's store, or the CA
// file of the build setting VORLIX_CA_BUNDLE when set. The rules every transfer obeys are the
// transfer core's (transfer_core.h). Transfers still running when the set is destroyed are
// abandoned; the destructor waits only for a sink that holds a piece, window events running.
class WebTransfers {
public:
    explicit WebTransfers(std::size_t at_once = 6);
    ~WebTransfers();
    WebTransfers(const WebTransfers&) = delete;
    WebTransfers& operator=(const WebTransfers&) = delete;

    // Queues a transfer; it starts as soon as fewer than `at_once` run. Returns its number: 0 for the
    // set's first, then counting up.
    std::size_t start(const WebRequest& request);
    // Lets the transfers run for up to `wait_ms` milliseconds, returning as soon as one or more have
    // ended; the answers of those that ended since the last call, by number. Never blocks past
    // wait_ms, so the caller can run window events between calls.
    std::vector<std::pair<std::size_t, WebAnswer>> take_finished(int wait_ms);
    // Started and not yet handed back by take_finished.
    std::size_t unfinished() const;
    // Until take_finished is first called, transfers start only where they open no connection: as
    // streams of a connection to a server known to speak HTTP/2, run while other sets are waited
    // for. The rest wait for take_finished. A server is known to speak HTTP/2 from its TLS handshake
    // (libcurl) or from an earlier answer (WinHTTP on Windows 10 1607 and later; Wine tells none).
    void defer_new_connections();

private:
    struct State;
    std::unique_ptr<State> state_;
};
