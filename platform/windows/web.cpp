// WinHTTP in its asynchronous mode as the transport of the transfer core (transfer_core.h): each
// transfer is a small state machine that WinHTTP's callbacks drive (request sent, headers in, data
// available, data read), so no thread ever waits inside WinHTTP for a server. The core's rules are
// applied under the set's lock; its time bounds are checked by take_finished on the caller's thread
// (and by every callback), and a transfer past one is cancelled the documented way, by closing its
// request handle, after which whatever WinHTTP still reports for it finds it ended and does nothing.
// A request handle is used by one thread at a time and never after it was closed: it is closed
// only while no call on it is under way, and a transfer's state lives until WinHTTP's last word on
// its handle (HANDLE_CLOSING).
//
// The sink (a file write, which an antivirus hook may hold up) runs neither inside WinHTTP's
// callbacks nor under the lock: a piece for the sink goes to a work item of the thread pool, which
// asks for the transfer's next piece once the sink took it. So one slow write holds up its own
// transfer only, and never the caller's thread waiting on the lock.
//
// Nothing may unwind through WinHTTP's or the thread pool's frames (on i686 an exception cannot):
// every callback catches all, and a transfer whose callback failed ends as broken.
//
// The sessions keep the connections and TLS sessions for reuse, one per proxy setting. https
// servers are checked against Windows' own certificate store alone (VORLIX_CA_BUNDLE is for
// libcurl; the tests trust their CA in the store of their Wine prefix). WinHTTP's own decompression
// stays off and cookies are not kept.
#include "web.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "clock.h"
#include "transfer_core.h"
#include "user.h"
#include "web_status_callback.h"
#include "wide.h"

namespace {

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

// The manual proxy that serves the scheme ("host:port"), as the user's setting names it: one for
// all, or one per scheme ("http=a:1;https=b:2"). Any user name written before an "@" is left out.
std::string proxy_for(const std::wstring& setting, bool secure)
{
    std::string chosen;
    std::string all = narrow_bytes(setting);
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = std::min(all.find_first_of("; ", start), all.size());
        const std::string entry = all.substr(start, end - start);
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos && chosen.empty())
            chosen = entry;
        else if (equals != std::string::npos && entry.substr(0, equals) == (secure ? "https" : "http"))
            chosen = entry.substr(equals + 1);
        start = end + 1;
    }
    if (const std::size_t scheme = chosen.find("://"); scheme != std::string::npos)
        chosen.erase(0, scheme + 3);
    if (const std::size_t login = chosen.rfind('@'); login != std::string::npos)
        chosen.erase(0, login + 1);
    return chosen;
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
    // TLS 1.2 and 1.3; a Windows without 1.3 refuses the pair and gets 1.2 alone. Where even that is
    // refused, the system's own choice stays, which is no older on the systems that refuse it.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
    // Handles made from the session inherit the callback. Without it no transfer could ever end: a
    // session whose callback cannot be set is not used, and its transfers end at once unanswered.
    if (!register_status_callback(session)) {
        WinHttpCloseHandle(session);
        return nullptr;
    }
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
    std::string origin;   // "scheme://host:port"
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
    address.origin = std::string(address.secure ? "https://" : "http://") + narrow_bytes(address.host) + ":" +
                     std::to_string(address.port);
    return address;
}

// WinHTTP's own time-outs only back up the bounds checked here, so they come a little later.
DWORD backup_milliseconds(long seconds)
{
    return seconds > 0 ? static_cast<DWORD>(seconds) * 1000 + 2000 : 0;
}

struct Job;

// What a set of transfers shares with its transfers' callbacks and work items.
struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Job>> ended;  // ended, their answers not yet handed back
    std::size_t sinks_running = 0;            // pieces in the hands of a sink right now
};

// One transfer. Everything below `lock:` is guarded by the set's lock.
struct Job : std::enable_shared_from_this<Job> {
    std::shared_ptr<Shared> set;
    Address address;
    HINTERNET session = nullptr;
    std::string proxy;  // the manual proxy of its scheme, "host:port" ("" when none is known)
    std::vector<char> buffer = std::vector<char>(65536);
    DWORD_PTR context = 0;  // what WinHTTP hands its callbacks for the request handle

