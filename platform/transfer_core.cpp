/*
 * Holds the rules of a web transfer apart from the code that moves the bytes. A TransferState is
 * told when the request starts, connects, gets its answer and receives pieces; it applies the
 * limits, collects the body or passes it to a sink, and finish turns the outcome into one
 * WebAnswer. The first stop reason recorded decides that outcome, whatever the transport reports
 * later. TransferQueue hands out waiting transfers in order, and a list of origins known to speak
 * HTTP/2, shared by the process under a lock, tells it which need no connection of their own.
 */
#include "transfer_core.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

namespace {

// Held for each look into the set and each insertion; http2_origins itself does not lock.
std::mutex http2_lock;
std::set<std::string>& http2_origins()
{
    static std::set<std::string> origins;
    return origins;
}

bool is_page(const std::string& content_type)
{
    // Parameters, blanks and case do not count: "Text/HTML; charset=utf-8" becomes "text/html".
    std::string type = content_type.substr(0, content_type.find(';'));
    type.erase(std::remove_if(type.begin(), type.end(), [](char c) { return c == ' ' || c == '\t'; }), type.end());
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return type == "text/html";
}

// Times a refused request is asked for again: a server that answers a few requests per connection
// refuses each picture at most once per connection opened before its turn.
constexpr int most_refusals = 16;

// Milliseconds from `since` to `now` have reached the bound in seconds (0: none).
bool past(std::uint32_t now, std::uint32_t since, long seconds)
{
    // The unsigned difference stays right when the millisecond counter wraps: from 4294967000 to
    // 704 is 1000 ms, which reaches a bound of 1 second.
    return seconds > 0 && now - since >= static_cast<std::uint32_t>(seconds) * 1000;
}

}  // namespace

bool speaks_http2(const std::string& origin)
{
    std::lock_guard<std::mutex> hold(http2_lock);
    return http2_origins().contains(origin);
}

void note_http2(const std::string& origin)
{
    std::lock_guard<std::mutex> hold(http2_lock);
    http2_origins().insert(origin);
}

TransferState::TransferState(std::size_t number, WebRequest request, std::string origin)
    : number_(number), request_(std::move(request)), origin_(std::move(origin))
{
}

void TransferState::launched(std::uint32_t now)
{
    started_ = last_byte_ = now;
}

void TransferState::connected(std::uint32_t now)
{
    connected_ = true;
    last_byte_ = now;
}

void TransferState::bytes_arrived(std::uint32_t now)
{
    last_byte_ = now;
}

void TransferState::answered(int status, std::string content_type, std::string content_encoding,
                             std::int64_t announced_length)
{
    answered_ = true;
    answer_.status = status;
    answer_.content_type = std::move(content_type);
    answer_.content_encoding = std::move(content_encoding);
    answer_.announced_length = announced_length;
    // With successful_only set, an HTML page counts as a failure even with status 200. Without it,
    // any status passes.
    success_ = !request_.successful_only ||
               (status >= 200 && status <= 299 && !is_page(answer_.content_type));
    // Memory is set aside only for a length within the limit, so a huge announced length cannot
    // cause a huge allocation. With a sink the body stays empty.
    if (success_ && !request_.sink && announced_length > 0 &&
        static_cast<std::uint64_t>(announced_length) <= request_.size_limit)
        answer_.body.reserve(static_cast<std::size_t>(announced_length));
    // Only a proxy asks for a proxy login: its page is never the answer.
    if (status == 407)
        stop(WebEnd::proxy_login);
}

TransferState::Admitted TransferState::admit_piece(const char* data, std::size_t size)
{
    if (stop_reason_)
        return Admitted::stop;
    const std::size_t limit = request_.size_limit;
    // Compares with the room left instead of adding, so that nothing can overflow: with a limit of
    // 100 and 80 received, a piece of 20 passes and one of 21 stops the transfer. The whole piece
    // is refused, not cut to fit.
    if (size > limit - std::min<std::uint64_t>(limit, answer_.received)) {
        stop(WebEnd::too_large);
        return Admitted::stop;
    }
    // Dropped and sink pieces count as well, so the limit and the check for a cut-short answer
    // cover them.
    answer_.received += size;
    if (!success_)
        return Admitted::taken;  // read to its end, so that the connection stays usable, and dropped
    if (request_.sink)
        return Admitted::to_sink;
    answer_.body.append(data, size);
    return Admitted::taken;
}

bool TransferState::sink_piece(const char* data, std::size_t size) const
{
    // An exception from the sink becomes a refusal and does not pass into the calling code. This
    // step changes no member of the transfer; sink_done records the result.
    try {
        return request_.sink(data, size);
    } catch (...) {
        return false;
    }
}

