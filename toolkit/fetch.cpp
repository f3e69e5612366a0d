#include "fetch.h"

#include <zlib.h>

#include <algorithm>
#include <list>
#include <map>
#include <optional>

#include "build_settings.h"
#include "clock.h"
#include "codepage.h"
#include "files.h"
#include "paths.h"
#include "text.h"
#include "user.h"

namespace {

// Far above any real page or picture; past a limit the result is empty, as for a failed fetch.
constexpr std::size_t page_limit = std::size_t{32} << 20;      // a page body as it arrives
constexpr std::size_t inflated_limit = std::size_t{64} << 20;  // a page body after inflation
constexpr std::size_t picture_limit = std::size_t{64} << 20;

// Seconds to connect and without a byte before a transfer gives up.
constexpr long page_timeout = 90;
constexpr long picture_timeout = VORLIX_PICTURE_STALL_SECONDS;
// What one page or one picture may take in all, its retries included.
constexpr std::uint32_t page_budget_ms = 120000;
constexpr std::uint32_t picture_budget_ms = 60000;

// The longest the window waits for its events while bytes arrive.
constexpr int event_wait_ms = 10;
// Pictures run six at a time over connections of HTTP/1.1; the web runs pictures bound for a
// server that speaks HTTP/2 beside those as streams of its one connection, so it is handed up to
// pictures_in_flight at once and keeps the rest queued.
constexpr std::size_t pictures_at_once = 6;
constexpr std::size_t pictures_in_flight = 64;
constexpr std::size_t no_item = static_cast<std::size_t>(-1);

bool (*stop_check)() = nullptr;
bool stop_said = false;

// How long a retry pause waits for events before it asks again whether to stop.
constexpr std::uint32_t stop_poll_ms = 50;

const char user_agent_line[] =
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36\r\n";

// The pauses after each failed attempt of a bounded retry: five attempts, ten seconds in all.
constexpr std::uint32_t retry_pauses_ms[] = {1000, 2000, 3000, 4000};

// "scheme://host/" of an address, the default Referer.
Text origin_of(const Text& url)
{
    std::size_t scheme_end = url.find("://");
    std::size_t host_end = url.find_first_of("/?#", scheme_end == Text::npos ? 0 : scheme_end + 3);
    return url.substr(0, host_end) + "/";
}

// The caller's header lines, CR LF ended, and the defaults of the headers they do not name.
Text page_header_lines(const Text& url, const Text& extra_headers)
{
    Text lines = extra_headers;
    if (!lines.ends_with("\r\n"))
        lines += "\r\n";
    if (find_text(lines, "User-Agent: ") == -1)
        lines += user_agent_line;
    if (find_text(lines, "Accept: ") == -1)
        lines += "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n";
    if (find_text(lines, "Referer: ") == -1)
        lines += "Referer: " + origin_of(url) + "\r\n";
    if (find_text(lines, "Accept-Language: ") == -1)
        lines += "Accept-Language: zh-CN,zh;q=0.9,en;q=0.5\r\n";
    return lines;
}

// Inflates a gzip body of one or more members. Damaged or cut-off data ends it with what inflated
// before; passing the limit or the deadline stops it at once and gives nothing. Events run while
// a large body inflates.
Bytes gunzip(const Bytes& body, const std::function<bool()>& between_slices)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    // Room for the limit at once: growing would copy ever larger blocks in one go while events wait;
    // memory is only taken as the bytes are written.
    Bytes out;
    out.reserve(inflated_limit);
    char buffer[65536];
    std::size_t next_pump = std::size_t{1} << 20;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        int result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t n = sizeof buffer - stream.avail_out;
        if (n > inflated_limit - out.size()) {
            Bytes().swap(out);
            break;
        }
        out.append(buffer, n);
        if (out.size() >= next_pump) {
            if (!between_slices()) {
                Bytes().swap(out);
                break;
            }
            next_pump += std::size_t{1} << 20;
        }
        if (result == Z_STREAM_END) {
            if (stream.avail_in < 2 || stream.next_in[0] != 0x1F || stream.next_in[1] != 0x8B)
                break;
            inflateReset(&stream);  // the next member
        } else if (result != Z_OK) {
            break;
        }
    }
    inflateEnd(&stream);
    if (out.size() <= std::size_t{4} << 20)  // a copy this small is quick: the rest of the room goes
        out.shrink_to_fit();
    return out;
}