    // lock:
    TransferState state;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    bool multiplexed = false;  // bound for a server known to speak HTTP/2: rides its connection
    bool ended = false;        // its answer is settled: no more bytes are taken, no more calls made
    bool closed = false;       // its request handle was closed
    int calls = 0;             // calls on the request handle under way right now
    bool logon_offered = false;  // the user's own logon was offered to a proxy that asked for one
    bool sinking = false;        // a piece is in the hands of the sink: its answer waits for it
    WebAnswer answer;

    explicit Job(TransferState transfer) : state(std::move(transfer)) {}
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

// Settles the answer unless it is settled already.
void finish_locked(Job& job, TransportEnd how)
{
    if (job.ended)
        return;
    job.ended = true;
    job.answer = job.state.finish(how, job.proxy);
    job.set->ended.push_back(job.shared_from_this());
    job.set->changed.notify_all();
}

TransportEnd end_of_error(DWORD error)
{
    switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
        return TransportEnd::timed_out;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        return TransportEnd::never_fetchable;
    default:
        return TransportEnd::broke;
    }
}

// The next asynchronous call of a transfer.
enum class Next { nothing, send_request, receive_response, query_data, read_data };

// Makes the call outside the lock (it may call back at once, on this thread or another), counted as
// under way so that nobody closes the handle meanwhile; closes the handle afterwards when the
// transfer ended in the meantime.
void call(Job& job, std::unique_lock<std::mutex>& hold, Next next, DWORD amount = 0)
{
    if (next != Next::nothing && !job.ended) {
        ++job.calls;
        HINTERNET request = job.request;
        hold.unlock();
        BOOL made = FALSE;
        switch (next) {
        case Next::send_request:
            made = WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                      job.context);
            break;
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
            finish_locked(job, end_of_error(error));
    }
    HINTERNET closing = to_close_locked(job);
    hold.unlock();
    close_handle(closing);
}

// A proxy that asks for a login gets the user's own logon once, where it takes one that Windows
// gives without a password (NTLM, Negotiate) and the automatic logon policy lets it go out; the
// request is then sent again. False where it takes none.
bool offer_users_logon_locked(Job& job)
{
    if (job.logon_offered)
        return false;
    job.logon_offered = true;
    DWORD supported = 0;
    DWORD first = 0;
    DWORD target = 0;
    if (!WinHttpQueryAuthSchemes(job.request, &supported, &first, &target) || target != WINHTTP_AUTH_TARGET_PROXY)
        return false;
    for (DWORD scheme : {static_cast<DWORD>(WINHTTP_AUTH_SCHEME_NEGOTIATE), static_cast<DWORD>(WINHTTP_AUTH_SCHEME_NTLM)})
        if ((supported & scheme) &&
            WinHttpSetCredentials(job.request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr, nullptr))
            return true;
    return false;
}

// The status of the response at hand, 0 when there is none.
DWORD status_of(HINTERNET request)
{
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return 0;
    return status;
}

// The final response's head: its status, its headers, and the protocol it came in (Windows 10 1607
// on tell it), which lets later transfers to an HTTP/2 server start as streams beside it.
void take_head_locked(Job& job)
{
    const DWORD status = status_of(job.request);
    const std::string length = header_value(job.request, WINHTTP_QUERY_CONTENT_LENGTH);
    std::int64_t announced = -1;
    if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos && length.size() < 19)
        announced = std::stoll(length);
    job.state.answered(static_cast<int>(status), header_value(job.request, WINHTTP_QUERY_CONTENT_TYPE),
                       header_value(job.request, WINHTTP_QUERY_CONTENT_ENCODING), announced);
    DWORD protocol = 0;
    DWORD size = sizeof protocol;
    if (WinHttpQueryOption(job.request, WINHTTP_OPTION_HTTP_PROTOCOL_USED, &protocol, &size) &&
        (protocol & WINHTTP_PROTOCOL_FLAG_HTTP2))
        note_http2(job.address.origin);
}

// A piece for the sink: a work item of the thread pool runs it, or, where none can be had, this
// thread does; either way without the lock. The transfer asks for its next piece afterwards.
void hand_to_sink_locked(Job& job, std::unique_lock<std::mutex>& hold, DWORD length);

