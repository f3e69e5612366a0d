// libcurl's multi interface as the transport of the transfer core (transfer_core.h): what libcurl
// saw is reported to the core, and a transfer the core stops is taken out of the multi handle, the
// documented way to cancel one.
#include "web.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "build_settings.h"
#include "clock.h"
#include "transfer_core.h"

namespace {

// Connections to one server at most, of all sets: six of pictures and two of pages. A server that
// takes few streams at once (SETTINGS_MAX_CONCURRENT_STREAMS) gets its transfers queued in libcurl
// beyond them, not a connection each.
constexpr long most_connections_per_host = 8;
// What libcurl reads at once, and holds for a stream of an HTTP/2 connection whose bytes arrive
// while another transfer reads the connection: room for a whole typical picture, so that such a
// stream rarely makes libcurl pause the connection's input for it (see nudge_multiplexed).
constexpr long receive_buffer_bytes = 512L * 1024;

struct TransferSet;

// The pool of this deliverable: the multi handle keeps the open connections and every transfer
// runs in it, the share object keeps TLS sessions and the DNS cache for new connections. Made at
// the first transfer and released at process end, before libcurl's own clean-up.
struct Pool {
    CURLM* multi;
    CURLSH* share;
    // Every set alive, whose transfers all run in the one multi handle.
    std::set<TransferSet*> sets;

    Pool()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 16L);
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, most_connections_per_host);
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~Pool()
    {
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
        curl_global_cleanup();
    }
};

Pool& pool()
{
    static Pool kept;
    return kept;
}

// "scheme://host:port" of an http or https address with a host; "" for anything else, which can
// never be fetched.
std::string origin_of(const char* url)
{
    CURLU* parts = curl_url();
    std::string origin;
    if (curl_url_set(parts, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
            (std::string(scheme) == "http" || std::string(scheme) == "https") && host[0] != '\0')
            origin = std::string(scheme) + "://" + host + ":" + port;
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parts);
    return origin;
}

curl_slist* header_list(const std::string& lines)
{
    curl_slist* list = nullptr;
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find("\r\n", start);
        if (end == std::string::npos)
            end = lines.size();
        if (end > start)
            list = curl_slist_append(list, lines.substr(start, end - start).c_str());
        start = end + 2;
    }
    // Keeps libcurl from adding an Accept line of its own; an empty entry itself is never sent.
    return curl_slist_append(list, "Accept:");
}

std::string final_header(CURL* easy, const char* name)
{
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK)
        return {};
    return header->value;
}

// One running transfer.
struct Transfer {
    TransferSet* owner;
    TransferState state;
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    // Riding an HTTP/2 connection (or bound for a server known to offer one): not counted
    // against the set's `at_once`, which limits connections of HTTP/1.1.
    bool multiplexed;
    bool header_seen = false;

    Transfer(TransferSet* owner, TransferState queued)
        : owner(owner), state(std::move(queued)), multiplexed(speaks_http2(state.origin()))
    {
    }
    ~Transfer()
    {
        curl_multi_remove_handle(pool().multi, easy);
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
};

// The transfers of one WebTransfers.
struct TransferSet {
    std::size_t next_number = 0;
    TransferQueue queued;
    bool deferring = false;
    std::map<std::size_t, std::unique_ptr<Transfer>> running;
    std::vector<std::pair<std::size_t, WebAnswer>> finished;

    explicit TransferSet(std::size_t at_once) : queued(at_once) {}
};

// Tells the core the final answer's head, once: at its first body byte, or at the end for an answer
// without a body.
void take_head(Transfer& transfer)
{
    if (transfer.state.has_answer())
        return;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0)
        return;
    char* content_type = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_TYPE, &content_type);
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    transfer.state.answered(static_cast<int>(status), content_type ? content_type : "",
                            final_header(transfer.easy, "Content-Encoding"), length);
}

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user)
{
    Transfer& transfer = *static_cast<Transfer*>(user);
    transfer.state.bytes_arrived(tick_count());
    take_head(transfer);
    return transfer.state.take_piece(data, size * count) ? size * count : 0;  // 0 ends the transfer
}

// Notes that the transfer rides an HTTP/2 connection, and so will every later one to its server.
void note_multiplexed(Transfer& transfer)
{
    transfer.multiplexed = true;
    char* url = nullptr;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
        note_http2(origin_of(url));
}

// Called once the transfer's connection is up, before its request goes out: a TLS connection whose
// server chose HTTP/2 (ALPN) is known as such a round trip before the first answer would tell, so
// the transfers queued for that server join it at once.
int connection_ready(void* user, char*, char*, int, int)
{
    Transfer& transfer = *static_cast<Transfer*>(user);
    transfer.state.connected(tick_count());
    curl_tlssessioninfo* tls = nullptr;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls &&
        tls->backend == CURLSSLBACKEND_OPENSSL && tls->internals) {
        const unsigned char* protocol = nullptr;
        unsigned int length = 0;
        SSL_get0_alpn_selected(static_cast<SSL*>(tls->internals), &protocol, &length);
        if (length == 2 && protocol[0] == 'h' && protocol[1] == '2')
            note_multiplexed(transfer);
    }
    return CURL_PREREQFUNC_OK;
}