Text lowercase_ascii(Text text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Whole seconds left until the deadline, at least one.
long seconds_left(std::uint32_t deadline)
{
    const auto left = static_cast<std::int32_t>(deadline - tick_count());
    return std::max<long>(1, (left + 999) / 1000);
}

// The attempts of one bounded retry.
class Attempts {
public:
    explicit Attempts(std::uint32_t budget_ms) : deadline_(tick_count() + budget_ms) {}

    long seconds_left() const { return ::seconds_left(deadline_); }
    std::uint32_t deadline() const { return deadline_; }
    // The pause before the next attempt after one that brought nothing, or none when asking again is
    // pointless: the address can never be fetched, the attempt ran into a time-out (asking again
    // would likely take as long), the proxy wants a login, the attempts are used up or the time is.
    std::optional<std::uint32_t> pause_after(const WebAnswer& answer)
    {
        if (answer.end == WebEnd::never_fetchable || answer.end == WebEnd::timed_out ||
            answer.end == WebEnd::proxy_login || made_ >= std::size(retry_pauses_ms))
            return std::nullopt;
        const std::uint32_t pause = retry_pauses_ms[made_++];
        if (static_cast<std::int32_t>(deadline_ - tick_count()) <= static_cast<std::int32_t>(pause))
            return std::nullopt;
        return pause;
    }

private:
    std::uint32_t deadline_;
    std::size_t made_ = 0;
};

WebRequest page_request(const Text& url, const Text& extra_headers, long overall_timeout)
{
    Text address = url.substr(std::min(url.find_first_not_of(" \t"), url.size()));
    Text headers = page_header_lines(address, extra_headers);
    return {std::move(address), std::move(headers), page_limit, page_timeout, page_timeout, overall_timeout, {}};
}

// The answer of the one transfer started in `web`, with events running between short waits; a stop
// abandons it with nothing.
WebAnswer answer_with_events(WebTransfers& web)
{
    while (!fetch_stopped()) {
        std::vector<std::pair<std::size_t, WebAnswer>> ended = web.take_finished(event_wait_ms);
        if (!ended.empty())
            return std::move(ended.front().second);
        pump_events();
    }
    WebAnswer abandoned;
    abandoned.end = WebEnd::no_answer;
    return abandoned;
}

WebAnswer fetch_with_events(const WebRequest& request)
{
    WebTransfers web(1);
    web.start(request);
    return answer_with_events(web);
}

// Events run for the pause, which a stop cuts short.
void pause_with_events(std::uint32_t milliseconds)
{
    const std::uint32_t end = tick_count() + milliseconds;
    for (std::int32_t left = static_cast<std::int32_t>(milliseconds); left > 0 && !fetch_stopped();
         left = static_cast<std::int32_t>(end - tick_count()))
        wait_for_events(std::min<std::uint32_t>(static_cast<std::uint32_t>(left), stop_poll_ms));
}

// Another program may hold a file's name open for a moment (a scanner, the indexer, a thumbnail): the
// file is placed again after each of these pauses, events running, before it is given up.
constexpr std::uint32_t in_use_pauses_ms[] = {100, 100, 100, 100, 100};

FileResult place_patiently(TemporaryFile& file, const Text& relative_path)
{
    FileResult placed = file.place(relative_path);
    for (std::uint32_t pause : in_use_pauses_ms) {
        if (placed.failure != FileFailure::in_use)
            break;
        wait_for_events(pause);
        placed = file.place(relative_path);
    }
    return placed;
}

Bytes one_picture(const Text& url, bool until_arrived)
{
    Bytes result;
    PictureFetches fetches;
    fetches.add(url, {}, until_arrived, [&](PictureResult picture) { result = std::move(picture.bytes); });
    fetches.run();
    return result;
}

}  // namespace