// One step of a transfer, on WinHTTP's word.
void advance(Job& job, DWORD status, void* info, DWORD length)
{
    std::unique_lock<std::mutex> hold(job.set->lock);
    if (job.ended)
        return;  // late news of a transfer that ended (cancelled, out of time)
    const std::uint32_t now = tick_count();
    if (job.state.out_of_time(now)) {
        job.state.stop(WebEnd::timed_out);
        finish_locked(job, TransportEnd::stopped);
        return call(job, hold, Next::nothing);
    }
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED:  // bytes came in, headers or body
        if (info && length >= sizeof(DWORD) && *static_cast<const DWORD*>(info) > 0)
            job.state.bytes_arrived(now);
        return;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        job.state.connected(now);
        return call(job, hold, Next::receive_response);
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: {
        job.state.bytes_arrived(now);
        if (status_of(job.request) == HTTP_STATUS_PROXY_AUTH_REQ && offer_users_logon_locked(job))
            return call(job, hold, Next::send_request);
        take_head_locked(job);
        if (job.state.stop_reason()) {
            finish_locked(job, TransportEnd::stopped);
            return call(job, hold, Next::nothing);
        }
        return call(job, hold, Next::query_data);
    }
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
        const DWORD available = *static_cast<const DWORD*>(info);
        if (available == 0) {
            finish_locked(job, TransportEnd::finished);
            return call(job, hold, Next::nothing);
        }
        job.state.bytes_arrived(now);
        return call(job, hold, Next::read_data, std::min<DWORD>(available, static_cast<DWORD>(job.buffer.size())));
    }
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        if (length == 0) {
            finish_locked(job, TransportEnd::finished);
            return call(job, hold, Next::nothing);
        }
        job.state.bytes_arrived(now);
        switch (job.state.admit_piece(job.buffer.data(), length)) {
        case TransferState::Admitted::stop:
            finish_locked(job, TransportEnd::stopped);
            return call(job, hold, Next::nothing);
        case TransferState::Admitted::taken:
            return call(job, hold, Next::query_data);
        case TransferState::Admitted::to_sink:
            return hand_to_sink_locked(job, hold, length);
        }
        return;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        finish_locked(job, end_of_error(static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError));
        return call(job, hold, Next::nothing);
    default:
        return;
    }
}

// A callback that failed (an exception, such as memory running out) ends its transfer as broken.
void fail(Job& job) noexcept
{
    try {
        std::unique_lock<std::mutex> hold(job.set->lock);
        if (job.sinking) {
            job.sinking = false;
            --job.set->sinks_running;
            job.set->changed.notify_all();
        }
        finish_locked(job, TransportEnd::broke);
        call(job, hold, Next::nothing);
    } catch (...) {
        // Nothing more can be done for it here; take_finished still ends it by its bounds.
    }
}

// The piece a work item hands to the sink: the transfer, and how many bytes of its buffer.
struct SinkPiece {
    std::shared_ptr<Job> job;
    DWORD length;
};

// Runs the sink on one piece without the lock, unless the transfer ended meanwhile (abandoned, out
// of time), then asks for the next piece or ends the transfer.
void run_sink(const std::shared_ptr<Job>& job, DWORD length) noexcept
{
    try {
        std::unique_lock<std::mutex> hold(job->set->lock);
        bool accepted = false;
        if (!job->ended) {
            hold.unlock();
            accepted = job->state.sink_piece(job->buffer.data(), length);
            hold.lock();
        }
        job->sinking = false;
        --job->set->sinks_running;
        job->set->changed.notify_all();
        if (!job->ended && !job->state.sink_done(accepted))
            finish_locked(*job, TransportEnd::stopped);
        call(*job, hold, job->ended ? Next::nothing : Next::query_data);
    } catch (...) {
        fail(*job);
    }
}

void CALLBACK sink_work(PTP_CALLBACK_INSTANCE, void* context)
{
    const std::unique_ptr<SinkPiece> piece(static_cast<SinkPiece*>(context));
    run_sink(piece->job, piece->length);
}

