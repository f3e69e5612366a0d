#include "web.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "wide.h"

// Each transfer runs on a worker thread with WinHTTP's blocking calls; the deliverable's one WinHTTP
// session keeps the connections and TLS sessions for reuse. https servers are checked against
// Windows' own certificate store alone (VORLIX_CA_BUNDLE is for libcurl; the tests trust their CA in
// the store of their Wine prefix). WinHTTP's own decompression stays off and cookies are not kept.

namespace {

// Made at the first transfer and kept to the end of the process: closing it while the library is
// being unloaded could wait on WinHTTP's own threads under the loader lock.
HINTERNET session()
{
    static const HINTERNET kept = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                              WINHTTP_NO_PROXY_BYPASS, 0);
    return kept;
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

// The handles of one running transfer, closed from outside to break off its blocking calls: by the
// set's owner when the set is destroyed or the transfer's overall time is up.
struct Handles {
    std::mutex lock;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    bool abandoned = false;
    bool out_of_time = false;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

    void close()
    {
        std::lock_guard<std::mutex> hold(lock);
        close_locked();
    }

    void close_when_out_of_time(std::chrono::steady_clock::time_point now)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (now < deadline || abandoned)
            return;
        out_of_time = true;
        close_locked();
    }

private:
    void close_locked()
    {
        abandoned = true;
        if (request)
            WinHttpCloseHandle(request);
        if (connection)
            WinHttpCloseHandle(connection);
        request = connection = nullptr;
    }
};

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

DWORD milliseconds(long seconds)
{
    return static_cast<DWORD>(std::max(0L, seconds) * 1000);
}

WebAnswer transfer(const WebRequest& order, const Address& address, Handles& handles)
{
    WebAnswer answer;

    HINTERNET request = nullptr;
    {
        std::lock_guard<std::mutex> hold(handles.lock);
        if (handles.abandoned || !session())
            return answer;
        if (order.overall_timeout > 0)
            handles.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(order.overall_timeout);
        handles.connection = WinHttpConnect(session(), address.host.c_str(), address.port, 0);
        if (handles.connection)
            handles.request = WinHttpOpenRequest(handles.connection, L"GET", address.target.c_str(), nullptr,
                                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                 WINHTTP_FLAG_REFRESH |
                                                     (address.secure ? WINHTTP_FLAG_SECURE : 0));
        request = handles.request;
    }
    if (!request)
        return answer;

    const DWORD connect = milliseconds(order.connect_timeout);
    const DWORD stall = milliseconds(order.stall_timeout);
    WinHttpSetTimeouts(request, connect, connect, stall, stall);
    // The wait for the response headers has a bound of its own.
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, const_cast<DWORD*>(&stall), sizeof stall);
    DWORD features = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;  // between http and https too
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    DWORD redirects = 10;
    WinHttpSetOption(request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);

    // Header lines as written; empty ones are skipped.
    std::wstring headers;
    for (size_t start = 0; start < order.header_lines.size();) {
        size_t end = std::min(order.header_lines.find("\r\n", start), order.header_lines.size());
        if (end > start)
            headers += widen_bytes(std::string_view(order.header_lines).substr(start, end - start)) + L"\r\n";
        start = end + 2;
    }
    // Added one by one, so that a name given twice is sent twice.
    if (!headers.empty())
        WinHttpAddRequestHeaders(request, headers.c_str(), static_cast<DWORD>(headers.size()), WINHTTP_ADDREQ_FLAG_ADD);

    ULONGLONG last_byte = GetTickCount64();  // or the request's start
    bool broke_off = !WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
                     !WinHttpReceiveResponse(request, nullptr);
    const bool answered = !broke_off;
    bool over_limit = false;
    bool sink_failed = false;
    if (answered) {
        answer.content_type = header_value(request, WINHTTP_QUERY_CONTENT_TYPE);
        answer.content_encoding = header_value(request, WINHTTP_QUERY_CONTENT_ENCODING);
        const std::string length = header_value(request, WINHTTP_QUERY_CONTENT_LENGTH);
        if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos && length.size() < 19)
            answer.announced_length = std::stoll(length);
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            if (!WinHttpReadData(request, buffer, sizeof buffer, &got)) {
                broke_off = true;
                break;
            }
            if (got == 0)
                break;
            if (got > order.size_limit - std::min<std::uint64_t>(order.size_limit, answer.received)) {
                over_limit = true;
                break;
            }
            answer.received += got;
            if (order.sink) {
                if (!order.sink(buffer, got)) {
                    sink_failed = true;
                    break;
                }
            } else {
                answer.body.append(buffer, got);
            }
            last_byte = GetTickCount64();
        }
    }
    const DWORD error = broke_off ? GetLastError() : 0;
    handles.close();
    // A transfer that ended the whole stall time after its last byte has stalled, whatever WinHTTP
    // says: Wine's ends a receive time-out now as an error of another name, now as the body's end.
    const bool stalled = stall > 0 && GetTickCount64() - last_byte + 50 >= stall;
    if (error == ERROR_WINHTTP_TIMEOUT || handles.out_of_time || stalled)
        answer.end = WebEnd::timed_out;
    else if (over_limit)
        answer.end = WebEnd::too_large;
    else if (sink_failed)
        answer.end = WebEnd::sink_failed;
    else if (error == ERROR_WINHTTP_INVALID_URL || error == ERROR_WINHTTP_UNRECOGNIZED_SCHEME)
        answer.end = WebEnd::never_fetchable;
    else if (broke_off)
        answer.end = answered ? WebEnd::cut_short : WebEnd::no_answer;
    else if (answer.announced_length >= 0 && answer.received < static_cast<std::uint64_t>(answer.announced_length))
        answer.end = WebEnd::cut_short;
    // Over the limit or out of time, nothing is kept.
    if (answer.end == WebEnd::timed_out || over_limit) {
        answer.body.clear();
        answer.content_type.clear();
        answer.content_encoding.clear();
    }
    return answer;
}

}  // namespace