Text page_text_of(WebAnswer answer, std::optional<std::uint32_t> deadline)
{
    // Between slices of a large body the window's events run, and the page's time is checked.
    const auto between_slices = [&] {
        pump_events();
        return !deadline || static_cast<std::int32_t>(*deadline - tick_count()) > 0;
    };
    Bytes body = std::move(answer.body);
    if ((answer.content_encoding == "gzip" || answer.content_encoding == "deflate") && body.starts_with("\x1F\x8B"))
        body = gunzip(body, between_slices);
    if (lowercase_ascii(answer.content_type).find("utf-8") != Text::npos) {
        std::optional<Text> text = utf8_to_gbk_in_slices(body, between_slices);
        body = text ? std::move(*text) : Text();
    }
    body.resize(std::min(body.find('\0'), body.size()));
    return body;
}

void set_fetch_stop_check(bool (*stop_asked)())
{
    stop_check = stop_asked;
}

bool fetch_stopped()
{
    if (!stop_said && stop_check)
        stop_said = stop_check();
    return stop_said;
}

void reset_fetch_stop()
{
    stop_said = false;
}

Text fetch_page(const Text& url, const Text& extra_headers)
{
    const std::uint32_t deadline = tick_count() + page_budget_ms;
    return page_text_of(fetch_with_events(page_request(url, extra_headers, page_budget_ms / 1000)), deadline);
}

Bytes fetch_file(const Text& url)
{
    return one_picture(url, false);
}

FileResult save_picture(const Text& address, const Text& path)
{
    FileResult written;
    PictureFetches fetches;
    fetches.add(address, path, false, [&](PictureResult picture) { written = picture.written; });
    fetches.run();
    return written;
}

Text fetch_page_until_arrived(const Text& url, const Text& extra_headers)
{
    return PageAhead(url, extra_headers).take();
}

struct PageAhead::State {
    Text url;
    Text extra_headers;
    Attempts attempts{page_budget_ms};
    WebTransfers web{1};
    std::optional<Text> proxy_login{};
};

PageAhead::PageAhead(const Text& url, const Text& extra_headers) : state_(new State{url, extra_headers})
{
    state_->web.start(page_request(url, extra_headers, state_->attempts.seconds_left()));
}

PageAhead::~PageAhead() = default;

Text PageAhead::take()
{
    State& state = *state_;
    for (;;) {
        const WebAnswer answer = answer_with_events(state.web);
        Text text = page_text_of(answer, state.attempts.deadline());
        if (!text.empty())
            return text;
        const std::optional<std::uint32_t> pause = state.attempts.pause_after(answer);
        if (!pause || fetch_stopped()) {
            if (answer.end == WebEnd::proxy_login)
                state.proxy_login = answer.proxy;
            return {};
        }
        pause_with_events(*pause);
        state.web.start(page_request(state.url, state.extra_headers, state.attempts.seconds_left()));
    }
}

std::optional<Text> PageAhead::proxy_login() const
{
    return state_->proxy_login;
}

Bytes fetch_file_until_arrived(const Text& url)
{
    return one_picture(url, true);
}

void PictureFetches::add(const Text& url, const Text& path, bool until_arrived, Delivery deliver)
{
    auto [last, first_of_path] = last_of_path_.try_emplace(path, items_.size());
    const std::size_t previous = first_of_path ? no_item : last->second;
    last->second = items_.size();
    items_.push_back({url, path, until_arrived, std::move(deliver), previous});
    // A page may list a great many pictures: events run while they are added.
    if (items_.size() % 256 == 0)
        pump_events();
}

// The fetching of a PictureFetches, from its first transfer to its last hand-over.
struct PictureFetches::Session {
    enum class Stage { to_fetch, arrived, handed_over };
    struct Run {
        Stage stage = Stage::to_fetch;
        std::optional<Attempts> attempts;
        std::uint32_t retry_at = 0;
        PictureResult result;
        std::size_t next_same_path = no_item;
        // A picture with a path: its temporary file, written by the transfer's sink (and touched by
        // nothing else while the transfer runs), removed unless it took the path's name.
        TemporaryFile file;
        const HeldFolder* file_folder = nullptr;  // where the file is made, once held
        FileResult sink_written;
        Text temporary_left;  // one that could not be removed

        void drop_temporary()
        {
            if (!file.discard())
                temporary_left = file.path();
        }
    };