void hand_to_sink_locked(Job& job, std::unique_lock<std::mutex>& hold, DWORD length)
{
    job.sinking = true;
    ++job.set->sinks_running;
    hold.unlock();
    auto piece = std::make_unique<SinkPiece>(SinkPiece{job.shared_from_this(), length});
    if (TrySubmitThreadpoolCallback(sink_work, piece.get(), nullptr))
        piece.release();  // the work item owns it now
    else
        run_sink(piece->job, length);
}

// The context of a request handle: a share of its transfer, given up when WinHTTP lets go of the
// handle. Connection handles carry no context. Nothing escapes into WinHTTP's frames.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length)
{
    if (!context)
        return;
    auto* share = reinterpret_cast<std::shared_ptr<Job>*>(context);
    if (status != WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        try {
            advance(**share, status, info, length);
        } catch (...) {
            fail(**share);
        }
        return;
    }
    std::shared_ptr<Job> job = std::move(*share);
    delete share;
    HINTERNET connection = nullptr;
    try {
        std::lock_guard<std::mutex> hold(job->set->lock);
        std::swap(connection, job->connection);
    } catch (...) {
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

// Options that only improve a transfer: where the system refuses one, the transfer goes on without
// it (WinHTTP's backup time-outs, HTTP/2 before Windows 10 1607, the logon policy, cookies off,
// redirects across schemes, the redirect count).
void set_helpful_options(HINTERNET request, const WebRequest& order)
{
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
    DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
    WinHttpSetOption(request, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols, sizeof protocols);
    // The user's own logon may go to any proxy that asks for it (NTLM, Negotiate).
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
    WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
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
    const std::wstring headers = header_block(job->state.request().header_lines);
    // Added one by one, so that a name given twice is sent twice.
    const bool headers_added =
        request && (headers.empty() || WinHttpAddRequestHeaders(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                                                                WINHTTP_ADDREQ_FLAG_ADD));
    auto* share = new std::shared_ptr<Job>(job);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(share);
    if (!headers_added || !WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
        // No callback will give up the share: closed here with nothing of the transfer attached.
        delete share;
        close_handle(request);
        close_handle(connection);
        std::lock_guard<std::mutex> hold(job->set->lock);
        finish_locked(*job, TransportEnd::broke);
        return;
    }
    set_helpful_options(request, job->state.request());

    std::unique_lock<std::mutex> hold(job->set->lock);
    job->context = context;
    job->connection = connection;
    job->request = request;
    job->state.launched(tick_count());
    call(*job, hold, Next::send_request);
}

}  // namespace

bool register_status_callback(void* session)
{
    return WinHttpSetStatusCallback(session, on_status,
                                    WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_RECEIVE_RESPONSE |
                                        WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING,
                                    0) != WINHTTP_INVALID_STATUS_CALLBACK;
}

struct WebTransfers::State {
    HINTERNET session = nullptr;
    ProxyChoice proxy_choice;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    // The caller's thread alone touches these.
    TransferQueue queued;
    std::vector<std::shared_ptr<Job>> running;
    std::vector<std::pair<std::size_t, WebAnswer>> refused;  // never fetchable, answered at once
    std::size_t started = 0;
    std::size_t handed_back = 0;
    bool deferring = false;

    explicit State(std::size_t at_once) : queued(at_once) {}

    // Every set alive, touched by the caller's thread alone: a set deferring new connections
    // launches its transfers bound for a server known to speak HTTP/2 while any set is waited on.
    static std::set<State*>& all()
    {
        static std::set<State*> sets;
        return sets;
    }

    void launch_queued()
    {
        for (;;) {
            std::size_t own_connections = 0;
            std::size_t live = 0;
            {
                std::lock_guard<std::mutex> hold(shared->lock);
                for (const std::shared_ptr<Job>& job : running)
                    if (!job->ended) {
                        ++live;
                        own_connections += job->multiplexed ? 0 : 1;
                    }
            }
            std::optional<TransferState> next = queued.next(own_connections, live);
            if (!next)
                return;
            auto job = std::make_shared<Job>(std::move(*next));
            job->set = shared;
            job->address = *address_of(job->state.request().url);
            job->session = session;
            job->proxy = proxy_choice.access == WINHTTP_ACCESS_TYPE_NAMED_PROXY
                             ? proxy_for(proxy_choice.proxy, job->address.secure)
                             : std::string();
            job->multiplexed = speaks_http2(job->state.origin());
            running.push_back(job);
            launch(job);
        }
    }
};

WebTransfers::WebTransfers(std::size_t at_once) : state_(std::make_unique<State>(at_once))
{
    state_->proxy_choice = users_proxy();
    state_->session = session_for(state_->proxy_choice);
    State::all().insert(state_.get());
}

WebTransfers::~WebTransfers()
{
    State::all().erase(state_.get());
    Shared& shared = *state_->shared;
    std::vector<HINTERNET> closing;
    std::unique_lock<std::mutex> hold(shared.lock);
    for (const std::shared_ptr<Job>& job : state_->running) {
        job->ended = true;  // abandoned: its callbacks do nothing more
        if (HINTERNET handle = to_close_locked(*job))
            closing.push_back(handle);
    }
    shared.ended.clear();
    // A sink holding a piece writes into its caller's state, which goes after this: it is waited
    // for, with the window's events running meanwhile, however long a write takes. WinHTTP's last
    // words on the handles come later and find only the transfers' own state, which they keep.
    while (shared.sinks_running > 0) {
        hold.unlock();
        pump_events();
        hold.lock();
        shared.changed.wait_for(hold, std::chrono::milliseconds(10), [&] { return shared.sinks_running == 0; });
    }
    hold.unlock();
    for (HINTERNET handle : closing)
        close_handle(handle);
}

std::size_t WebTransfers::start(const WebRequest& request)
{
    const std::size_t number = state_->started++;
    std::optional<Address> address = address_of(request.url);
    TransferState transfer(number, request, address ? address->origin : std::string());
    if (!address) {
        state_->refused.emplace_back(number, transfer.finish(TransportEnd::never_fetchable));
        return number;
    }
    state_->queued.push(std::move(transfer));
    state_->launch_queued();
    return number;
}

std::vector<std::pair<std::size_t, WebAnswer>> WebTransfers::take_finished(int wait_ms)
{
    State& state = *state_;
    Shared& shared = *state.shared;
    state.deferring = false;
    state.queued.defer_new_connections(false);
    state.launch_queued();
    for (State* other : State::all())
        if (other->deferring)
            other->launch_queued();
    std::vector<std::pair<std::size_t, WebAnswer>> taken = std::move(state.refused);
    state.refused.clear();
    const std::uint32_t begun = tick_count();
    std::vector<HINTERNET> closing;
    std::unique_lock<std::mutex> hold(shared.lock);
    for (;;) {
        // Transfers past a bound are cancelled here, whatever their server does.
        const std::uint32_t now = tick_count();
        for (const std::shared_ptr<Job>& job : state.running) {
            if (!job->ended && job->state.out_of_time(now)) {
                job->state.stop(WebEnd::timed_out);
                finish_locked(*job, TransportEnd::stopped);
            }
            if (HINTERNET handle = to_close_locked(*job))
                closing.push_back(handle);
        }
        const std::uint32_t waited = now - begun;
        const bool answer_ready = std::any_of(shared.ended.begin(), shared.ended.end(),
                                              [](const std::shared_ptr<Job>& job) { return !job->sinking; });
        if (!taken.empty() || answer_ready || waited >= static_cast<std::uint32_t>(std::max(wait_ms, 0)) ||
            state.running.empty())
            break;
        // Woken by an end, and at least every transfer_check_ms to check the bounds.
        const std::uint32_t wait = std::min(static_cast<std::uint32_t>(wait_ms) - waited, transfer_check_ms);
        shared.changed.wait_for(hold, std::chrono::milliseconds(wait));
    }
    // An answer is handed back once no sink holds a piece of it any more.
    std::vector<std::shared_ptr<Job>> still_sinking;
    for (const std::shared_ptr<Job>& job : shared.ended) {
        if (job->sinking) {
            still_sinking.push_back(job);
            continue;
        }
        taken.emplace_back(job->state.number(), std::move(job->answer));
        state.running.erase(std::find(state.running.begin(), state.running.end(), job));
    }
    shared.ended.swap(still_sinking);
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
    state_->queued.defer_new_connections(true);
}
