#include "web.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <deque>
#include <map>
#include <set>

#include "build_settings.h"
#include "clock.h"

namespace {

// Transfers that ride an HTTP/2 connection beside others, at most, in one set: the usual server
// limit of concurrent streams is 100 and more.
constexpr std::size_t most_streams = 64;

struct TransferSet;

// The pool of this deliverable: the multi handle keeps the open connections and every transfer
// runs in it, the share object keeps TLS sessions and the DNS cache for new connections. Made at
// the first transfer and released at process end, before libcurl's own clean-up.
struct Pool {
    CURLM* multi;
    CURLSH* share;
    // Scheme, host and port of the servers that answered over HTTP/2: new transfers to them join
    // the connection there, streams beside the others.
    std::set<std::string> multiplexed_origins;
    // Sets deferring new connections, whose transfers to those servers any set's wait starts.
    std::set<TransferSet*> deferring;

    Pool()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 16L);
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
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

struct Transfer;

// A transfer waiting for its turn, with its origin read once from its address.
struct QueuedTransfer {
    std::size_t number;
    WebRequest request;
    std::string origin;
};

// The transfers of one WebTransfers.
struct TransferSet {
    std::size_t at_once = 1;
    std::size_t next_number = 0;
    std::deque<QueuedTransfer> queued;
    std::map<std::size_t, std::unique_ptr<Transfer>> running;
    std::vector<std::pair<std::size_t, WebAnswer>> finished;
};

// One running transfer.
struct Transfer {
    TransferSet* owner;
    std::size_t number;
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    Bytes body;
    std::function<bool(const char*, std::size_t)> sink;
    std::uint64_t received = 0;
    std::size_t limit;
    // Riding an HTTP/2 connection (or bound for a server known to offer one): not counted
    // against the set's `at_once`, which limits connections of HTTP/1.1.
    bool multiplexed;
    bool answered = false;
    bool over_limit = false;
    bool sink_failed = false;
    // Milliseconds without a byte before it gives up (0: never), and when the last byte came.
    std::uint32_t stall_ms;
    std::uint32_t last_byte;
    bool stalled = false;

    Transfer(TransferSet* owner, const QueuedTransfer& queued)
        : owner(owner), number(queued.number), sink(queued.request.sink), limit(queued.request.size_limit),
          multiplexed(pool().multiplexed_origins.contains(queued.origin)),
          stall_ms(static_cast<std::uint32_t>(queued.request.stall_timeout) * 1000), last_byte(tick_count())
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

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user)
{
    Transfer& transfer = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    transfer.last_byte = tick_count();
    if (n > transfer.limit - transfer.received) {
        transfer.over_limit = true;
        Bytes().swap(transfer.body);
        return 0;  // ends the transfer
    }
    transfer.received += n;
    if (transfer.sink) {
        if (transfer.sink(data, n))
            return n;
        transfer.sink_failed = true;
        return 0;
    }
    if (transfer.body.empty()) {
        // A body of known length is held in exactly its size.
        curl_off_t length = -1;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0 && static_cast<std::size_t>(length) <= transfer.limit)
            transfer.body.reserve(static_cast<std::size_t>(length));
    }
    transfer.body.append(data, n);
    return n;
}

// Notes that the transfer rides an HTTP/2 connection, and so will every later one to its server.
void note_multiplexed(Transfer& transfer)
{
    transfer.multiplexed = true;
    char* url = nullptr;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
        pool().multiplexed_origins.insert(origin_of(url));
}

// Called once the transfer's connection is up, before its request goes out: a TLS connection whose
// server chose HTTP/2 (ALPN) is known as such a round trip before the first answer would tell, so
// the transfers queued for that server join it at once.
int connection_ready(void* user, char*, char*, int, int)
{
    Transfer& transfer = *static_cast<Transfer*>(user);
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
    transfer.last_byte = tick_count();
    if (!transfer.answered) {
        // The first header line tells the protocol of the connection the transfer runs on.
        transfer.answered = true;
        long version = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_HTTP_VERSION, &version);
        if (version == CURL_HTTP_VERSION_2_0)
            note_multiplexed(transfer);
        else
            transfer.multiplexed = false;
    }
    return size * count;
}

// Called by libcurl about once a second and whenever bytes move: ends a transfer that has gone
// too long without a byte.
int check_stall(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    Transfer& transfer = *static_cast<Transfer*>(user);
    if (transfer.stall_ms != 0 && tick_count() - transfer.last_byte > transfer.stall_ms) {
        transfer.stalled = true;
        return 1;
    }
    return 0;
}

