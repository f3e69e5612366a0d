/*
 * Turns scripted answers into a routes file for a separate server process and reads back the
 * requests which that server logged. Each change to the routes or the HTTP/2 settings rewrites the
 * whole routes file from the object's state, and requests() parses the log afresh on each call.
 * The two files and the port numbers are the link to the server. Bodies and headers cross it as
 * JSON with one character per byte, so GBK text and binary data arrive unchanged.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "build_settings.h"
#include "codepage.h"
#include "fake_server.h"

namespace {

bool same_name(const std::string& a, const std::string& b)
{
    // The four-iterator form compares lengths too, so a shorter name is unequal instead of being
    // read past its end. The casts matter because tolower is undefined for negative char values,
    // which GBK bytes can be.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A JSON string of one character per byte (U+0000 to U+00FF), as the server reads it.
std::string json_string(const std::string& bytes)
{
    std::string out = "\"";
    for (char c : bytes) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json_answer(const FakeAnswer& answer)
{
    std::string json = "{\"status\": " + std::to_string(answer.status) + ", \"headers\": [";
    for (std::size_t i = 0; i < answer.headers.size(); ++i)
        json += (i ? ", [" : "[") + json_string(answer.headers[i].first) + ", " +
                json_string(answer.headers[i].second) + "]";
    json += "]";
    // One body source is sent, in this order of preference: gzip_zeros, file, fill, body. An
    // answer with both file and body set sends the file.
    if (answer.gzip_zeros > 0)
        json += ", \"gzip_zeros\": " + std::to_string(answer.gzip_zeros);
    else if (!answer.file.empty())
        json += ", \"file\": " + json_string(answer.file);
    else if (answer.fill > 0)
        json += ", \"fill\": " + std::to_string(answer.fill);
    else
        json += ", \"body\": " + json_string(answer.body);
    if (answer.gzip_members > 0)
        json += ", \"gzip\": " + std::to_string(answer.gzip_members);
    if (answer.chunked)
        json += ", \"chunked\": true";
    // 0 is a real value here, a close before the first body byte, so only a negative number means
    // no cut.
    if (answer.cut_after >= 0)
        json += ", \"cut\": " + std::to_string(answer.cut_after);
    if (answer.drip_bytes > 0)
        json += ", \"drip\": [" + std::to_string(answer.drip_bytes) + ", " + std::to_string(answer.drip_ms) + "]";
    return json + ", \"delay_ms\": " + std::to_string(answer.delay_ms) + "}";
}

// The port of a "host:port" build setting.
int port_of(const std::string& host)
{
    std::size_t colon = host.rfind(':');
    if (colon == std::string::npos)
        throw std::runtime_error("the endpoint " + host + " has no port: configure the build with -C "
                                 "tests/loopback_endpoints.cmake");
    return std::stoi(host.substr(colon + 1));
}

}  // namespace

FakeAnswer page(const Text& text, const std::string& charset)
{
    bool utf8 = same_name(charset, "utf-8");
    return {.headers = {{"Content-Type", charset.empty() ? "text/html" : "text/html; charset=" + charset}},
            .body = utf8 ? gbk_to_utf8(text) : text};
}

FakeAnswer picture(const Bytes& bytes, const std::string& content_type)
{
    return {.headers = {{"Content-Type", content_type}}, .body = bytes};
}

FakeAnswer fixture(const std::string& path, const std::string& content_type)
{
    return {.headers = {{"Content-Type", content_type}}, .file = path};
}

std::string fixture_path(const std::string& path)
{
    return VORLIX_TESTS_DIR "/fixtures/" + path;
}

FakeAnswer empty()
{
    return {};
}

FakeAnswer redirect(int status, const std::string& location)
{
    return {.status = status, .headers = {{"Location", location}}};
}

FakeAnswer gzipped(FakeAnswer answer, int members, const std::string& label)
{
    answer.gzip_members = members;
    // The label is just a header and does not choose the encoding, so a test can announce
    // something other than gzip.
    answer.headers.emplace_back("Content-Encoding", label);
    return answer;
}

std::string FakeRequest::header(const std::string& name) const
{
    std::vector<std::string> found = values(name);
    return found.empty() ? std::string() : found[0];
}

std::vector<std::string> FakeRequest::values(const std::string& name) const
{
    std::vector<std::string> found;
    for (const auto& [n, value] : headers)
        if (same_name(n, name))
            found.push_back(value);
    return found;
}

// The member order matters: folder_ is declared before server_, so the folder exists when the
// server gets its path and is destroyed only after the server. The routes are written last because
// server_ names the file they go to.
FakePlatform::FakePlatform(Ports ports, const std::string& ca_file)
    : server_(start_fake_server(ports == build_ports ? port_of(VORLIX_JD_ITEM_HOST) : 0,
                                ports == build_ports ? port_of(VORLIX_TAOBAO_ITEM_HOST) : 0, ca_file, folder_.native()))
{
    write_routes();
}

FakePlatform::~FakePlatform()
{
    // A shared server answers nothing of this object's once it is gone.
    routes_.clear();
    write_routes();
}

void FakePlatform::route(const std::string& target, std::vector<FakeAnswer> answers)
{
    routes_[target] = std::move(answers);
    write_routes();
}

void FakePlatform::http2_behaviour(const Http2Behaviour& behaviour)
{
    http2_ = behaviour;
    write_routes();
}

void FakePlatform::write_routes() const
{
    std::string json = "{\"@http2\": {";
    const std::pair<const char*, int> settings[] = {{"max_streams", http2_.max_streams},
                                                    {"window", http2_.window},
                                                    {"frame_bytes", http2_.frame_bytes},
                                                    {"goaway_after", http2_.goaway_after}};
    // Settings left at 0 are omitted, and the comma depends on what is already listed: window 10
    // and goaway_after 3 alone give "window": 10, "goaway_after": 3.
    std::string listed;
    for (const auto& [name, value] : settings)
        if (value > 0)
            listed += (listed.empty() ? "\"" : ", \"") + std::string(name) + "\": " + std::to_string(value);
    json += listed + "}";
    for (const auto& [target, answers] : routes_) {
        json += ",\n" + json_string(target) + ": [";
        for (std::size_t i = 0; i < answers.size(); ++i)
            json += (i ? ", " : "") + json_answer(answers[i]);
        json += "]";
    }
    json += "}\n";
    // Written aside and renamed, so that the server never reads half a file.
    const std::string& path = server_->routes_file;
    // The temporary stream is closed at the end of this statement, so all bytes are written out
    // before the rename.
    std::ofstream(path + ".new", std::ios::binary) << json;
    std::filesystem::rename(path + ".new", path);
}

std::vector<FakeRequest> FakePlatform::requests() const
{
    std::vector<FakeRequest> requests;
    // Skips what a shared server logged before this object. substr throws if the log is shorter
    // than log_start.
    std::istringstream log(read_native_file(server_->log_file).substr(server_->log_start));
    std::string line;
    while (std::getline(log, line)) {
        if (line.starts_with("request ")) {
            FakeRequest request;
            int resumed = 0;
            // "request https 3 1 HTTP/2 GET /a" gives scheme https, connection 3, a resumed
            // session, then protocol, method and target; 8 is the length of the prefix.
            std::istringstream words(line.substr(8));
            words >> request.scheme >> request.connection >> resumed >> request.protocol >> request.method >>
                request.target;
            request.tls_resumed = resumed != 0;
            requests.push_back(request);
        } else if (std::size_t colon = line.find(": "); colon != std::string::npos && !requests.empty()) {
            // The split is at the first ": ", so a value may contain another one. Header lines
            // belong to the latest request line above them.
            requests.back().headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        }
    }
    return requests;
}

std::string FakePlatform::https_protocol()
{
    const char* http2 = std::getenv("VORLIX_FAKE_HTTP2");
    return http2 && std::string(http2) == "1" ? "HTTP/2" : "HTTP/1.1";
}

std::string FakePlatform::http_host() const
{
    return "127.0.0.1:" + std::to_string(server_->http_port);
}

std::string FakePlatform::https_host() const
{
    return server_->https_name + ":" + std::to_string(server_->https_port);
}
