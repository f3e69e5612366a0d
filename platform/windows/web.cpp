#include "web.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "wide.h"

// WinHTTP in its asynchronous mode: each transfer is a small state machine that WinHTTP's callbacks
// drive (request sent, headers in, data available, data read), so no thread ever waits inside
// WinHTTP for a server. The time bounds are checked by take_finished on the caller's thread (and by
// every callback); a transfer past one is cancelled the documented way, by closing its request
// handle, and whatever WinHTTP still reports for it afterwards finds it ended and does nothing.
// A request handle is used by one thread at a time and never after it was closed: it is closed
// only while no call on it is under way, and a transfer's state lives until WinHTTP's last word on
// its handle (HANDLE_CLOSING).
//
// The sessions keep the connections and TLS sessions for reuse, one per proxy setting. https
// servers are checked against Windows' own certificate store alone (VORLIX_CA_BUNDLE is for
// libcurl; the tests trust their CA in the store of their Wine prefix). WinHTTP's own decompression
// stays off and cookies are not kept.

namespace {

using Clock = std::chrono::steady_clock;

// How the current user reaches the web, as Internet Options (and so the browsers) have it.
struct ProxyChoice {
    DWORD access = WINHTTP_ACCESS_TYPE_NO_PROXY;
    std::wstring proxy;   // "host:port", or per scheme "http=host:port;https=host:port"
    std::wstring bypass;  // hosts reached directly, ";"-separated, "<local>" for names without a dot

    bool operator<(const ProxyChoice& other) const
    {
        return std::tie(access, proxy, bypass) < std::tie(other.access, other.proxy, other.bypass);
    }
};

std::wstring taken(LPWSTR text)
{
    std::wstring kept = text ? text : L"";
    if (text)
        GlobalFree(text);
    return kept;
}

// Read afresh for each set of transfers, so a change of settings counts from the next fetch on.
ProxyChoice users_proxy()
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return {WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, {}, {}};
    const bool automatic = config.fAutoDetect || config.lpszAutoConfigUrl;
    taken(config.lpszAutoConfigUrl);
    ProxyChoice choice{WINHTTP_ACCESS_TYPE_NO_PROXY, taken(config.lpszProxy), taken(config.lpszProxyBypass)};
    if (automatic)
        choice.access = WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY;
    else if (!choice.proxy.empty())
        choice.access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    return choice;
}

void CALLBACK on_status(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length);

HINTERNET open_session(const ProxyChoice& choice)
{
    // Automatic configuration (WPAD, a PAC script, falling back to the manual proxy) is WinHTTP's own
    // work since Windows 8.1, done without blocking. Where it cannot be had, the manual proxy.
    HINTERNET session = nullptr;
    if (choice.access == WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY)
        session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!session) {
        const bool named = !choice.proxy.empty();
        session = WinHttpOpen(nullptr, named ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                              named ? choice.proxy.c_str() : WINHTTP_NO_PROXY_NAME,
                              named && !choice.bypass.empty() ? choice.bypass.c_str() : WINHTTP_NO_PROXY_BYPASS,
                              WINHTTP_FLAG_ASYNC);
    }
    if (!session)
        return nullptr;
    // TLS 1.2 and 1.3; a Windows without 1.3 refuses the pair and gets 1.2 alone.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
    // Handles made from the session inherit the callback.
    WinHttpSetStatusCallback(session, on_status,
                             WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_RECEIVE_RESPONSE |
                                 WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING,
                             0);
    return session;
}

// One session per proxy setting, made when first needed and kept to the end of the process: closing
// one while the library is being unloaded could wait on WinHTTP's own threads under the loader lock.
HINTERNET session_for(const ProxyChoice& choice)
{
    static std::mutex lock;
    static std::map<ProxyChoice, HINTERNET> sessions;
    std::lock_guard<std::mutex> hold(lock);
    HINTERNET& session = sessions[choice];
    if (!session)
        session = open_session(choice);
    return session;
}

// Header bytes travel unchanged: each byte is one wide character, which WinHTTP narrows back.
std::wstring widen_bytes(std::string_view bytes)
{
    return std::wstring(bytes.begin(), bytes.end());
}