void configure(Transfer& transfer, const QueuedTransfer& queued)
{
    const WebRequest& request = queued.request;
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
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, queued.origin.starts_with("https:") ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, receive_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, connection_ready);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, check_stall);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.size_limit));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, request.connect_timeout);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, request.overall_timeout);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // TLS 1.2 or 1.3, nothing older. Proxies are libcurl's own reading of http_proxy, https_proxy
    // and no_proxy, which no option here overrides.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (VORLIX_CA_BUNDLE[0] != '\0')
        curl_easy_setopt(easy, CURLOPT_CAINFO, VORLIX_CA_BUNDLE);
}

WebEnd end_of(const Transfer& transfer, CURLcode result)
{
    if (transfer.stalled || result == CURLE_OPERATION_TIMEDOUT)
        return WebEnd::timed_out;
    if (transfer.over_limit || result == CURLE_FILESIZE_EXCEEDED)
        return WebEnd::too_large;
    if (transfer.sink_failed)
        return WebEnd::sink_failed;
    switch (result) {
    case CURLE_OK:
        return WebEnd::complete;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return WebEnd::never_fetchable;
    case CURLE_PARTIAL_FILE:
        return WebEnd::cut_short;
    default: {
        // A failure after the answer's headers broke the body off.
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        return status != 0 ? WebEnd::cut_short : WebEnd::no_answer;
    }
    }
}

// What arrived, however the transfer ended.
WebAnswer answer_of(Transfer& transfer, CURLcode result)
{
    WebAnswer answer;
    answer.end = end_of(transfer, result);
    answer.received = transfer.received;
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        answer.announced_length = length;
    if (answer.end == WebEnd::timed_out || answer.end == WebEnd::too_large)
        return answer;
    answer.body = std::move(transfer.body);
    char* content_type = nullptr;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type)
        answer.content_type = content_type;
    answer.content_encoding = final_header(transfer.easy, "Content-Encoding");
    return answer;
}

// Starts queued transfers while fewer than at_once run that are not multiplexed, and fewer than
// most_streams in all; a set deferring new connections only those bound for a multiplexed server.
void start_queued(TransferSet& state)
{
    std::size_t counted = 0;
    for (const auto& [number, transfer] : state.running)
        counted += transfer->multiplexed ? 0 : 1;
    while (counted < state.at_once && state.running.size() < most_streams && !state.queued.empty()) {
        if (pool().deferring.contains(&state) && !pool().multiplexed_origins.contains(state.queued.front().origin))
            return;
        const QueuedTransfer queued = std::move(state.queued.front());
        state.queued.pop_front();
        auto transfer = std::make_unique<Transfer>(&state, queued);
        configure(*transfer, queued);
        curl_multi_add_handle(pool().multi, transfer->easy);
        counted += transfer->multiplexed ? 0 : 1;
        state.running.emplace(queued.number, std::move(transfer));
    }
}

// Hands each ended transfer of the pool to its set, which may be another set than the caller's.
void collect_ended()
{
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(pool().multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode result = message->data.result;
        TransferSet& owner = *transfer->owner;
        owner.finished.emplace_back(transfer->number, answer_of(*transfer, result));
        owner.running.erase(transfer->number);
    }
}

}  // namespace

struct WebTransfers::State : TransferSet {};

WebTransfers::WebTransfers(std::size_t at_once) : state_(std::make_unique<State>())
{
    state_->at_once = at_once == 0 ? 1 : at_once;
    pool();
}

WebTransfers::~WebTransfers()
{
    pool().deferring.erase(state_.get());
}

std::size_t WebTransfers::start(const WebRequest& request)
{
    const std::size_t number = state_->next_number++;
    std::string origin = origin_of(request.url.c_str());
    if (origin.empty()) {
        WebAnswer answer;
        answer.end = WebEnd::never_fetchable;
        state_->finished.emplace_back(number, std::move(answer));
    } else {
        // Added to the pool at once when there is room: any set's waiting then moves it, so a
        // transfer asked for ahead runs while other sets' transfers are waited for.
        state_->queued.push_back({number, request, std::move(origin)});
        start_queued(*state_);
    }
    return number;
}

std::vector<std::pair<std::size_t, WebAnswer>> WebTransfers::take_finished(int wait_ms)
{
    const std::uint32_t begun = tick_count();
    pool().deferring.erase(state_.get());
    for (;;) {
        start_queued(*state_);
        for (TransferSet* deferring : pool().deferring)
            start_queued(*deferring);
        int running = 0;
        curl_multi_perform(pool().multi, &running);
        collect_ended();
        const std::uint32_t waited = tick_count() - begun;
        if (!state_->finished.empty() || state_->running.empty() || waited >= static_cast<std::uint32_t>(wait_ms))
            break;
        curl_multi_poll(pool().multi, nullptr, 0, static_cast<int>(static_cast<std::uint32_t>(wait_ms) - waited),
                        nullptr);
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
    pool().deferring.insert(state_.get());
}