struct WebTransfers::State {
    struct Queued {
        std::size_t number;
        WebRequest request;
        Address address;
    };

    std::size_t at_once;
    std::mutex lock;
    std::condition_variable ended;
    std::deque<Queued> queued;
    std::vector<std::pair<std::size_t, WebAnswer>> finished;
    std::vector<std::shared_ptr<Handles>> running;
    std::vector<std::thread> workers;
    std::size_t idle_workers = 0;
    std::size_t started = 0;
    std::size_t handed_back = 0;
    bool closing = false;

    // A worker takes queued transfers until none is left, then waits for more.
    void work()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            ++idle_workers;
            ended.wait(hold, [&] { return closing || !queued.empty(); });
            --idle_workers;
            if (closing)
                return;
            Queued next = std::move(queued.front());
            queued.pop_front();
            auto handles = std::make_shared<Handles>();
            running.push_back(handles);
            hold.unlock();
            WebAnswer answer = transfer(next.request, next.address, *handles);
            hold.lock();
            running.erase(std::find(running.begin(), running.end(), handles));
            if (closing)
                return;
            finished.emplace_back(next.number, std::move(answer));
            ended.notify_all();
        }
    }
};

WebTransfers::WebTransfers(std::size_t at_once) : state_(std::make_unique<State>())
{
    state_->at_once = std::max<std::size_t>(at_once, 1);
}

WebTransfers::~WebTransfers()
{
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->closing = true;
        for (const std::shared_ptr<Handles>& handles : state_->running)
            handles->close();
    }
    state_->ended.notify_all();
    for (std::thread& worker : state_->workers)
        worker.join();
}

std::size_t WebTransfers::start(const WebRequest& request)
{
    std::lock_guard<std::mutex> hold(state_->lock);
    const std::size_t number = state_->started++;
    std::optional<Address> address = address_of(request.url);
    if (!address) {
        WebAnswer answer;
        answer.end = WebEnd::never_fetchable;
        state_->finished.emplace_back(number, std::move(answer));
        return number;
    }
    state_->queued.push_back({number, request, std::move(*address)});
    if (state_->queued.size() > state_->idle_workers && state_->workers.size() < state_->at_once)
        state_->workers.emplace_back([state = state_.get()] { state->work(); });
    state_->ended.notify_all();
    return number;
}

std::vector<std::pair<std::size_t, WebAnswer>> WebTransfers::take_finished(int wait_ms)
{
    std::unique_lock<std::mutex> hold(state_->lock);
    state_->ended.wait_for(hold, std::chrono::milliseconds(std::max(wait_ms, 0)),
                           [&] { return !state_->finished.empty(); });
    // A transfer past its overall time is broken off here; its worker then hands back its answer.
    const auto now = std::chrono::steady_clock::now();
    for (const std::shared_ptr<Handles>& handles : state_->running)
        handles->close_when_out_of_time(now);
    std::vector<std::pair<std::size_t, WebAnswer>> taken = std::move(state_->finished);
    state_->finished.clear();
    state_->handed_back += taken.size();
    return taken;
}

std::size_t WebTransfers::unfinished() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->started - state_->handed_back;
}