std::string narrow_bytes(std::wstring_view wide)
{
    std::string bytes;
    for (wchar_t c : wide)
        bytes += c < 0x100 ? static_cast<char>(c) : '?';
    return bytes;
}

bool starts_with_no_case(const std::string& text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::string header_value(HINTERNET request, DWORD query)
{
    DWORD size = 0;
    WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return {};
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    value.resize(size / sizeof(wchar_t));
    return narrow_bytes(value);
}

// Where a transfer goes.
struct Address {
    std::wstring host;
    std::wstring target;  // path and query
    INTERNET_PORT port = 0;
    bool secure = false;
};

// nullopt for an address that can never be fetched: not http or https, no host, malformed.
std::optional<Address> address_of(const std::string& url)
{
    if (!starts_with_no_case(url, "http://") && !starts_with_no_case(url, "https://"))
        return std::nullopt;
    std::optional<std::wstring> wide = to_wide_exact(CP_UTF8, url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!wide || !WinHttpCrackUrl(wide->c_str(), 0, 0, &parts) || parts.dwHostNameLength == 0)
        return std::nullopt;
    Address address;
    address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    address.target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    address.target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (address.target.empty())
        address.target = L"/";
    address.port = parts.nPort;
    address.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return address;
}

// WinHTTP's own time-outs only back up the bounds checked here, so they come a little later.
DWORD backup_milliseconds(long seconds)
{
    return seconds > 0 ? static_cast<DWORD>(seconds) * 1000 + 2000 : 0;
}

struct Job;

// What a set of transfers shares with its transfers' callbacks.
struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Job>> ended;  // ended, their answers not yet handed back
    std::size_t open_requests = 0;            // request handles that WinHTTP has not let go of yet
};

// One transfer. Everything below `lock:` is guarded by the set's lock.
struct Job : std::enable_shared_from_this<Job> {
    std::shared_ptr<Shared> set;
    std::size_t number = 0;
    WebRequest order;
    Address address;
    HINTERNET session = nullptr;
    std::vector<char> buffer = std::vector<char>(65536);

    // lock:
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    bool ended = false;   // its answer is settled: no more bytes are taken, no more calls made
    bool closed = false;  // its request handle was closed
    int calls = 0;        // calls on the request handle under way right now
    bool sent = false;    // the request went out (connected)
    bool answered = false;  // the final response's headers arrived
    Clock::time_point started = Clock::now();
    Clock::time_point last_byte = started;
    WebAnswer answer;
};

// The request handle to close now: once, after the transfer ended, while no call on it is under way.
// The caller closes it after letting go of the lock (closing may call back at once).
HINTERNET to_close_locked(Job& job)
{
    if (!job.ended || job.closed || job.calls > 0 || !job.request)
        return nullptr;
    job.closed = true;
    return job.request;
}

void close_handle(HINTERNET handle)
{
    if (handle)
        WinHttpCloseHandle(handle);
}

bool out_of_time_locked(const Job& job, Clock::time_point now)
{
    const WebRequest& order = job.order;
    auto past = [&](Clock::time_point since, long seconds) {
        return seconds > 0 && now - since >= std::chrono::seconds(seconds);
    };
    return past(job.started, order.overall_timeout) || past(job.last_byte, order.stall_timeout) ||
           (!job.sent && past(job.started, order.connect_timeout));
}

// Settles the answer unless it is settled already. Nothing of the body is kept after a time-out or
// the size limit.
void finish_locked(Job& job, WebEnd end)
{
    if (job.ended)
        return;
    job.ended = true;
    job.answer.end = end;
    if (end == WebEnd::timed_out || end == WebEnd::too_large) {
        job.answer.body = Bytes();
        job.answer.content_type.clear();
        job.answer.content_encoding.clear();
    }
    job.set->ended.push_back(job.shared_from_this());
    job.set->changed.notify_all();
}

