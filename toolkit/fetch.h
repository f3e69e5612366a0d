// The two web fetch operations, and what the modules build on them. Every transfer keeps window
// events running between short waits. Time bounds: a page waits up to 90 s for the connection and
// for each byte, and gives up after two minutes in all, its retries included; a picture gives up
// after one minute in all, its retries included.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "files.h"
#include "text_types.h"
#include "web.h"

// The text of a fetched page: a gzip body inflated when the answer says gzip or deflate (more
// than the inflation limit gives nothing), a UTF-8 page (by its Content-Type) converted to GBK,
// and the result cut at its first NUL. Events run while a large body is inflated or converted; past
// the deadline (a tick count), when one is given, that stops and the text is empty, as for a page
// that never arrived.
Text page_text_of(WebAnswer answer, std::optional<std::uint32_t> deadline = std::nullopt);

// One GET for a page; leading blanks of the URL ignored. The extra header text (lines separated by
// CR LF) is sent unchanged; defaults for User-Agent, Accept, Referer and Accept-Language are added
// only where it does not name them. Redirects are followed, the status is not examined, what
// arrived is kept when the transfer breaks, and the body becomes text by page_text_of. Empty on
// any failure.
Text fetch_page(const Text& url, const Text& extra_headers = {});

// One GET for a file, with "Accept: */*", no cache, no compression; the URL's fragment dropped.
// Only an answer that succeeded (2xx, not text/html) gives bytes. An empty URL gives empty bytes
// without a request.
Bytes fetch_file(const Text& url);

// Fetches the address and writes whatever came back (possibly nothing) to the path; tells how the
// write went.
FileResult save_picture(const Text& address, const Text& path);

// A stop asked for by whoever runs the fetches (a front end that closes, for one). The check is
// asked between the short waits of every transfer and retry pause; once it said yes, the transfers
// under way are abandoned, nothing more is handed over, and every later fetch ends at once with
// nothing, until reset_fetch_stop. Without a check nothing stops.
void set_fetch_stop_check(bool (*stop_asked)());
// True once the check said yes (asking it again while it has not).
bool fetch_stopped();
// Forgets a stop that was said, for the next run.
void reset_fetch_stop();

// The bounded retries of the modules: a few attempts with growing pauses between them (about ten
// seconds in all), during which events keep running. Only quick failures are retried: an address
// that can never be fetched, or an attempt that ran into a time-out, ends the retries at once.
// Empty when nothing ever arrived.
Text fetch_page_until_arrived(const Text& url, const Text& extra_headers = {});
// The same for a picture.
Bytes fetch_file_until_arrived(const Text& url);

// A page asked for ahead of its use, as fetch_page_until_arrived asks for it: its first attempt
// runs beside whatever is fetched meanwhile, and take() ends it, with its retries, events running.
// Its time bounds count from the start. Destroyed without take(), its transfer is abandoned.
class PageAhead {
public:
    PageAhead(const Text& url, const Text& extra_headers = {});
    ~PageAhead();
    PageAhead(const PageAhead&) = delete;
    PageAhead& operator=(const PageAhead&) = delete;
    // The page; empty when nothing ever arrived. Call once.
    Text take();
    // After take() gave nothing because a proxy asked for a login: that proxy ("host:port", or
    // empty when not known). None for any other reason.
    std::optional<Text> proxy_login() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What became of one picture of PictureFetches.
struct PictureResult {
    // How its last transfer ended; a picture without an address ends never_fetchable, and an
    // answer that was not a picture (an error status, or a page) ends unsuccessful.
    WebEnd end = WebEnd::complete;
    // The final answer's status, 0 when none came.
    int status = 0;
    // The bytes kept: the whole body, or what came before the connection broke off (cut_short);
    // none after a time-out, past the size limit, or without an answer.
    std::uint64_t size = 0;
    // A picture with a path: how writing it went. When it succeeded the file under the path holds
    // the bytes kept; with none kept it is an empty file, or none for a picture fetched until it
    // arrived.
    FileResult written;
    bool file_left = false;  // this picture's file now lies under its path
    // A temporary file of this picture that could not be removed (its folder no longer lets it),
    // emptied: its system path; empty when none is left.
    Text temporary_left;
    Bytes bytes;  // a picture without a path: the bytes kept
};

// Pictures fetched side by side over the deliverable's reused connections: up to six at once over
// HTTP/1.1, up to 64 as streams of one connection to a server that speaks HTTP/2. Each is fetched
// as fetch_file does (or as fetch_file_until_arrived, its retry pauses holding up no other
// picture) and handed to its delivery as soon as its bytes are in and every picture added
// before it for the same path has been handed over: the last one added for a path is handed over
// last, and so its file is the one that stays. A picture with a path goes to disk as its bytes
// arrive, into a temporary file (TemporaryFile, "~vorlix-....part") of the folder given, or of the
// folder of its path, that takes the path's name when it is handed over, made and renamed from the
// held folder and never through a link; a name that another program holds open for a moment is
// tried again for half a second (events running). No temporary file outlives run() (or the object,
// for pictures asked for ahead), whatever happens, but one that its folder no longer lets be
// removed (PictureResult::temporary_left).
class PictureFetches {
public:
    using Delivery = std::function<void(PictureResult picture)>;
    // Called after each hand-over with the number handed over so far and the number added.
    using Progress = std::function<void(std::size_t handed_over, std::size_t added)>;

    // The temporary files beside their paths.
    PictureFetches();
    // The temporary files in the folder, held a second time for as long as this object lives; every
    // path added lies below it (its path, a separator, and the path below).
    explicit PictureFetches(const HeldFolder& temporary_folder);
    // Abandons what was asked for ahead and never run, its temporary files removed.
    ~PictureFetches();
    PictureFetches(const PictureFetches&) = delete;
    PictureFetches& operator=(const PictureFetches&) = delete;

    // An empty path keeps the picture's bytes in memory for its delivery.
    void add(const Text& url, const Text& path, bool until_arrived, Delivery deliver);
    std::size_t size() const { return items_.size(); }
    // Asks for the pictures added (none may be added after) where that opens no connection: as
    // streams of a connection to a server known to speak HTTP/2, so that they arrive while other
    // fetches are waited for; their bytes go to their temporary files, nothing is handed over
    // before run(). Where the system cannot tell, they wait for run().
    void start_ahead();
    // Fetches and hands over every picture added; events run between short waits and after each
    // hand-over. A stop (fetch_stopped) abandons what is not yet handed over.
    void run(const Progress& progress = {});

private:
    struct Session;
    struct Item {
        Text url;
        Text path;
        bool until_arrived;
        Delivery deliver;
        // The item added last before this one for the same path, if any.
        std::size_t previous_same_path;
    };
    std::optional<HeldFolder> temporary_folder_;
    std::vector<Item> items_;
    std::map<Text, std::size_t> last_of_path_;
    std::unique_ptr<Session> session_;
};