std::size_t receive_header(char*, std::size_t size, std::size_t count, void* user)
{
    Transfer& transfer = *static_cast<Transfer*>(user);
    transfer.state.bytes_arrived(tick_count());
    if (!transfer.header_seen) {
        // The first header line tells the protocol of the connection the transfer runs on.
        transfer.header_seen = true;
        long version = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_HTTP_VERSION, &version);
        if (version == CURL_HTTP_VERSION_2_0)
            note_multiplexed(transfer);
        else
            transfer.multiplexed = false;
    }
    return size * count;
}

void configure(Transfer& transfer)
{
    const WebRequest& request = transfer.state.request();
    CURL* easy = transfer.easy;
    transfer.headers = header_list(request.header_lines);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, pool().share);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // HTTP/2 where the https server offers it, HTTP/1.1 otherwise; an https transfer waits for a
    // connection being opened to its server rather than opening one more, so that it can share it
    // (an http one never could).
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, transfer.state.origin().starts_with("https:") ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, receive_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, connection_ready);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.size_limit));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receive_buffer_bytes);
    // TLS 1.2 or 1.3, nothing older. Proxies are libcurl's own reading of http_proxy, https_proxy
    // and no_proxy, credentials written in them included, which no option here overrides.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (VORLIX_CA_BUNDLE[0] != '\0')
        curl_easy_setopt(easy, CURLOPT_CAINFO, VORLIX_CA_BUNDLE);
}

// libcurl's word on how a transfer ended.
TransportEnd end_of(Transfer& transfer, CURLcode result)
{
    switch (result) {
    case CURLE_OK:
        return TransportEnd::finished;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return TransportEnd::never_fetchable;
    case CURLE_OPERATION_TIMEDOUT:
        return TransportEnd::timed_out;
    case CURLE_FILESIZE_EXCEEDED:  // the announced length is past the limit
        transfer.state.stop(WebEnd::too_large);
        return TransportEnd::stopped;
    case CURLE_WRITE_ERROR:  // the core refused a piece, its reason kept
        return transfer.state.stop_reason() ? TransportEnd::stopped : TransportEnd::broke;
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
        // libcurl asks again itself for a request that a connection going away left unanswered
        // (REFUSED_STREAM, a GOAWAY before its stream, a kept-alive connection closed), but five
        // times at most: a server that takes few requests per connection refuses the last pictures
        // of a page more often than that, each time all of them pile onto the next connection. A
        // request that was handed to an HTTP/2 connection as it finished with its last stream ends
        // with nothing at all (CURLE_HTTP2).
        return transfer.header_seen ? TransportEnd::broke : TransportEnd::refused;
    default:
        return TransportEnd::broke;
    }
}

// The proxy's address, "ip:port" as libcurl reached it, where the transfer went through one.
std::string proxy_address(CURL* easy)
{
    char* ip = nullptr;
    long port = 0;
    if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) != CURLE_OK || !ip || !*ip ||
        curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port) != CURLE_OK)
        return {};
    // An IPv6 address goes in brackets.
    const bool bracketed = std::strchr(ip, ':') != nullptr;
    std::string address = bracketed ? "[" : "";
    address.append(ip).append(bracketed ? "]:" : ":").append(std::to_string(port));
    return address;
}

WebAnswer answer_of(Transfer& transfer, TransportEnd how)
{
    // A proxy that refused to open a tunnel (https) answered the CONNECT, not the request.
    long tunnel_status = 0;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_HTTP_CONNECTCODE, &tunnel_status) == CURLE_OK &&
        tunnel_status == 407)
        transfer.state.answered(407, {}, {}, -1);
    else
        take_head(transfer);
    return transfer.state.finish(how, proxy_address(transfer.easy));
}

// Makes every running transfer on an HTTP/2 connection read its connection once more.
//
// libcurl 7.88's HTTP/2 layer pauses the decoding of a connection's input when a DATA frame comes
// for a stream whose receive buffer is full while another transfer reads the connection; the rest
// of what it read from the socket then waits in the connection's input buffer until the paused
// stream's transfer has taken its bytes and reads again. A transfer that took its last bytes
// (its Content-Length) from the paused frame ends without reading again, and its check for input
// still buffered compares the wrong way round (cf_h2_data_pending), so the frames of the other
// streams stay in that buffer until the socket brings something new, which a server that has sent
// everything never does: those transfers stall to their time bound a few bytes short.
//
// Toggling a transfer's send pause (a GET sends nothing more, so nothing else changes; the stream's
// receive window is set to the size it has) is libcurl's documented way to make it check its
// connection for input at once: its next run reads, and a read decodes the buffered input first.
// Done whenever a multiplexed transfer ends, for all of them, since only those can leave input.
void nudge_multiplexed()
{
    for (TransferSet* set : pool().sets)
        for (const auto& [number, transfer] : set->running)
            if (transfer->multiplexed) {
                curl_easy_pause(transfer->easy, CURLPAUSE_SEND);
                curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
            }
}

