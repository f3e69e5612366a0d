// What every transfer obeys, whichever client speaks to the server: the queue of a set of transfers,
// the time bounds, the size limit, the sink, the answer's status, and how a transfer ended. The
// transports (platform/linux/web.cpp on libcurl, platform/windows/web.cpp on WinHTTP) only report
// what their client saw and do what these rules decide. Nothing here locks: a transport whose
// client calls back on other threads guards each object with its own lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "web.h"

// How often a transport checks the time bounds of its running transfers, at the longest.
constexpr std::uint32_t transfer_check_ms = 100;
// Transfers that ride an HTTP/2 connection beside others, at most, in one set: the usual server
// limit of concurrent streams is 100 and more.
constexpr std::size_t most_streams = 64;

// "scheme://host:port" of the servers of this process that answered over HTTP/2 (learnt from a
// TLS handshake or an answer): transfers to them can run as streams of one connection.
bool speaks_http2(const std::string& origin);
void note_http2(const std::string& origin);

// How the client saw a transfer end.
enum class TransportEnd {
    finished,         // the server ended the body in order (its length, its stream's end, its close)
    broke,            // the connection failed, before the answer's head or within the body
    timed_out,        // the client's own time-out, a backup of the bounds here
    never_fetchable,  // the client cannot even try the address
    stopped,          // the transport stopped it because stop_reason() said so
    refused,          // the server let the request go unanswered for a new connection (an HTTP/2 GOAWAY
                      // or REFUSED_STREAM, its limit of requests per connection): safe to ask again
};

// One transfer: its request, its clocks, and what arrived of its answer.
class TransferState {
public:
    TransferState(std::size_t number, WebRequest request, std::string origin);

    std::size_t number() const { return number_; }
    const WebRequest& request() const { return request_; }
    const std::string& origin() const { return origin_; }

    // The transport launched it: its clocks start.
    void launched(std::uint32_t now);
    // Its request goes out on a connection: the connect bound no longer holds, and the stall clock
    // starts again (a transfer may have waited for a connection or a stream of one till now).
    void connected(std::uint32_t now);
    // A byte of any kind arrived (head or body): the stall clock starts again.
    void bytes_arrived(std::uint32_t now);
    // The final answer's head (redirects followed). A proxy asking for a login (407) stops it.
    void answered(int status, std::string content_type, std::string content_encoding,
                  std::int64_t announced_length);
    bool has_answer() const { return answered_; }

    // A piece of the body arrived: kept in the answer, given to the sink, or dropped (an answer
    // that is not a success where only those count). False when the transfer must stop. A body
    // of known length is kept in exactly its size.
    bool take_piece(const char* data, std::size_t size);
    // The same in two steps, for a transport that calls the sink outside its lock: admit_piece
    // (under the lock) keeps or drops the piece, or says that it goes to the sink; if so, sink_piece runs the sink
    // (without the lock; never twice at once for one transfer) and sink_done (under the lock) takes
    // its word. A sink that throws has refused the piece.
    enum class Admitted { taken, to_sink, stop };
    Admitted admit_piece(const char* data, std::size_t size);
    bool sink_piece(const char* data, std::size_t size) const;
    bool sink_done(bool accepted);

    // A bound passed at `now`: the connection took too long, no byte came for too long, or the whole
    // transfer did. The transport then stops it (stop_reason() is timed_out).
    bool out_of_time(std::uint32_t now) const;
    // Stops it for a reason of the caller's (a bound, or WebEnd::no_answer for a broken callback).
    void stop(WebEnd reason);
    // Why the rules stopped it, if they did.
    std::optional<WebEnd> stop_reason() const { return stop_reason_; }

    // A refused request is asked for again over a new connection, a bounded number of times and
    // within its time bounds, rather than ended: true when the transport is to queue it again.
    bool ask_again(TransportEnd how, std::uint32_t now);

    // The answer, however the transfer ended; the body moves out. The proxy, "host:port" without
    // credentials, is named in an answer that ended proxy_login.
    WebAnswer finish(TransportEnd how, const std::string& proxy = {});

private:
    std::size_t number_;
    WebRequest request_;
    std::string origin_;
    std::uint32_t started_ = 0;
    std::uint32_t last_byte_ = 0;
    bool connected_ = false;
    bool answered_ = false;
    int refusals_ = 0;
    bool success_ = true;  // the final answer counts: 2xx and no page where only those count
    std::optional<WebEnd> stop_reason_;
    WebAnswer answer_;
};

// The transfers of one set waiting for their turn, in the order they were started.
class TransferQueue {
public:
    explicit TransferQueue(std::size_t at_once) : at_once_(at_once == 0 ? 1 : at_once) {}

    void push(TransferState transfer) { queued_.push_back(std::move(transfer)); }
    // Ahead of the others: a transfer asked for again.
    void push_front(TransferState transfer) { queued_.push_front(std::move(transfer)); }
    bool empty() const { return queued_.empty(); }
    std::size_t size() const { return queued_.size(); }
    // Until the set is first waited on, its transfers start only as streams of a known HTTP/2 server.
    void defer_new_connections(bool deferring) { deferring_ = deferring; }
    // The next transfer to launch, given how many of the set run on connections of their own
    // (`on_own_connections`: at most at_once) and in all (at most most_streams); none while it must
    // wait. A transfer bound for a server known to speak HTTP/2 rides a shared connection.
    std::optional<TransferState> next(std::size_t on_own_connections, std::size_t running);

private:
    std::size_t at_once_;
    bool deferring_ = false;
    std::deque<TransferState> queued_;
};
