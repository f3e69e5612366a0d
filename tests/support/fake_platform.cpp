#include "fake_platform.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "build_settings.h"
#include "codepage.h"

extern char** environ;

namespace {

bool same_name(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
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

FakePlatform::FakePlatform(Ports ports, const std::string& ca_file)
{
    std::string ca = ca_file.empty() ? VORLIX_CA_BUNDLE : ca_file;
    if (ca.empty())
        throw std::runtime_error("no CA file for the fake platform: configure the build with -C "
                                 "tests/loopback_endpoints.cmake");
    if (ports == build_ports) {
        https_port_ = port_of(VORLIX_TAOBAO_ITEM_HOST);
        http_port_ = port_of(VORLIX_JD_ITEM_HOST);
    }
    write_routes();

    int in_pipe[2], out_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::vector<std::string> args{"python3", "-I", "-S",  // the standard library alone
                                  VORLIX_TESTS_DIR "/fake_platform/server.py",
                                  "--http-port", std::to_string(http_port_),
                                  "--https-port", std::to_string(https_port_),
                                  "--routes", folder_.native() + "/routes.json",
                                  "--log", folder_.native() + "/requests.log",
                                  "--ca", ca,
                                  "--fixtures", fixture_path("")};
    std::vector<char*> argv = c_string_list(args);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    input_ = in_pipe[1];
    if (rc != 0) {
        close(out_pipe[0]);
        close(input_);
        throw std::runtime_error("cannot start python3");
    }
    pid_ = pid;

    std::string line;
    char c;
    while (read(out_pipe[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out_pipe[0]);
    if (std::sscanf(line.c_str(), "http %d https %d", &http_port_, &https_port_) != 2) {
        close(input_);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("the fake platform server did not start (its error is above)");
    }
}

FakePlatform::~FakePlatform()
{
    close(input_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

void FakePlatform::route(const std::string& target, std::vector<FakeAnswer> answers)
{
    routes_[target] = std::move(answers);
    write_routes();
}

void FakePlatform::write_routes() const
{
    std::string json = "{";
    for (const auto& [target, answers] : routes_) {
        json += (json.size() > 1 ? ",\n" : "") + json_string(target) + ": [";
        for (std::size_t i = 0; i < answers.size(); ++i)
            json += (i ? ", " : "") + json_answer(answers[i]);
        json += "]";
    }
    json += "}\n";
    // Written aside and renamed, so that the server never reads half a file.
    std::string path = folder_.native() + "/routes.json";
    std::ofstream(path + ".new", std::ios::binary) << json;
    std::filesystem::rename(path + ".new", path);
}

std::vector<FakeRequest> FakePlatform::requests() const
{
    std::vector<FakeRequest> requests;
    std::istringstream log(read_native_file(folder_.native() + "/requests.log"));
    std::string line;
    while (std::getline(log, line)) {
        if (line.starts_with("request ")) {
            FakeRequest request;
            int resumed = 0;
            std::istringstream words(line.substr(8));
            words >> request.scheme >> request.connection >> resumed >> request.method >> request.target;
            request.tls_resumed = resumed != 0;
            requests.push_back(request);
        } else if (std::size_t colon = line.find(": "); colon != std::string::npos && !requests.empty()) {
            requests.back().headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        }
    }
    return requests;
}

std::string FakePlatform::http_host() const
{
    return "127.0.0.1:" + std::to_string(http_port_);
}

std::string FakePlatform::https_host() const
{
    return "127.0.0.1:" + std::to_string(https_port_);
}