bool TransferState::sink_done(bool accepted)
{
    // A reason recorded before the sink came back is kept.
    if (!accepted && !stop_reason_)
        stop(WebEnd::sink_failed);
    return accepted;
}

bool TransferState::take_piece(const char* data, std::size_t size)
{
    switch (admit_piece(data, size)) {
    case Admitted::stop:
        return false;
    case Admitted::to_sink:
        return sink_done(sink_piece(data, size));
    case Admitted::taken:
        return true;
    }
    return false;
}

bool TransferState::out_of_time(std::uint32_t now) const
{
    // The connect bound applies only until connected_ is set; the other two run for the whole
    // transfer. A bound of 0 switches its test off.
    return past(now, started_, request_.overall_timeout) || past(now, last_byte_, request_.stall_timeout) ||
           (!connected_ && past(now, started_, request_.connect_timeout));
}

void TransferState::stop(WebEnd reason)
{
    // The first reason wins: after a 407 the end stays proxy_login, even if something else goes
    // wrong while the transfer winds down.
    if (!stop_reason_)
        stop_reason_ = reason;
}

bool TransferState::ask_again(TransportEnd how, std::uint32_t now)
{
    // A repeat is allowed only while nothing of an answer has been seen, so no part of a body can
    // be taken twice. It also ends once 16 refusals are counted or a time bound is reached.
    if (how != TransportEnd::refused || answered_ || answer_.received > 0 || stop_reason_ || out_of_time(now) ||
        refusals_ >= most_refusals)
        return false;
    ++refusals_;
    // started_ is left alone, so repeats do not extend the overall bound.
    connected_ = false;
    last_byte_ = now;  // the connect bound counts from its start; the stall clock starts again
    return true;
}

WebAnswer TransferState::finish(TransportEnd how, const std::string& proxy)
{
    // The answer is moved out and replaced by an empty one, so finish gives the body once.
    WebAnswer answer = std::move(answer_);
    answer_ = WebAnswer();
    if (stop_reason_) {
        answer.end = *stop_reason_;
    } else {
        switch (how) {
        case TransportEnd::finished:
            // A negative length means none was announced, and then a normal end is complete. With
            // 1000 bytes announced, 999 received are cut_short and 1000 complete.
            answer.end = answer.announced_length >= 0 &&
                                 answer.received < static_cast<std::uint64_t>(answer.announced_length)
                             ? WebEnd::cut_short
                             : WebEnd::complete;
            break;
        case TransportEnd::broke:
        case TransportEnd::stopped:
        case TransportEnd::refused:
            answer.end = answered_ ? WebEnd::cut_short : WebEnd::no_answer;
            break;
        case TransportEnd::timed_out:
            answer.end = WebEnd::timed_out;
            break;
        case TransportEnd::never_fetchable:
            answer.end = WebEnd::never_fetchable;
            break;
        }
    }
    // Only these two ends are replaced; a timeout, a size stop or a proxy login says more than a
    // bad status and stays.
    if (!success_ && (answer.end == WebEnd::complete || answer.end == WebEnd::cut_short))
        answer.end = WebEnd::unsuccessful;
    // Decides what the caller may still see. A timed out or too large answer loses its type,
    // encoding and body, an unsuccessful one or a proxy login only its body; cut_short keeps the
    // bytes that arrived.
    switch (answer.end) {
    case WebEnd::timed_out:
    case WebEnd::too_large:
        answer.content_type.clear();
        answer.content_encoding.clear();
        [[fallthrough]];
    case WebEnd::unsuccessful:
    case WebEnd::proxy_login:
        answer.body = Bytes();
        break;
    default:
        break;
    }
    if (answer.end == WebEnd::proxy_login)
        answer.proxy = proxy;
    return answer;
}

std::optional<TransferState> TransferQueue::next(std::size_t on_own_connections, std::size_t running)
{
    if (queued_.empty() || running >= most_streams)
        return std::nullopt;
    const bool shared = speaks_http2(queued_.front().origin());
    // While deferring_ is set, only origins known for HTTP/2 may start. Otherwise such an origin
    // starts regardless of at_once_, and another needs a free place: with at_once_ at 4 and 4 own
    // connections in use it waits. Only the front is looked at, so a front that must wait also
    // holds back those behind it.
    if (deferring_ ? !shared : !shared && on_own_connections >= at_once_)
        return std::nullopt;
    TransferState next = std::move(queued_.front());
    queued_.pop_front();
    return next;
}