WebEnd end_of_error_locked(const Job& job, DWORD error)
{
    if (error == ERROR_WINHTTP_TIMEOUT || out_of_time_locked(job, Clock::now()))
        return WebEnd::timed_out;
    if (error == ERROR_WINHTTP_INVALID_URL || error == ERROR_WINHTTP_UNRECOGNIZED_SCHEME)
        return WebEnd::never_fetchable;
    return job.answered ? WebEnd::cut_short : WebEnd::no_answer;
}

// The server ended the body.
WebEnd end_of_body_locked(const Job& job)
{
    const std::int64_t announced = job.answer.announced_length;
    return announced >= 0 && job.answer.received < static_cast<std::uint64_t>(announced) ? WebEnd::cut_short
                                                                                         : WebEnd::complete;
}

// A piece of the body, given to the sink or kept.
void take_piece_locked(Job& job, const char* data, std::size_t size)
{
    WebAnswer& answer = job.answer;
    if (size > job.order.size_limit - std::min<std::uint64_t>(job.order.size_limit, answer.received))
        return finish_locked(job, WebEnd::too_large);
    answer.received += size;
    if (!job.order.sink)
        answer.body.append(data, size);
    else if (!job.order.sink(data, size))
        finish_locked(job, WebEnd::sink_failed);
}

// The final response's headers; WinHttpQueryHeaders neither waits nor calls back.
void read_headers_locked(Job& job)
{
    job.answer.content_type = header_value(job.request, WINHTTP_QUERY_CONTENT_TYPE);
    job.answer.content_encoding = header_value(job.request, WINHTTP_QUERY_CONTENT_ENCODING);
    const std::string length = header_value(job.request, WINHTTP_QUERY_CONTENT_LENGTH);
    if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos && length.size() < 19)
        job.answer.announced_length = std::stoll(length);
}

// The next asynchronous call of a transfer.
enum class Next { nothing, receive_response, query_data, read_data };

// Makes the call outside the lock (it may call back at once, on this thread or another), counted as
// under way so that nobody closes the handle meanwhile; closes the handle afterwards when the
// transfer ended in the meantime.
void call(Job& job, std::unique_lock<std::mutex>& hold, Next next, DWORD amount = 0)
{
    HINTERNET closing = nullptr;
    if (next != Next::nothing && !job.ended) {
        ++job.calls;
        HINTERNET request = job.request;
        hold.unlock();
        BOOL made = FALSE;
        switch (next) {
        case Next::receive_response:
            made = WinHttpReceiveResponse(request, nullptr);
            break;
        case Next::query_data:
            made = WinHttpQueryDataAvailable(request, nullptr);
            break;
        case Next::read_data:
            made = WinHttpReadData(request, job.buffer.data(), amount, nullptr);
            break;
        case Next::nothing:
            break;
        }
        const DWORD error = made ? 0 : GetLastError();
        hold.lock();
        --job.calls;
        if (!made)
            finish_locked(job, end_of_error_locked(job, error));
    }
    closing = to_close_locked(job);
    hold.unlock();
    close_handle(closing);
}

// One step of a transfer, on WinHTTP's word.
void advance(Job& job, DWORD status, void* info, DWORD length)
{
    std::unique_lock<std::mutex> hold(job.set->lock);
    if (job.ended)
        return;  // late news of a transfer that ended (cancelled, out of time)
    const Clock::time_point now = Clock::now();
    if (out_of_time_locked(job, now)) {
        finish_locked(job, WebEnd::timed_out);
        return call(job, hold, Next::nothing);
    }
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED:  // bytes came in, headers or body
        if (info && length >= sizeof(DWORD) && *static_cast<const DWORD*>(info) > 0)
            job.last_byte = now;
        return;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        job.sent = true;
        return call(job, hold, Next::receive_response);
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        job.answered = true;
        job.last_byte = now;
        read_headers_locked(job);
        return call(job, hold, Next::query_data);
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
        const DWORD available = *static_cast<const DWORD*>(info);
        if (available == 0) {
            finish_locked(job, end_of_body_locked(job));
            return call(job, hold, Next::nothing);
        }
        job.last_byte = now;
        return call(job, hold, Next::read_data, std::min<DWORD>(available, static_cast<DWORD>(job.buffer.size())));
    }
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        if (length == 0) {
            finish_locked(job, end_of_body_locked(job));
            return call(job, hold, Next::nothing);
        }
        job.last_byte = now;
        take_piece_locked(job, job.buffer.data(), length);
        return call(job, hold, Next::query_data);
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        finish_locked(job, end_of_error_locked(job, static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError));
        return call(job, hold, Next::nothing);
    default:
        return;
    }
}