    std::vector<Item>& items;
    // The folder of the temporary files, or null: each picture's own folder, held from its first file
    // on. Both are declared before the runs, which hold files in them.
    const HeldFolder* folder;
    std::map<Text, HeldFolder> own_folders;
    // Declared before the transfers, so that those are abandoned before the files are removed.
    std::vector<Run> runs;
    WebTransfers web{pictures_at_once};
    std::map<std::size_t, std::size_t> item_of_transfer;
    std::list<std::size_t> pausing;  // items waiting to be asked for again
    std::size_t handed_over = 0;
    std::size_t next_fresh = 0;
    // Set by run(), the caller's: from then on pictures that arrived are handed over.
    const Progress* progress = nullptr;

    Session(std::vector<Item>& owner_items, const HeldFolder* temporary_folder)
        : items(owner_items), folder(temporary_folder), runs(owner_items.size())
    {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].previous_same_path != no_item)
                runs[items[i].previous_same_path].next_same_path = i;
        }
    }

    // The folder of the item's temporary file, and its path below that folder.
    Text folder_path_of(std::size_t i) const { return folder ? folder->path() : folder_of_file(items[i].path, false); }
    Text path_below_folder(std::size_t i) const
    {
        const Text& path = items[i].path;
        const Text base = folder_path_of(i);
        const std::size_t below = path.find_first_not_of("\\/", base.size());
        // Behind the folder's path and a separator, or none where the folder's path ends in one.
        const bool separated = below > base.size() || base.empty() || base.ends_with("\\");
        return path.starts_with(base) && below != Text::npos && separated ? path.substr(below) : Text();
    }

    // Holds the folder of the item's temporary file: the session's, or the item's own. Only on the
    // fetching thread (own_folders is not shared): start() holds it before a sink, which may run on
    // another thread, can need it.
    FileResult hold_file_folder(std::size_t i)
    {
        Run& run = runs[i];
        if (run.file_folder)
            return {};
        if (folder) {
            run.file_folder = folder;
            return {};
        }
        const Text own = folder_path_of(i);
        auto [held, first] = own_folders.try_emplace(own);
        if (first) {
            if (FileResult opened = held->second.open(own); !opened) {
                own_folders.erase(held);
                return opened;
            }
        }
        run.file_folder = &held->second;
        return {};
    }

    FileResult create_temporary(std::size_t i)
    {
        if (FileResult held = hold_file_folder(i); !held)
            return held;
        return runs[i].file.create(*runs[i].file_folder);
    }

    // A picture with a path takes its place on disk: the temporary file takes the path's name, or,
    // with nothing kept, an empty one does unless the picture was fetched until it arrived.
    void place(std::size_t i)
    {
        Run& run = runs[i];
        PictureResult& result = run.result;
        if (items[i].path.empty() || !result.written || (result.size == 0 && items[i].until_arrived))
            return;
        if (result.size == 0)
            result.written = create_temporary(i);
        if (result.written)
            result.written = place_patiently(run.file, path_below_folder(i));
        if (!result.written)
            run.drop_temporary();
        result.file_left = static_cast<bool>(result.written);
    }

    // Hands over the item, and after it the later items of its path that were waiting for it; after
    // a stop (which the events of a hand-over may bring) nothing more.
    void hand_over_from(std::size_t i)
    {
        while (progress && i != no_item && runs[i].stage == Stage::arrived && !fetch_stopped() &&
               (items[i].previous_same_path == no_item || runs[items[i].previous_same_path].stage == Stage::handed_over)) {
            runs[i].stage = Stage::handed_over;
            place(i);
            runs[i].result.temporary_left = runs[i].temporary_left;
            items[i].deliver(std::move(runs[i].result));
            runs[i].result = {};
            ++handed_over;
            if (*progress)
                (*progress)(handed_over, items.size());
            pump_events();
            i = runs[i].next_same_path;
        }
    }

    void arrive(std::size_t i, PictureResult result)
    {
        runs[i].stage = Stage::arrived;
        runs[i].result = std::move(result);
        hand_over_from(i);
    }

    // The bytes of an ended transfer that are kept, and how writing them went so far.
    PictureResult result_of(std::size_t i, WebAnswer& answer)
    {
        Run& run = runs[i];
        PictureResult result;
        result.end = answer.end;
        result.status = answer.status;
        result.written = run.sink_written;
        const bool keeps = answer.end == WebEnd::complete || answer.end == WebEnd::cut_short;
        if (keeps && result.written)
            result.size = items[i].path.empty() ? answer.body.size() : answer.received;
        if (result.size == 0)
            run.drop_temporary();
        result.bytes = std::move(answer.body);
        return result;
    }

    void start(std::size_t i)
    {
        const Text& url = items[i].url;
        if (url.empty()) {  // can never arrive: no request is made for it
            PictureResult nothing;
            nothing.end = WebEnd::never_fetchable;
            arrive(i, std::move(nothing));
            return;
        }
        Run& run = runs[i];
        if (!run.attempts)
            run.attempts.emplace(picture_budget_ms);
        run.sink_written = items[i].path.empty() ? FileResult{} : hold_file_folder(i);
        WebRequest request{url.substr(0, url.find('#')), Text(user_agent_line) + "Accept: */*\r\n", picture_limit,
                           picture_timeout, picture_timeout, run.attempts->seconds_left(), {}, true};
        if (!items[i].path.empty()) {
            // The file is made with the first bytes: a picture that never arrives leaves none.
            request.sink = [this, &run, i](const char* data, std::size_t size) {
                if (!run.file.is_open() && run.sink_written)
                    run.sink_written = create_temporary(i);
                if (run.sink_written)
                    run.sink_written = run.file.write(data, size);
                return static_cast<bool>(run.sink_written);
            };
        }
        item_of_transfer[web.start(request)] = i;
    }

    void start_fresh()
    {
        while (next_fresh < items.size() && item_of_transfer.size() < pictures_in_flight)
            start(next_fresh++);
    }

    // Until every picture is handed over or a stop is said: retries that are due go first, then
    // pictures not yet asked for, in their order; what ended is kept, or paused for its retry.
    void fetch_all()
    {
        while (handed_over < items.size() && !fetch_stopped()) {
            std::optional<std::uint32_t> next_retry;
            for (auto i = pausing.begin(); i != pausing.end() && item_of_transfer.size() < pictures_in_flight;) {
                const auto wait = static_cast<std::int32_t>(runs[*i].retry_at - tick_count());
                if (wait <= 0) {
                    start(*i);
                    i = pausing.erase(i);
                    continue;
                }
                if (!next_retry || static_cast<std::uint32_t>(wait) < *next_retry)
                    next_retry = static_cast<std::uint32_t>(wait);
                ++i;
            }
            start_fresh();

            if (item_of_transfer.empty()) {
                if (next_retry)
                    pause_with_events(*next_retry);
                continue;
            }
            pump_events();
            for (auto& [number, answer] : web.take_finished(event_wait_ms)) {
                const std::size_t i = item_of_transfer.at(number);
                item_of_transfer.erase(number);
                PictureResult result = result_of(i, answer);
                std::optional<std::uint32_t> pause;
                if (result.size == 0 && result.written && items[i].until_arrived)
                    pause = runs[i].attempts->pause_after(answer);
                if (pause) {
                    runs[i].retry_at = tick_count() + *pause;
                    pausing.push_back(i);
                } else {
                    arrive(i, std::move(result));
                }
            }
        }
    }
};

PictureFetches::PictureFetches() = default;
PictureFetches::PictureFetches(const HeldFolder& temporary_folder) : temporary_folder_(temporary_folder.held_again()) {}
PictureFetches::~PictureFetches() = default;

void PictureFetches::start_ahead()
{
    session_ = std::make_unique<Session>(items_, temporary_folder_ ? &*temporary_folder_ : nullptr);
    session_->web.defer_new_connections();
    session_->start_fresh();
}

void PictureFetches::run(const Progress& progress)
{
    if (!session_)
        session_ = std::make_unique<Session>(items_, temporary_folder_ ? &*temporary_folder_ : nullptr);
    Session& session = *session_;
    session.progress = &progress;
    // What arrived while the pictures were asked for ahead, in their order.
    for (std::size_t i = 0; i < items_.size(); ++i)
        session.hand_over_from(i);
    session.fetch_all();
    session_.reset();
}
