// fetch_page, fetch_file and their bounded retries against the local fake platform.
// This file is compiled to GBK: its Chinese literals are the GBK texts the fetches must return.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "clock.h"
#include "codepage.h"
#include "event_ticks.h"
#include "fake_platform.h"
#include "fetch.h"
#include "files.h"
#include "test_proxy.h"
#include "web.h"
#ifdef _WIN32
#include <windows.h>

#include "web_status_callback.h"
#endif

namespace {

// The size limits of the fetches.
constexpr std::size_t page_limit = std::size_t{32} << 20;
constexpr std::size_t inflated_limit = std::size_t{64} << 20;
constexpr std::size_t picture_limit = std::size_t{64} << 20;

const Text chinese = "商品详情 auctionImages 价格：￥99";

class Fetch : public testing::Test {
protected:
    FakePlatform web;

    std::string http(const std::string& target) const { return "http://" + web.http_host() + target; }
    std::string https(const std::string& target) const { return "https://" + web.https_host() + target; }
};

TEST_F(Fetch, PageHeadersAreTheCallersWithDefaultsForTheNamesItLacks)
{
    using Values = std::vector<std::string>;
    const std::string agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                              "Chrome/120.0.0.0 Safari/537.36";
    const std::string origin = "http://" + web.http_host() + "/";
    struct Case {
        const char* extra;
        Values agents, accepts, referers, languages, encodings;
    } cases[] = {
        {"", {agent}, {"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"}, {origin},
         {"zh-CN,zh;q=0.9,en;q=0.5"}, {}},
        {"User-Agent: Mine/1.0", {"Mine/1.0"}, {"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
         {origin}, {"zh-CN,zh;q=0.9,en;q=0.5"}, {}},
        {"Referer: https://x.test/\r\nAccept: a/b\r\nAccept-Language: en\r\n", {agent}, {"a/b"}, {"https://x.test/"},
         {"en"}, {}},
        // Only the exact spelling replaces a default.
        {"user-agent: lower\r\nX-Accept: 1", {"lower", agent}, {}, {origin}, {"zh-CN,zh;q=0.9,en;q=0.5"}, {}},
        {"Accept-Encoding: gzip", {agent}, {"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
         {origin}, {"zh-CN,zh;q=0.9,en;q=0.5"}, {"gzip"}},
    };
    web.route("/h", {page("ok")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        EXPECT_EQ(fetch_page(" \t" + http("/h"), c.extra), "ok");
        const FakeRequest request = web.requests().back();
        EXPECT_EQ(request.method + " " + request.target, "GET /h");
        EXPECT_EQ(request.values("User-Agent"), c.agents);
        EXPECT_EQ(request.values("Accept"), c.accepts);
        EXPECT_EQ(request.values("Referer"), c.referers);
        EXPECT_EQ(request.values("Accept-Language"), c.languages);
        EXPECT_EQ(request.values("Accept-Encoding"), c.encodings);
    }
}

TEST_F(Fetch, FileAsksForAnythingUncompressedWithoutTheFragment)
{
    web.route("/p.jpg?x=1", {picture("JPEG")});
    EXPECT_EQ(fetch_file(http("/p.jpg?x=1#part#2")), "JPEG");
    std::vector<FakeRequest> got = web.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, "/p.jpg?x=1");
    EXPECT_EQ(got[0].count("Accept"), 1);
    EXPECT_EQ(got[0].header("Accept"), "*/*");
    EXPECT_EQ(got[0].count("Accept-Encoding"), 0);
}

TEST_F(Fetch, EmptyFileAddressMakesNoRequest)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fetch_file(""), "");
        EXPECT_EQ(fetch_file_until_arrived(""), "");
    }
    save_picture("", "");
    EXPECT_TRUE(web.requests().empty());
}