// The context of a request handle: a share of its transfer, given up when WinHTTP lets go of the
// handle. Connection handles carry no context.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length)
{
    if (!context)
        return;
    auto* share = reinterpret_cast<std::shared_ptr<Job>*>(context);
    if (status != WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING)
        return advance(**share, status, info, length);
    std::shared_ptr<Job> job = std::move(*share);
    delete share;
    HINTERNET connection = nullptr;
    {
        std::lock_guard<std::mutex> hold(job->set->lock);
        std::swap(connection, job->connection);
        --job->set->open_requests;
        job->set->changed.notify_all();
    }
    close_handle(connection);
}

// Header lines as written, each ended by CR LF; empty ones are skipped.
std::wstring header_block(const std::string& lines)
{
    std::wstring headers;
    for (size_t start = 0; start < lines.size();) {
        size_t end = std::min(lines.find("\r\n", start), lines.size());
        if (end > start)
            headers += widen_bytes(std::string_view(lines).substr(start, end - start)) + L"\r\n";
        start = end + 2;
    }
    return headers;
}

// Opens the transfer's handles and sends its request, on the caller's thread.
void launch(const std::shared_ptr<Job>& job)
{
    HINTERNET connection =
        job->session ? WinHttpConnect(job->session, job->address.host.c_str(), job->address.port, 0) : nullptr;
    HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", job->address.target.c_str(), nullptr,
                                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                        job->address.secure ? WINHTTP_FLAG_SECURE : 0)
                                   : nullptr;
    auto* share = new std::shared_ptr<Job>(job);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(share);
    if (!request || !WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
        // No callback will give up the share: closed here with nothing of the transfer attached.
        delete share;
        close_handle(request);
        close_handle(connection);
        std::lock_guard<std::mutex> hold(job->set->lock);
        finish_locked(*job, WebEnd::no_answer);
        return;
    }

    const WebRequest& order = job->order;
    const DWORD connect = backup_milliseconds(order.connect_timeout);
    const DWORD stall = backup_milliseconds(order.stall_timeout);
    WinHttpSetTimeouts(request, connect, connect, stall, stall);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, const_cast<DWORD*>(&stall), sizeof stall);
    DWORD features = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;  // between http and https too
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    DWORD redirects = 10;
    WinHttpSetOption(request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
    // HTTP/2 where the system has it (Windows 10 1607 on); refused elsewhere, which changes nothing.
    DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
    WinHttpSetOption(request, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols, sizeof protocols);
    // Added one by one, so that a name given twice is sent twice.
    const std::wstring headers = header_block(order.header_lines);
    if (!headers.empty())
        WinHttpAddRequestHeaders(request, headers.c_str(), static_cast<DWORD>(headers.size()), WINHTTP_ADDREQ_FLAG_ADD);

    std::unique_lock<std::mutex> hold(job->set->lock);
    job->connection = connection;
    job->request = request;
    ++job->set->open_requests;
    job->started = job->last_byte = Clock::now();
    ++job->calls;
    hold.unlock();
    const BOOL sent =
        WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, context);
    const DWORD error = sent ? 0 : GetLastError();
    hold.lock();
    --job->calls;
    if (!sent)
        finish_locked(*job, end_of_error_locked(*job, error));
    call(*job, hold, Next::nothing);
}

}  // namespace

struct WebTransfers::State {
    std::size_t at_once = 1;
    HINTERNET session = nullptr;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    // The caller's thread alone touches these.
    std::deque<std::shared_ptr<Job>> queued;
    std::vector<std::shared_ptr<Job>> running;
    std::vector<std::pair<std::size_t, WebAnswer>> refused;  // never fetchable, answered at once
    std::size_t started = 0;
    std::size_t handed_back = 0;

    // WinHTTP tells no protocol before an answer: a set deferring new connections launches nothing
    // until it is waited on.
    bool deferring = false;

