// HTTP GET transfers over http and https, several side by side over the deliverable's one pool of
// reused connections and TLS sessions (libcurl on Linux, WinHTTP on Windows).
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "text_types.h"

struct WebRequest {
    // Only "http://" and "https://" addresses with a host are fetched; anything else ends at once
    // with an empty answer and never_fetchable set.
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
};

struct WebAnswer {
    // What arrived of the final response's body (redirects followed, status not examined), also
    // when the transfer broke off; empty when nothing arrived, the size limit was passed or a
    // time-out ended the transfer.
    Bytes body;
    // Header values of the final response, "" when absent.
    std::string content_type;
    std::string content_encoding;
    // The address can never be fetched (not http or https, no host, malformed): asking again is
    // pointless.
    bool never_fetchable = false;
    // The transfer ended on one of its time-outs (connecting, stall_timeout seconds without a byte,
    // or overall_timeout): asking again would likely take as long.
    bool timed_out = false;
};

// A set of transfers run side by side, at most `at_once` at a time, the rest queued in the order
// they were started. Redirects (up to 10, between http and https) are followed; no compression is
// asked for and none is undone. https servers are checked against the system's store, or the CA
// file of the build setting VORLIX_CA_BUNDLE when set. Transfers still running when the set is
// destroyed are abandoned.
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

private:
    struct State;
    std::unique_ptr<State> state_;
};