TEST_F(Fetch, PageBodies)
{
    const std::string long_text(5000, 'a');
    struct Case {
        const char* name;
        FakeAnswer answer;
        Text expected;
    } cases[] = {
        {"gbk", page(chinese, "gbk"), chinese},
        {"GBK in capitals", page(chinese, "GBK"), chinese},
        {"no charset", page(chinese, ""), chinese},
        {"utf-8", page(chinese, "utf-8"), chinese},
        {"UTF-8 in capitals", page(chinese, "UTF-8"), chinese},
        {"no GBK form", {.headers = {{"Content-Type", "text/html;charset=Utf-8"}}, .body = "a\xF0\x9F\x98\x80" "b"}, "a?b"},
        {"cut at NUL", page(std::string("abc\0def", 7)), "abc"},
        {"gzip", gzipped(page(chinese)), chinese},
        {"gzip in three members", gzipped(page(long_text + chinese), 3), long_text + chinese},
        {"gzip labelled deflate", gzipped(page(chinese), 1, "deflate"), chinese},
        {"gzip of a utf-8 page", gzipped(page(chinese, "utf-8"), 2), chinese},
        // Any other label leaves the bytes alone: 1F 8B 08 and the NUL of the flags.
        {"gzip labelled x-gzip", gzipped(page(chinese), 1, "x-gzip"), "\x1F\x8B\x08"},
        {"labelled gzip, not gzip", {.headers = {{"Content-Encoding", "gzip"}}, .body = "plain"}, "plain"},
        {"404 with a body", {.status = 404, .body = "<html>missing</html>"}, "<html>missing</html>"},
        {"empty", empty(), ""},
        {"chunked", {.body = long_text, .chunked = true}, long_text},
        {"cut off", {.body = "0123456789", .cut_after = 4}, "0123"},
        {"chunked, cut off", {.body = long_text, .chunked = true, .cut_after = 100}, long_text.substr(0, 100)},
        {"slow", {.body = "late", .delay_ms = 300}, "late"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        web.route("/page", {c.answer});
        EXPECT_EQ(gbk_to_utf8(fetch_page(http("/page"))), gbk_to_utf8(c.expected));
        EXPECT_EQ(gbk_to_utf8(fetch_page(https("/page"))), gbk_to_utf8(c.expected));
    }
}

TEST_F(Fetch, FileBodiesArriveAsStored)
{
    const Bytes binary("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\xFF", 17);
    struct Case {
        const char* name;
        FakeAnswer answer;
        Bytes expected;
    } cases[] = {
        {"binary", picture(binary, "image/png"), binary},
        {"fixture", fixture("fetch/dot.png", "image/png"), read_native_file(fixture_path("fetch/dot.png"))},
        {"utf-8 stays utf-8", picture(gbk_to_utf8(chinese), "text/plain; charset=utf-8"), gbk_to_utf8(chinese)},
        {"empty", empty(), ""},
        {"cut off", {.body = binary, .cut_after = 9}, binary.substr(0, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        web.route("/file", {c.answer});
        for (const std::string& url : {http("/file"), https("/file")}) {
            EXPECT_EQ(fetch_file(url), c.expected);
        }
    }
    // A gzip body stays compressed.
    web.route("/file", {gzipped(picture(binary))});
    Bytes got = fetch_file(http("/file"));
    EXPECT_TRUE(got.starts_with("\x1F\x8B")) << got.size();
    EXPECT_NE(got, binary);
}

// A picture is the body of a final answer that succeeded: 2xx, and not a page. An error answer
// (whatever its body, after redirects) or a page is not written as the picture: it leaves the empty
// file of a picture that never arrived, or no file when fetched until it arrives (after the
// retries), never a temporary one, and tells its status. A page's status is not examined.
TEST_F(Fetch, OnlyAnswersThatSucceededArePictures)
{
    struct Case {
        const char* name;
        FakeAnswer answer;
        int status;
        std::size_t requests_per_attempt;
    } cases[] = {
        {"404 with a page", {.status = 404, .headers = {{"Content-Type", "text/html"}}, .body = "<html>gone</html>"}, 404, 1},
        {"500, empty", {.status = 500}, 500, 1},
        {"503 as an image", {.status = 503, .headers = {{"Content-Type", "image/jpeg"}}, .body = "JPEG"}, 503, 1},
        {"a page with 200", page("<html>login</html>"), 200, 1},
        {"a page in capitals", {.headers = {{"Content-Type", "Text/HTML; charset=UTF-8"}}, .body = "<p>"}, 200, 1},
        {"redirected to a 404", redirect(302, "/gone"), 404, 2},
    };
    web.route("/gone", {{.status = 404, .body = "gone"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        web.route("/p.jpg", {c.answer});
        const std::size_t before = web.requests().size();
        // The retries (ten seconds of pauses) are shown once.
        const bool retried = &c == &cases[0];
        for (bool until_arrived : {false, true}) {
            if (until_arrived && !retried)
                continue;
            TempFolder folder;
            std::optional<PictureResult> got;
            PictureFetches fetches;
            fetches.add(https("/p.jpg"), folder.system() + "\\1.jpg", until_arrived,
                        [&got](PictureResult picture) { got = std::move(picture); });
            fetches.run();
            ASSERT_TRUE(got);
            EXPECT_EQ(got->end, WebEnd::unsuccessful);
            EXPECT_EQ(got->status, c.status);
            EXPECT_EQ(got->size, 0u);
            EXPECT_EQ(list_tree(folder.native()), until_arrived ? std::vector<std::string>{}
                                                                : std::vector<std::string>{"1.jpg"});
            if (!until_arrived) {
                EXPECT_EQ(read_native_file(folder.native() + "/1.jpg"), "");
            }
        }
        // Once, then five attempts.
        EXPECT_EQ(web.requests().size() - before, (retried ? 6 : 1) * c.requests_per_attempt);
        EXPECT_EQ(fetch_file(http("/p.jpg")), "");
    }
// The same answers are a page's body: its markers decide.
    web.route("/page", {{.status = 404, .body = "<html>missing</html>"}});
    EXPECT_EQ(fetch_page(http("/page")), "<html>missing</html>");
}

TEST_F(Fetch, RedirectsAreFollowedAcrossSchemes)
{
    web.route("/from-http", {redirect(302, "https://@HTTPS@/via-https")});
    web.route("/via-https", {redirect(301, "http://localhost:" + web.http_host().substr(10) + "/end")});
    web.route("/end", {{.status = 404, .body = "the end"}});
    web.route("/loop", {redirect(302, "/loop")});
    EXPECT_EQ(fetch_page(http("/from-http")), "the end");
    EXPECT_EQ(fetch_file(http("/from-http")), "");  // its final answer is an error
    std::vector<FakeRequest> got = web.requests();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[1].scheme, "https");
    EXPECT_EQ(got[2].scheme, "http");
    EXPECT_EQ(got[2].header("Host"), "localhost:" + web.http_host().substr(10));
    EXPECT_EQ(got[5].target, "/end");

    // Ten redirects at most: the eleventh answer ends the fetch without a body.
    EXPECT_EQ(fetch_page(http("/loop")), "");
    EXPECT_EQ(web.requests().size(), 6u + 11u);
}

TEST_F(Fetch, BodiesOverTheSizeLimitsGiveNothing)
{
    struct Case {
        const char* name;
        bool is_page;
        FakeAnswer answer;
        std::size_t expected;
    } cases[] = {
        {"page at the limit", true, {.fill = page_limit}, page_limit},
        {"page over the limit", true, {.fill = page_limit + 1}, 0},
        {"page over the limit, no length", true, {.fill = page_limit + 1, .chunked = true}, 0},
        {"inflated page at the limit", true, gzipped({.fill = inflated_limit}), inflated_limit},
        {"inflated page over the limit", true, gzipped({.fill = inflated_limit + 1}), 0},
        {"picture at the limit", false, {.fill = picture_limit}, picture_limit},
        {"picture over the limit, no length", false, {.fill = picture_limit + 1, .chunked = true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        web.route("/big", {c.answer});
        EXPECT_EQ((c.is_page ? fetch_page(http("/big")) : fetch_file(http("/big"))).size(), c.expected);
    }
}

TEST_F(Fetch, UnusableAddressesGiveNothing)
{
    web.route("/a", {page("a")});
    for (const std::string& url : {std::string("not a url"), "ftp://" + web.http_host() + "/a",
                                   "//" + web.http_host() + "/a", std::string("http://127.0.0.1:1/")}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(fetch_page(url), "");
        EXPECT_EQ(fetch_file(url), "");
    }
    EXPECT_TRUE(web.requests().empty());
}

TEST_F(Fetch, UntrustedCertificateGivesNothing)
{
    TempFolder elsewhere;
    FakePlatform stranger(FakePlatform::free_ports, elsewhere.native() + "/other-ca.pem");
    stranger.route("/a", {page("secret")});
    EXPECT_EQ(fetch_page("http://" + stranger.http_host() + "/a"), "secret");
    EXPECT_EQ(fetch_page("https://" + stranger.https_host() + "/a"), "");
    EXPECT_EQ(fetch_file("https://" + stranger.https_host() + "/a"), "");
    EXPECT_EQ(stranger.requests().size(), 1u);
}

TEST_F(Fetch, ConsecutiveRequestsReuseConnection)
{
    web.route("/a", {page("a")});
    for (const std::string& url : {http("/a"), https("/a")}) {
        SCOPED_TRACE(url);
        std::size_t before = web.requests().size();
        fetch_page(url);
        fetch_file(url);
        fetch_page(url);
        std::vector<FakeRequest> got = web.requests();
        ASSERT_EQ(got.size(), before + 3);
        EXPECT_EQ(got[before + 1].connection, got[before].connection);
        EXPECT_EQ(got[before + 2].connection, got[before].connection);
    }
}

// A new connection after the server closed one resumes the TLS session.
TEST_F(Fetch, NewConnectionResumesTheTlsSession)
{
    if (FakePlatform::https_protocol() == "HTTP/2")
        GTEST_SKIP() << "over HTTP/2 the server keeps its one connection: no new one to resume";
    web.route("/a", {picture("a")});
    web.route("/close", {{.headers = {{"Connection", "close"}}, .body = "closing"}});
    EXPECT_EQ(fetch_page(https("/a")), "a");
    EXPECT_EQ(fetch_page(https("/close")), "closing");
    EXPECT_EQ(fetch_file(https("/a")), "a");
    std::vector<FakeRequest> got = web.requests();
    EXPECT_NE(got.back().connection, got[got.size() - 2].connection);
    EXPECT_TRUE(got.back().tls_resumed);
}

TEST_F(Fetch, EventsRunWhileAPageArrives)
{
    EventTicks ticks;
    web.route("/slow", {{.body = "late", .delay_ms = 300}});
    EXPECT_EQ(fetch_page(http("/slow")), "late");
    EXPECT_GT(ticks.count(), 0);
}

TEST_F(Fetch, RetriesEndWhenSomethingArrives)
{
    EventTicks ticks;
    web.route("/page", {empty(), empty(), page("arrived")});
    web.route("/p.jpg", {empty(), picture("JPEG")});
    EXPECT_EQ(fetch_page_until_arrived(http("/page")), "arrived");
    int ticks_before_file = ticks.count();
    EXPECT_EQ(fetch_file_until_arrived(https("/p.jpg")), "JPEG");
    EXPECT_EQ(web.requests().size(), 3u + 2u);
    // fetch_file itself dispatches nothing: these ticks ran in the pause and before the attempts.
    EXPECT_GT(ticks.count(), ticks_before_file);
}

TEST_F(Fetch, RetriesGiveUpAfterFiveAttempts)
{
    web.route("/never", {empty()});
    EXPECT_EQ(fetch_page_until_arrived(http("/never"), "User-Agent: Mine"), "");
    std::vector<FakeRequest> got = web.requests();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[4].header("User-Agent"), "Mine");
}

TEST_F(Fetch, SavePictureWritesWhateverArrived)
{
    TempFolder folder;
    web.route("/p.png", {picture("PNG")});
    web.route("/none", {empty()});
    save_picture(https("/p.png"), folder.system() + "\\1.png");
    save_picture(http("/none"), folder.system() + "\\2.png");
    EXPECT_EQ(read_native_file(folder.native() + "/1.png"), "PNG");
    EXPECT_EQ(list_tree(folder.native()), (std::vector<std::string>{"1.png", "2.png"}));
    EXPECT_EQ(web.requests().size(), 2u);  // no retry
}

// A picture goes to disk as it arrives, into a temporary file beside its path that takes the path's
// name only once it is whole; same-named pictures end as the later one, whichever came first.
TEST_F(Fetch, PicturesStreamIntoATemporaryFileThatTakesTheirName)
{
    TempFolder folder;
    web.route("/drip.jpg", {{.body = Bytes(60, 'j'), .drip_bytes = 2, .drip_ms = 40}});
    web.route("/early.jpg", {picture("EARLY")});
    web.route("/late.jpg", {{.body = "LATE", .delay_ms = 600}});
    PictureFetches fetches;
    std::vector<PictureResult> got;
    auto keep = [&got](PictureResult picture) { got.push_back(std::move(picture)); };
    fetches.add(http("/drip.jpg"), folder.system() + "\\1.jpg", false, keep);
    fetches.add(http("/late.jpg"), folder.system() + "\\2.jpg", false, keep);
    fetches.add(http("/early.jpg"), folder.system() + "\\2.jpg", false, keep);

    // What the folder held while the pictures came.
    std::atomic<bool> running{true};
    bool partial_seen = false, final_name_seen_early = false;
    std::thread watcher([&] {
        while (running) {
            for (const std::string& entry : list_tree(folder.native())) {
                // Its size as the folder tells it: a file its writer holds cannot be opened on Windows.
                std::error_code no_size;
                const std::string temporary = folder.native() + "/" + entry;
                if (entry.starts_with("~vorlix-") && entry.ends_with(".part") &&
                    std::filesystem::file_size(std::u8string(temporary.begin(), temporary.end()), no_size) > 0 && !no_size)
                    partial_seen = true;
                if (entry == "1.jpg" && read_native_file(folder.native() + "/1.jpg").size() < 60)
                    final_name_seen_early = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    fetches.run();
    running = false;
    watcher.join();

    EXPECT_TRUE(partial_seen);
    EXPECT_FALSE(final_name_seen_early);
    EXPECT_EQ(list_tree(folder.native()), (std::vector<std::string>{"1.jpg", "2.jpg"}));
    EXPECT_EQ(read_native_file(folder.native() + "/1.jpg"), Bytes(60, 'j'));
    EXPECT_EQ(read_native_file(folder.native() + "/2.jpg"), "EARLY");
    ASSERT_EQ(got.size(), 3u);
    for (const PictureResult& picture : got) {
        EXPECT_TRUE(picture.written);
        EXPECT_TRUE(picture.file_left);
        EXPECT_EQ(picture.end, WebEnd::complete);
        EXPECT_TRUE(picture.bytes.empty());  // on disk, not in memory
    }
}

// What stays of a picture that did not arrive whole: the bytes before a break under its name, an
// empty file for one over its limit; never a temporary file.
TEST_F(Fetch, PicturesThatDoNotArriveWholeLeaveNoTemporaryFile)
{
    struct Case {
        const char* name;
        FakeAnswer answer;
        bool until_arrived;
        WebEnd end;
        std::vector<std::string> files;
        Bytes content;
    } cases[] = {
        {"cut short", {.body = "JPEGDATA", .cut_after = 4}, false, WebEnd::cut_short, {"1.jpg"}, "JPEG"},
        {"over the limit", {.fill = picture_limit + 1}, false, WebEnd::too_large, {"1.jpg"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        web.route("/p.jpg", {c.answer});
        PictureFetches fetches;
        std::optional<PictureResult> got;
        fetches.add(http("/p.jpg"), folder.system() + "\\1.jpg", c.until_arrived,
                    [&got](PictureResult picture) { got = std::move(picture); });
        fetches.run();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->end, c.end);
        EXPECT_EQ(list_tree(folder.native()), c.files);
        EXPECT_EQ(read_native_file(folder.native() + "/1.jpg"), c.content);
    }
}

// Up to six pictures at once: twelve slow pictures come over six connections, each used twice,
// and each lands in its file.
TEST_F(Fetch, PicturesComeSideBySideOverReusedConnections)
{
    TempFolder folder;
    PictureFetches fetches;
    std::vector<Bytes> got(12);
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::string target = "/p" + std::to_string(i) + ".jpg";
        web.route(target, {{.body = target, .delay_ms = 200}});
        const std::string name = std::to_string(i) + ".jpg";
        fetches.add(http(target), folder.system() + "\\" + name, false, [&got, &folder, i, name](PictureResult picture) {
            EXPECT_TRUE(picture.file_left);
            got[i] = read_native_file(folder.native() + "/" + name);
        });
    }
    std::vector<std::size_t> progress;
    fetches.run([&](std::size_t done, std::size_t all) {
        EXPECT_EQ(all, got.size());
        progress.push_back(done);
    });
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], "/p" + std::to_string(i) + ".jpg");
    EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    std::map<int, int> uses;
    for (const FakeRequest& request : web.requests())
        ++uses[request.connection];
    EXPECT_EQ(uses.size(), 6u);
    for (const auto& [connection, count] : uses)
        EXPECT_EQ(count, 2) << connection;
}

// Over https the server's protocol is taken: where it offers HTTP/2 every transfer rides one
// connection, all of them at once once the first answer told the protocol; where not, six
// connections of HTTP/1.1 are kept and used again. The bodies are the same either way.
TEST_F(Fetch, HttpsTransfersShareOneConnectionWhereTheServerOffersHttp2)
{
    WebTransfers web_transfers;
    std::map<std::size_t, std::string> targets;
    for (int i = 0; i < 12; ++i) {
        const std::string target = "/h" + std::to_string(i) + ".jpg";
        web.route(target, {{.body = target + Bytes(100000, 'x'), .delay_ms = 300}});
        targets[web_transfers.start({https(target), "", 1000000, 5, 10, 0, {}})] = target;
    }
    while (web_transfers.unfinished() != 0)
        for (const auto& [number, answer] : web_transfers.take_finished(100)) {
            EXPECT_EQ(answer.end, WebEnd::complete) << targets[number];
            EXPECT_EQ(answer.body, targets[number] + Bytes(100000, 'x'));
        }
    std::map<int, int> uses;
    for (const FakeRequest& request : web.requests()) {
        ++uses[request.connection];
        EXPECT_EQ(request.protocol, FakePlatform::https_protocol()) << request.target;
    }
    if (FakePlatform::https_protocol() == "HTTP/2") {
        EXPECT_EQ(uses.size(), 1u);
    } else {
        // Twelve requests over six connections: each kept and used again. How they fall on the six
        // depends on how fast each handshake ends, which a busy machine makes uneven.
        EXPECT_EQ(uses.size(), 6u);
    }
}

// Whatever an HTTP/2 server's settings and doings, thirty pictures fetched side by side arrive byte
// for byte, each into its file, or are said lost: a stream limit of 1, 2 or 100, a small window
// and small frames, a graceful GOAWAY every few requests (the rest go on over a new connection), a
// stream reset in the middle of its body, a stream that never sends a byte (ended by the stall
// bound, the others unhindered).
TEST_F(Fetch, PicturesArriveWholeWhateverTheHttp2ServerDoes)
{
    if (FakePlatform::https_protocol() != "HTTP/2")
        GTEST_SKIP() << "the server's HTTP/2 settings and frames";
    constexpr std::size_t count = 30;
    struct Case {
        const char* name;
        Http2Behaviour behaviour;
        std::map<std::size_t, FakeAnswer> odd;  // pictures answered otherwise, by number
        std::map<std::size_t, WebEnd> ends;    // how those end
    } cases[] = {
        {"one stream at a time", {.max_streams = 1}, {}, {}},
        {"two streams at a time", {.max_streams = 2}, {}, {}},
        {"a hundred streams", {.max_streams = 100}, {}, {}},
        {"small window, small frames", {.window = 16384, .frame_bytes = 1000}, {}, {}},
        {"GOAWAY after five requests", {.goaway_after = 5}, {}, {}},
        {"a stream reset in its body", {}, {{7, {.body = Bytes(150000, 'r'), .cut_after = 70000}}},
         {{7, WebEnd::cut_short}}},
        {"a stream that never sends", {}, {{3, {.body = "late", .delay_ms = 20000}}}, {{3, WebEnd::timed_out}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform server;
        server.http2_behaviour(c.behaviour);
        TempFolder folder;
        PictureFetches fetches;
        std::map<std::size_t, PictureResult> got;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string target = "/c" + std::to_string(i) + ".jpg";
            const auto odd = c.odd.find(i);
            server.route(target, {odd != c.odd.end() ? odd->second
                                                     : picture(numbered_picture(i, 100000 + i * 997))});
            fetches.add("https://" + server.https_host() + target, folder.system() + "\\" + std::to_string(i) + ".jpg",
                        false, [&got, i](PictureResult picture) { got[i] = std::move(picture); });
        }
        fetches.run();
        ASSERT_EQ(got.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            const auto odd_end = c.ends.find(i);
            EXPECT_EQ(got[i].end, odd_end != c.ends.end() ? odd_end->second : WebEnd::complete);
            if (odd_end == c.ends.end()) {
                EXPECT_TRUE(read_native_file(folder.native() + "/" + std::to_string(i) + ".jpg") ==
                            numbered_picture(i, 100000 + i * 997));
            }
        }
        for (const FakeRequest& request : server.requests())
            EXPECT_EQ(request.protocol, "HTTP/2");
    }
}

// Pictures asked for ahead ride the connection of a server that speaks HTTP/2 while other pictures
// are waited for, into temporary files of the folder given, and are handed over only by their own
// run; where a connection cannot be shared (HTTP/1.1) they wait for it. Abandoned unrun, they leave
// no temporary file.
TEST_F(Fetch, PicturesAskedForAheadRideHttp2ConnectionsOnly)
{
    TempFolder folder;
    web.route("/slow.jpg", {{.body = "SLOW", .delay_ms = 800}});
    web.route("/ahead.jpg", {picture("AHEAD")});
    web.route("/dropped.jpg", {{.body = Bytes(4000, 'd'), .drip_bytes = 100, .drip_ms = 50}});
    auto asked = [this](const std::string& target) {
        const std::vector<FakeRequest> requests = web.requests();
        return std::any_of(requests.begin(), requests.end(), [&](const FakeRequest& r) { return r.target == target; });
    };
    const bool shared = FakePlatform::https_protocol() == "HTTP/2";
    HeldFolder temporaries;
    ASSERT_TRUE(temporaries.open(folder.system()));
    PictureFetches ahead(temporaries);
    bool handed_over = false;
    ahead.add(https("/ahead.jpg"), folder.system() + "\\ahead.jpg", false, [&](PictureResult picture) {
        handed_over = true;
        EXPECT_TRUE(picture.file_left);
    });
    {
        PictureFetches dropped(temporaries);
        dropped.add(https("/dropped.jpg"), folder.system() + "\\dropped.jpg", false, [](PictureResult) {
            ADD_FAILURE() << "handed over without its run";
        });
        ahead.start_ahead();
        dropped.start_ahead();
        PictureFetches first;
        first.add(https("/slow.jpg"), folder.system() + "\\slow.jpg", false, [](PictureResult) {});
        first.run();
        EXPECT_EQ(asked("/ahead.jpg"), shared);
        EXPECT_EQ(asked("/dropped.jpg"), shared);
        EXPECT_FALSE(handed_over);
    }
    // The picture asked for ahead waits in its temporary file; the dropped one's is gone.
    const std::vector<std::string> entries = list_tree(folder.native());
    auto temporary = [](const std::string& entry) { return entry.starts_with("~vorlix-"); };
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), temporary), shared ? 1 : 0);
    EXPECT_EQ(entries.size(), shared ? 2u : 1u);
    ahead.run();
    EXPECT_TRUE(handed_over);
    EXPECT_EQ(list_tree(folder.native()), (std::vector<std::string>{"ahead.jpg", "slow.jpg"}));
    EXPECT_EQ(read_native_file(folder.native() + "/ahead.jpg"), "AHEAD");
}

// A time-out ends a transfer without its bytes; 90 s without a byte is the page's, so the cases
// use shorter ones. Bytes that keep coming, however slowly, never stall a transfer.
TEST_F(Fetch, TransfersEndOnTheirTimeOuts)
{
    struct Case {
        const char* name;
        FakeAnswer answer;
        long stall_timeout, overall_timeout;
        Bytes body;
        bool timed_out;
    } cases[] = {
        {"never answers", {.body = "late", .delay_ms = 20000}, 1, 0, "", true},
        {"drips slower than a byte a second", {.body = "abc", .drip_bytes = 1, .drip_ms = 1400}, 2, 0, "abc", false},
        {"drips past the overall bound", {.body = Bytes(100, 'd'), .drip_bytes = 1, .drip_ms = 50}, 1, 1, "", true},
        {"quick", {.body = "quick"}, 1, 1, "quick", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        web.route("/t", {c.answer});
        WebTransfers web_transfers;
        web_transfers.start({http("/t"), "", 1000, 5, c.stall_timeout, c.overall_timeout, {}});
        std::vector<std::pair<std::size_t, WebAnswer>> ended;
        while (ended.empty())
            ended = web_transfers.take_finished(100);
        EXPECT_EQ(ended.at(0).second.body, c.body);
        EXPECT_EQ(ended.at(0).second.end == WebEnd::timed_out, c.timed_out);
        EXPECT_NE(ended.at(0).second.end, WebEnd::never_fetchable);
        EXPECT_EQ(web_transfers.unfinished(), 0u);
    }
}

// Whatever a server does, a transfer ends by its bounds plus a small margin, without its bytes,
// while pictures beside it arrive whole; take_finished never blocks past its wait. The cases are
// the real ones (100 bytes and 150 at a byte a second, a drip that would never end, a burst after
// the deadline) with bounds of seconds in place of minutes.
TEST_F(Fetch, HostileServersEndByTheirBoundsWhilePicturesBesideThemArriveWhole)
{
    struct Case {
        const char* name;
        FakeAnswer answer;
        long stall_timeout, overall_timeout;
    } cases[] = {
        {"a picture of 100 bytes at one a second", {.body = Bytes(100, 'p'), .drip_bytes = 1, .drip_ms = 1000}, 5, 2},
        {"a page of 150 bytes at one a second", {.body = Bytes(150, 'h'), .drip_bytes = 1, .drip_ms = 1000}, 5, 3},
        {"an endless drip", {.body = Bytes(100000, 'e'), .drip_bytes = 1, .drip_ms = 700}, 2, 4},
        {"silence after the headers", {.body = Bytes(20, 's'), .drip_bytes = 10, .drip_ms = 30000}, 2, 0},
        {"a burst after the deadline", {.body = Bytes(300000, 'b'), .drip_bytes = 150000, .drip_ms = 3000}, 10, 2},
        {"bursts across the deadline", {.body = Bytes(300000, 'c'), .drip_bytes = 50000, .drip_ms = 1000}, 10, 3},
    };
    constexpr std::size_t pictures = 12;
    WebTransfers transfers(std::size(cases) + pictures);
    const std::uint32_t begun = tick_count();
    auto seconds_since = [](std::uint32_t tick) { return (tick_count() - tick) / 1000.0; };
    // Pieces that a sink got after its transfer's answer was handed back (sinks may run on other
    // threads, hence atomics).
    std::vector<std::atomic<bool>> handed_back(std::size(cases));
    std::atomic<std::size_t> late_pieces = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string target = "/hostile" + std::to_string(i);
        web.route(target, {cases[i].answer});
        WebRequest request{http(target), "", 1 << 20, 5, cases[i].stall_timeout, cases[i].overall_timeout, {}};
        if (i % 2 == 1)  // half of them stream to a sink
            request.sink = [&, i](const char*, std::size_t) {
                late_pieces += handed_back[i] ? 1 : 0;
                return true;
            };
        EXPECT_EQ(transfers.start(request), i);
    }
    std::vector<Bytes> expected(pictures);
    for (std::size_t i = 0; i < pictures; ++i) {
        const std::string target = "/whole" + std::to_string(i) + ".jpg";
        for (std::size_t k = 0; k < 100000; ++k)
            expected[i] += static_cast<char>('a' + (k * 7 + i) % 26);
        web.route(target, {{.body = expected[i], .drip_bytes = 10000, .drip_ms = 200}});
        transfers.start({i % 2 ? https(target) : http(target), "", 1 << 20, 5, 10, 30, {}});
    }
    std::map<std::size_t, std::pair<WebAnswer, double>> ended;
    double longest_wait = 0;
    while (transfers.unfinished() > 0) {
        const std::uint32_t asked = tick_count();
        for (auto& [number, answer] : transfers.take_finished(50)) {
            if (number < std::size(cases))
                handed_back[number] = true;
            ended[number] = {std::move(answer), seconds_since(begun)};
        }
        longest_wait = std::max(longest_wait, seconds_since(asked));
        ASSERT_LT(seconds_since(begun), 60.0) << "a transfer never ended";
    }
    // Bursts still under way come after the answers; none of them may reach a sink.
    for (const std::uint32_t after = tick_count(); seconds_since(after) < 1.5;)
        transfers.take_finished(50);
    EXPECT_LT(longest_wait, 1.0);
    EXPECT_EQ(late_pieces, 0u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto& [answer, seconds] = ended.at(i);
        EXPECT_EQ(answer.end, WebEnd::timed_out);
        EXPECT_EQ(answer.body, "");
        const long bound = cases[i].overall_timeout ? cases[i].overall_timeout : cases[i].stall_timeout;
        EXPECT_LT(seconds, bound + 2.0);
    }
    for (std::size_t i = 0; i < pictures; ++i) {
        SCOPED_TRACE(i);
        const WebAnswer& answer = ended.at(std::size(cases) + i).first;
        EXPECT_EQ(answer.end, WebEnd::complete);
        EXPECT_EQ(answer.received, expected[i].size());
        EXPECT_TRUE(answer.body == expected[i]) << answer.body.size();
    }
}

// Wine, not Windows, runs this test program.
bool running_on_wine()
{
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// The user's proxy: plain http passed on, https tunnelled, bypassed hosts reached directly; a proxy
// that refuses ends the transfer at once without an answer, and one that asks for a login (407)
// ends it as such, named by its address, its page never taken for the answer. Credentials written
// in the proxy variable are what libcurl logs in with (POSIX systems).
TEST_F(Fetch, TransfersGoThroughTheUsersProxy)
{
    TestProxy proxy;
    const std::string port = web.http_host().substr(web.http_host().find(':'));
    struct Case {
        const char* name;
        std::string proxy_host;
        const char* bypass;
        std::string url;
        WebEnd end;
        Bytes body;
        std::vector<std::string> through_proxy;
        std::size_t at_server;
    } cases[] = {
        {"http", proxy.forward_host(), "", http("/p"), WebEnd::complete, "proxied", {"GET " + http("/p")}, 1},
        {"https", proxy.forward_host(), "", https("/p"), WebEnd::complete, "proxied", {"CONNECT " + web.https_host()}, 1},
        {"bypassed", proxy.forward_host(), "localhost", "http://localhost" + port + "/p", WebEnd::complete, "proxied", {}, 1},
        {"refusing, http", proxy.refuse_host(), "", http("/p"), WebEnd::no_answer, "", {}, 0},
        {"refusing, https", proxy.refuse_host(), "", https("/p"), WebEnd::no_answer, "", {}, 0},
        {"asking for a login, http", proxy.login_host(), "", http("/p"), WebEnd::proxy_login, "", {"GET " + http("/p")}, 0},
        // Wine's WinHTTP ends a tunnel refused for a login as an error, without the proxy's answer
        // (Windows hands the 407 over as the answer, as over http, and the same code takes it).
        {"asking for a login, https", proxy.login_host(), "", https("/p"),
         running_on_wine() ? WebEnd::no_answer : WebEnd::proxy_login, "", {"CONNECT " + web.https_host()}, 0},
#ifndef _WIN32
        {"logged in by the variable, http",
         std::string(TestProxy::login_user) + ":p%40ss%3Aword@" + proxy.login_host(), "", http("/p"),
         WebEnd::complete, "proxied", {"GET " + http("/p")}, 1},
        {"logged in by the variable, https",
         std::string(TestProxy::login_user) + ":p%40ss%3Aword@" + proxy.login_host(), "", https("/p"),
         WebEnd::complete, "proxied", {"CONNECT " + web.https_host()}, 1},
#endif
    };
    web.route("/p", {page("proxied")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t proxied_before = proxy.requests().size();
        const std::size_t served_before = web.requests().size();
        UserProxy setting(c.proxy_host, c.bypass);
        WebTransfers transfers;
        transfers.start({c.url, "", 1000, 5, 5, 10, {}});
        std::vector<std::pair<std::size_t, WebAnswer>> ended;
        while (ended.empty())
            ended = transfers.take_finished(100);
        const WebAnswer& answer = ended.at(0).second;
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.end, c.end);
        // Named by its address alone, without the login.
        EXPECT_EQ(answer.proxy, c.end == WebEnd::proxy_login ? proxy.login_host() : "");
        const std::vector<std::string> proxied = proxy.requests();
        EXPECT_EQ(std::vector<std::string>(proxied.begin() + proxied_before, proxied.end()), c.through_proxy);
        EXPECT_EQ(web.requests().size() - served_before, c.at_server);
    }
}

// A sink that throws has refused its piece: the transfer ends sink_failed and nothing escapes into
// the client's frames (libcurl's callbacks, WinHTTP's thread pool), which no exception may cross.
TEST_F(Fetch, SinkThatThrowsEndsItsTransfer)
{
    web.route("/p.jpg", {picture(Bytes(200000, 'p'))});
    for (const std::string& url : {http("/p.jpg"), https("/p.jpg")}) {
        SCOPED_TRACE(url);
        WebTransfers transfers;
        WebRequest request{url, "", 1 << 20, 5, 5, 10, {}, true};
        request.sink = [](const char*, std::size_t) -> bool { throw std::runtime_error("disk gone"); };
        transfers.start(request);
        std::vector<std::pair<std::size_t, WebAnswer>> ended;
        while (ended.empty())
            ended = transfers.take_finished(100);
        EXPECT_EQ(ended.at(0).second.end, WebEnd::sink_failed);
    }
}

#ifdef _WIN32
// The sink runs outside WinHTTP's callbacks and outside the set's lock: a write held up (as an
// antivirus hook holds one) stalls neither the other transfers nor the caller's waits, and a set
// destroyed meanwhile waits for that write with the window's events running.
TEST_F(Fetch, ASlowSinkHoldsUpOnlyItsOwnTransfer)
{
    web.route("/slow.jpg", {picture(Bytes(100000, 's'))});
    web.route("/quick.jpg", {picture("QUICK")});
    std::atomic<bool> release{false};
    std::atomic<int> pieces{0};
    auto transfers = std::make_unique<WebTransfers>();
    WebRequest slow{http("/slow.jpg"), "", 1 << 20, 30, 30, 60, {}, true};
    slow.sink = [&](const char*, std::size_t) {
        ++pieces;
        while (!release)
            Sleep(10);
        return true;
    };
    transfers->start(slow);
    while (pieces == 0)
        transfers->take_finished(20);
    // The first piece is held: another transfer comes and goes meanwhile, each wait returns in time.
    transfers->start({http("/quick.jpg"), "", 1000, 5, 5, 10, {}, true});
    std::vector<std::pair<std::size_t, WebAnswer>> ended;
    for (int waits = 0; ended.empty() && waits < 100; ++waits) {
        const std::uint32_t asked = tick_count();
        ended = transfers->take_finished(50);
        EXPECT_LT(tick_count() - asked, 1000u);
    }
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].first, 1u);
    EXPECT_EQ(ended[0].second.body, "QUICK");
    // Destroyed while the write is held: the window's events keep running till it is let go.
    EventTicks ticks;
    std::thread releaser([&] {
        Sleep(500);
        release = true;
    });
    transfers.reset();
    releaser.join();
    EXPECT_GT(ticks.count(), 5);
    EXPECT_LT(ticks.longest_gap_ms(), 300);
    EXPECT_EQ(pieces, 1);  // nothing reaches the sink after its set is gone
}

// A session whose status callback cannot be registered is never used (no transfer could end).
TEST(WinHttpSession, RefusedCallbackRegistrationIsSaid)
{
    EXPECT_FALSE(register_status_callback(nullptr));
}
#endif

// An address that can never be fetched ends at once, without a request, and is not retried.
TEST_F(Fetch, AddressesThatCanNeverBeFetchedAreNotRetried)
{
    EventTicks ticks;
    for (const std::string& url : {std::string("http://"), std::string("not a url"), "ftp://" + web.http_host() + "/a",
                                   "//" + web.http_host() + "/a"}) {
        SCOPED_TRACE(url);
        WebTransfers web_transfers;
        web_transfers.start({url, "", 1000, 5, 5, 5, {}});
        const std::vector<std::pair<std::size_t, WebAnswer>> ended = web_transfers.take_finished(0);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].second.end, WebEnd::never_fetchable);
        EXPECT_EQ(fetch_page_until_arrived(url), "");
        EXPECT_EQ(fetch_file_until_arrived(url), "");
    }
    EXPECT_TRUE(web.requests().empty());
    // Retry pauses (a second and more each) would have let the 10 ms timer tick hundreds of times.
    EXPECT_LT(ticks.count(), 50);
}

// Events keep running through slow, dripping and inflating bodies: the window never freezes.
TEST_F(Fetch, EventsRunThroughHostileBodies)
{
    EventTicks ticks;
    web.route("/slow", {{.body = "late", .delay_ms = 1500}});
    web.route("/drip.jpg", {{.body = Bytes(40, 'j'), .drip_bytes = 2, .drip_ms = 50}});
    web.route("/bomb", {{.headers = {{"Content-Encoding", "gzip"}}, .gzip_zeros = inflated_limit * 4}});
    EXPECT_EQ(fetch_page(http("/slow")), "late");
    EXPECT_EQ(fetch_file(https("/drip.jpg")), Bytes(40, 'j'));
    EXPECT_EQ(fetch_page(http("/bomb")), "");
    EXPECT_GT(ticks.count(), 100);
    EXPECT_LT(ticks.longest_gap_ms(), 1000);
}

// Inflating and converting a large page (slices of 1 MB) lets events run and counts toward the page's time: past its
// deadline the text is empty, as for a page that never arrived.
TEST_F(Fetch, EventsRunWhileALargePageBecomesText)
{
    std::string emoji;
    for (int i = 0; i < (1 << 20); ++i)
        emoji += "\xF0\x9F\x98\x80";
    Text han;
    for (int i = 0; i < (2 << 20); ++i)
        han += "商";
    const std::string utf8_page = "text/html; charset=utf-8";
    struct Case {
        const char* name;
        FakeAnswer answer;
        Text expected;
    } cases[] = {
        {"4 MB of emoji", {.headers = {{"Content-Type", utf8_page}}, .body = emoji}, Text(1 << 20, '?')},
        {"gzip of 6 MB of Chinese", gzipped(page(han, "utf-8")), han},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        web.route("/large", {c.answer});
        WebTransfers transfers;
        transfers.start({http("/large"), "", page_limit, 5, 30, 60, {}});
        std::vector<std::pair<std::size_t, WebAnswer>> ended;
        while (ended.empty())
            ended = transfers.take_finished(100);
        const WebAnswer answer = std::move(ended.at(0).second);

        EventTicks ticks(0);
        EXPECT_TRUE(page_text_of(answer) == c.expected);
        EXPECT_GT(ticks.count(), 0);
        EXPECT_EQ(page_text_of(answer, tick_count()), "");
    }
}

TEST(FakePlatformOfTheBuild, ServesEveryEndpointOfTheBuild)
{
    FakePlatform web(FakePlatform::build_ports);
    web.route("/item.htm?id=1", {page("item")});
    for (const char* host : {VORLIX_TAOBAO_ITEM_HOST, VORLIX_TAOBAO_DESC_HOST, VORLIX_TMALL_ITEM_HOST})
        EXPECT_EQ(fetch_page("https://" + std::string(host) + "/item.htm?id=1"), "item") << host;
    for (const char* host : {VORLIX_JD_ITEM_HOST, VORLIX_JD_IMAGE_HOST})
        EXPECT_EQ(fetch_page("http://" + std::string(host) + "/item.htm?id=1"), "item") << host;
}

}  // namespace