    void launch_queued()
    {
        while (!deferring && !queued.empty()) {
            {
                std::lock_guard<std::mutex> hold(shared->lock);
                const auto live = std::count_if(running.begin(), running.end(),
                                                [](const std::shared_ptr<Job>& job) { return !job->ended; });
                if (static_cast<std::size_t>(live) >= at_once)
                    return;
            }
            std::shared_ptr<Job> next = std::move(queued.front());
            queued.pop_front();
            running.push_back(next);
            launch(next);
        }
    }
};

WebTransfers::WebTransfers(std::size_t at_once) : state_(std::make_unique<State>())
{
    state_->at_once = std::max<std::size_t>(at_once, 1);
    state_->session = session_for(users_proxy());
}

WebTransfers::~WebTransfers()
{
    Shared& shared = *state_->shared;
    std::vector<HINTERNET> closing;
    std::unique_lock<std::mutex> hold(shared.lock);
    for (const std::shared_ptr<Job>& job : state_->running) {
        job->ended = true;  // abandoned: its callbacks do nothing more
        job->order.sink = nullptr;
        if (HINTERNET handle = to_close_locked(*job))
            closing.push_back(handle);
    }
    shared.ended.clear();
    hold.unlock();
    for (HINTERNET handle : closing)
        close_handle(handle);
    // WinHTTP lets go of the handles soon after; waiting for it keeps its callbacks out of a library
    // that may be unloaded next. A bound, so that a WinHTTP that never answers cannot hang the caller.
    hold.lock();
    shared.changed.wait_for(hold, std::chrono::seconds(5), [&] { return shared.open_requests == 0; });
}

std::size_t WebTransfers::start(const WebRequest& request)
{
    const std::size_t number = state_->started++;
    std::optional<Address> address = address_of(request.url);
    if (!address) {
        WebAnswer answer;
        answer.end = WebEnd::never_fetchable;
        state_->refused.emplace_back(number, std::move(answer));
        return number;
    }
    auto job = std::make_shared<Job>();
    job->set = state_->shared;
    job->number = number;
    job->order = request;
    job->address = std::move(*address);
    job->session = state_->session;
    state_->queued.push_back(std::move(job));
    state_->launch_queued();
    return number;
}

std::vector<std::pair<std::size_t, WebAnswer>> WebTransfers::take_finished(int wait_ms)
{
    State& state = *state_;
    Shared& shared = *state.shared;
    state.deferring = false;
    state.launch_queued();
    std::vector<std::pair<std::size_t, WebAnswer>> taken = std::move(state.refused);
    state.refused.clear();
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
    std::vector<HINTERNET> closing;
    std::unique_lock<std::mutex> hold(shared.lock);
    for (;;) {
        // Transfers past a bound are cancelled here, whatever their server does.
        const Clock::time_point now = Clock::now();
        for (const std::shared_ptr<Job>& job : state.running) {
            if (!job->ended && out_of_time_locked(*job, now))
                finish_locked(*job, WebEnd::timed_out);
            if (HINTERNET handle = to_close_locked(*job))
                closing.push_back(handle);
        }
        if (!taken.empty() || !shared.ended.empty() || now >= until || state.running.empty())
            break;
        // Woken by an end, and at least every 100 ms to check the bounds.
        shared.changed.wait_until(hold, std::min(until, now + std::chrono::milliseconds(100)));
    }
    for (const std::shared_ptr<Job>& job : shared.ended) {
        taken.emplace_back(job->number, std::move(job->answer));
        // Let go of what the sink holds here, not on whichever thread lets go of the transfer last.
        job->order.sink = nullptr;
        state.running.erase(std::find(state.running.begin(), state.running.end(), job));
    }
    shared.ended.clear();
    hold.unlock();
    for (HINTERNET handle : closing)
        close_handle(handle);
    state.handed_back += taken.size();
    state.launch_queued();
    return taken;
}

std::size_t WebTransfers::unfinished() const
{
    return state_->started - state_->handed_back;
}

void WebTransfers::defer_new_connections()
{
    state_->deferring = true;
}
