// The local fake platform: a real HTTP and HTTPS server on 127.0.0.1 (tests/fake_platform/server.py,
// a child process for the life of the object) that answers by script and records every request.
//
//   FakePlatform web(FakePlatform::build_ports);  // module tests: the ports of the build's endpoints
//   FakePlatform web;                             // or free ports, reached through web.http_host()
//                                                 // and web.https_host() ("127.0.0.1:port")
//   web.route("/item.htm?id=7", {page("<html>auctionImages ...", "utf-8")});
//   web.route("/img/1.jpg", {picture("JPEGBYTES")});
//   web.route("/item.htm?id=8", {empty(), empty(), page("...")});  // in turn, the last repeats
//   web.route("/desc", {fixture("taobao/desc.html")});             // tests/fixtures/taobao/desc.html
//   web.route("/big", {FakeAnswer{.status = 404, .body = "gone"}});
//   ... run the code under test ...
//   std::vector<FakeRequest> got = web.requests();                 // in arrival order
//   EXPECT_EQ(got.at(0).target, "/item.htm?id=7");
//
// - build_ports serves https on the port of VORLIX_TAOBAO_ITEM_HOST (also that of the Taobao
//   description host and the Tmall item host in a test build) and http on the port of
//   VORLIX_JD_ITEM_HOST (also the JD image host): the build must be configured with
//   -C tests/loopback_endpoints.cmake. Only one such server can run at a time: CTest
//   runs such tests one after another (BUILD_PORTS in tests/CMakeLists.txt).
// - Bodies, fixture files and header values may hold "@HTTP@" and "@HTTPS@", which the server
//   replaces by its own http and https "127.0.0.1:port", so a page can point pictures at it.
// - Texts in tests are GBK (the tests are compiled to GBK); page(text, "utf-8") sends UTF-8.
// - A target without a route gets 404 "no route". Routes can change at any time; a route whose
//   answers change starts again at its first answer.
// - With VORLIX_FAKE_HTTP2=1 in the environment the https side offers HTTP/2 as well (negotiated,
//   so a client may still pick HTTP/1.1): CTest runs the module tests a second time that way.
//   Over HTTP/2 header names arrive in lower case, Host as the request's authority.
// - The https certificate (for 127.0.0.1 and localhost) is signed by the CA at the build setting
//   VORLIX_CA_BUNDLE, which the built libraries trust; it is made there when missing.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

struct FakeServer;

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// One scripted answer. Content-Length (or the chunk framing) is added by the server.
struct FakeAnswer {
    int status = 200;
    HeaderLines headers{};   // sent in this order
    Bytes body{};
    std::string file{};      // a file below tests/fixtures as the body, in place of `body`
    std::size_t fill = 0;    // a body of this many "x" bytes, in place of `body`
    int gzip_members = 0;    // the body sent as this many concatenated gzip members
    bool chunked = false;    // chunked transfer encoding in place of Content-Length
    long cut_after = -1;     // the connection closes after this many bytes of the body
    int delay_ms = 0;        // a slow answer: the server waits this long first
    std::size_t gzip_zeros = 0;  // a body of this many zero bytes, gzipped, in place of `body`
    int drip_bytes = 0;      // with drip_ms: the body sent this many bytes at a time,
    int drip_ms = 0;         // this many milliseconds apart
};

// A page with "Content-Type: text/html; charset=<charset>" (no charset when empty). A charset
// naming UTF-8 in any case sends the GBK text converted to UTF-8; any other sends it as it is.
FakeAnswer page(const Text& text, const std::string& charset = "gbk");
FakeAnswer picture(const Bytes& bytes, const std::string& content_type = "image/jpeg");
// A file below tests/fixtures, such as "fetch/one.png".
FakeAnswer fixture(const std::string& path, const std::string& content_type = "text/html; charset=gbk");
// The native path of a file below tests/fixtures.
std::string fixture_path(const std::string& path);
// 200 with an empty body.
FakeAnswer empty();
// 301, 302, ... to the location (which may use @HTTP@ and @HTTPS@).
FakeAnswer redirect(int status, const std::string& location);
// The answer's body gzipped in `members` members, labelled with Content-Encoding: label.
FakeAnswer gzipped(FakeAnswer answer, int members = 1, const std::string& label = "gzip");

// What the fake platform's new HTTP/2 connections do (0: the server's default).
struct Http2Behaviour {
    int max_streams = 0;   // SETTINGS_MAX_CONCURRENT_STREAMS
    int window = 0;        // SETTINGS_INITIAL_WINDOW_SIZE
    int frame_bytes = 0;   // the largest DATA frame sent
    int goaway_after = 0;  // a graceful GOAWAY once this many requests came on a connection
};

struct FakeRequest {
    std::string scheme;        // "http" or "https"
    int connection = 0;        // the server's number for the connection: equal means kept alive
    bool tls_resumed = false;  // https: the TLS session of an earlier connection was resumed
    std::string protocol;      // "HTTP/1.1" or "HTTP/2"
    std::string method;
    std::string target;        // path and query as sent
    HeaderLines headers;       // as sent, in order

    // The first value of the header, name in any case; "" when absent.
    std::string header(const std::string& name) const;
    // The values of every header line of the name, name in any case, in order.
    std::vector<std::string> values(const std::string& name) const;
    int count(const std::string& name) const { return static_cast<int>(values(name).size()); }
};

class FakePlatform {
public:
    enum Ports { free_ports, build_ports };

    // ca_file: where the CA lies (made when missing); empty for the build's VORLIX_CA_BUNDLE.
    explicit FakePlatform(Ports ports = free_ports, const std::string& ca_file = {});
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // Sets the answers to a request target (path and query, exactly as sent).
    void route(const std::string& target, std::vector<FakeAnswer> answers);
    // What HTTP/2 connections opened from now on do.
    void http2_behaviour(const Http2Behaviour& behaviour);
    // Every request so far, in arrival order; a request is logged before it is answered.
    std::vector<FakeRequest> requests() const;
    // "HTTP/2" where the https side offers HTTP/2 (VORLIX_FAKE_HTTP2=1), "HTTP/1.1" otherwise.
    static std::string https_protocol();
    // "127.0.0.1:port" of each side.
    std::string http_host() const;
    std::string https_host() const;

private:
    void write_routes() const;

    TempFolder folder_;
    std::map<std::string, std::vector<FakeAnswer>> routes_;
    Http2Behaviour http2_{};
    std::unique_ptr<FakeServer> server_;
};