// Ends a running transfer with its answer; false when it rode no HTTP/2 connection.
bool end_transfer(TransferSet& set, std::size_t number, WebAnswer answer)
{
    const bool multiplexed = set.running.at(number)->multiplexed;
    set.finished.emplace_back(number, std::move(answer));
    set.running.erase(number);  // out of the multi handle
    return multiplexed;
}

// Hands each ended transfer of the pool to its set, which may be another set than the caller's,
// and ends those past a bound.
void collect_ended()
{
    int left = 0;
    bool multiplexed_ended = false;
    while (CURLMsg* message = curl_multi_info_read(pool().multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        TransferSet& owner = *transfer->owner;
        const std::size_t number = transfer->state.number();
        const TransportEnd how = end_of(*transfer, message->data.result);
        multiplexed_ended |= transfer->multiplexed;
        if (transfer->state.ask_again(how, tick_count())) {
            // On a fresh handle, so that libcurl's own count of attempts starts over.
            owner.queued.push_front(std::move(transfer->state));
            owner.running.erase(number);
            continue;
        }
        end_transfer(owner, number, answer_of(*transfer, how));
    }
    const std::uint32_t now = tick_count();
    for (TransferSet* set : pool().sets) {
        std::vector<std::size_t> late;
        for (const auto& [number, transfer] : set->running)
            if (transfer->state.out_of_time(now))
                late.push_back(number);
        for (std::size_t number : late) {
            TransferState& state = set->running.at(number)->state;
            state.stop(WebEnd::timed_out);
            multiplexed_ended |= end_transfer(*set, number, state.finish(TransportEnd::stopped));
        }
    }
    if (multiplexed_ended)
        nudge_multiplexed();
}

// Launches the set's queued transfers that the queue lets run.
void start_queued(TransferSet& set)
{
    for (;;) {
        const auto own_connections = static_cast<std::size_t>(std::count_if(
            set.running.begin(), set.running.end(), [](const auto& running) { return !running.second->multiplexed; }));
        std::optional<TransferState> next = set.queued.next(own_connections, set.running.size());
        if (!next)
            return;
        const std::size_t number = next->number();
        auto transfer = std::make_unique<Transfer>(&set, std::move(*next));
        configure(*transfer);
        transfer->state.launched(tick_count());
        curl_multi_add_handle(pool().multi, transfer->easy);
        set.running.emplace(number, std::move(transfer));
    }
}

}  // namespace

struct WebTransfers::State : TransferSet {
    using TransferSet::TransferSet;
};

WebTransfers::WebTransfers(std::size_t at_once) : state_(std::make_unique<State>(at_once))
{
    pool().sets.insert(state_.get());
}

WebTransfers::~WebTransfers()
{
    pool().sets.erase(state_.get());
    // Its transfers leave the multi handle now: one of them may have left input of the others.
    const bool multiplexed = std::any_of(state_->running.begin(), state_->running.end(),
                                         [](const auto& running) { return running.second->multiplexed; });
    state_->running.clear();
    if (multiplexed)
        nudge_multiplexed();
}

std::size_t WebTransfers::start(const WebRequest& request)
{
    const std::size_t number = state_->next_number++;
    std::string origin = origin_of(request.url.c_str());
    TransferState transfer(number, request, origin);
    if (origin.empty()) {
        state_->finished.emplace_back(number, transfer.finish(TransportEnd::never_fetchable));
    } else {
        // Added to the pool at once when there is room: any set's waiting then moves it, so a
        // transfer asked for ahead runs while other sets' transfers are waited for.
        state_->queued.push(std::move(transfer));
        start_queued(*state_);
    }
    return number;
}

std::vector<std::pair<std::size_t, WebAnswer>> WebTransfers::take_finished(int wait_ms)
{
    const std::uint32_t begun = tick_count();
    state_->deferring = false;
    state_->queued.defer_new_connections(false);
    for (;;) {
        start_queued(*state_);
        for (TransferSet* set : pool().sets)
            if (set->deferring)
                start_queued(*set);
        int running = 0;
        curl_multi_perform(pool().multi, &running);
        collect_ended();
        const std::uint32_t waited = tick_count() - begun;
        if (!state_->finished.empty() || state_->running.empty() || waited >= static_cast<std::uint32_t>(wait_ms))
            break;
        // Woken by the network, and at least every transfer_check_ms to check the bounds.
        const std::uint32_t wait = std::min(static_cast<std::uint32_t>(wait_ms) - waited, transfer_check_ms);
        curl_multi_poll(pool().multi, nullptr, 0, static_cast<int>(wait), nullptr);
    }
    start_queued(*state_);
    std::vector<std::pair<std::size_t, WebAnswer>> ended;
    ended.swap(state_->finished);
    return ended;
}

std::size_t WebTransfers::unfinished() const
{
    return state_->queued.size() + state_->running.size() + state_->finished.size();
}

void WebTransfers::defer_new_connections()
{
    state_->deferring = true;
    state_->queued.defer_new_connections(true);
}
