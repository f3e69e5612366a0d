// Each module's page processing fed any page: the JD module runs whole, its item page and
// description fetched from a loopback server; the Tmall and Taobao page routines are given the page
// directly (their item pages are only fetched over https). Every http request of the run, to
// whatever host the page names, reaches the loopback server through the proxy setting, which
// answers pictures at once with a few bytes and refuses every https tunnel: nothing leaves the
// machine and no fetch waits. Whatever the page says, every file the run writes lies in the product
// folder (or its time-stamped twin) and no name on disk holds a character Windows refuses.
//
// The target lives in the DLL folder beside the relay, where the modules find it for their status.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "codepage.h"
#include "fuzz_input.h"
#include "jd.h"
#include "module_support.h"
#include "paths.h"
#include "taobao.h"
#include "tmall.h"

namespace {

constexpr const char* jd_product_id = "100001";

// Answers one request per connection: the JD item page with the page, any path under /desc with the
// description, anything else with a few picture bytes, and every CONNECT (an https address through
// the proxy) with a refusal. No answer is empty: an empty page would be asked for again after a
// pause.
class LoopbackServer {
public:
    LoopbackServer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 64) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread ends before the process does, so that the leak check at exit finds it gone.
    ~LoopbackServer()
    {
        stop_ = true;
        thread_.join();
        close(listener_);
    }

    std::uint16_t port() const { return port_; }

    void set(const Text& page, const Text& description)
    {
        const std::lock_guard lock(mutex_);
        page_ = page.empty() ? " " : page;
        description_ = description.empty() ? " " : description;
    }

private:
    void serve()
    {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (poll(&waiting, 1, 100) <= 0)
                continue;
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0)
                continue;
            answer(connection);
            close(connection);
        }
    }

    void answer(int connection)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // "GET http://host/path HTTP/1.1" through the proxy, "GET /path HTTP/1.1" directly.
        const std::size_t target_start = request.find(' ') + 1;
        std::string target = request.substr(target_start, request.find(' ', target_start) - target_start);
        if (const std::size_t scheme_end = target.find("://"); scheme_end != std::string::npos) {
            const std::size_t path_start = target.find('/', scheme_end + 3);
            target = path_start == std::string::npos ? "/" : target.substr(path_start);
        }
        std::string status = "200 OK";
        std::string body;
        if (request.starts_with("CONNECT ")) {
            status = "404 Not Found";
            body = "x";
        } else {
            const std::lock_guard lock(mutex_);
            body = target == "/" + Text(jd_product_id) + ".html" ? page_
                   : target.starts_with("/desc")                 ? description_
                                                                 : std::string("\x89PNG\r\n\x1A\n", 8);
        }
        const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        for (std::size_t sent = 0; sent < reply.size();) {
            const ssize_t n = send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
        shutdown(connection, SHUT_WR);
        while (recv(connection, buffer, sizeof buffer, 0) > 0) {
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
    std::mutex mutex_;
    Text page_;
    Text description_;
};

// The server, the proxy settings that send every request to it, and the save folder of the runs.
struct Setting {
    LoopbackServer server;
    std::filesystem::path save_folder;

    Setting()
    {
        const std::string proxy = "http://127.0.0.1:" + std::to_string(server.port());
        setenv("http_proxy", proxy.c_str(), 1);
        setenv("https_proxy", proxy.c_str(), 1);
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        char folder[] = "/tmp/vorlix-fuzz-pages-XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        save_folder = folder;
    }
    ~Setting() { std::filesystem::remove_all(save_folder); }
};

// Windows refuses these in a name, as it refuses control characters.
bool is_acceptable_name(const std::string& name)
{
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || Text("\\/:*?\"<>|").find(c) != Text::npos)
            return false;
    return true;
}

// Everything in the save folder: one product folder, named as asked or with "-" and a time stamp,
// and names Windows accepts below it.
void check_save_folder(const std::filesystem::path& save_folder, const std::string& product_folder_name)
{
    for (const auto& entry : std::filesystem::directory_iterator(save_folder)) {
        const std::string name = entry.path().filename().string();
        FUZZ_EXPECT(entry.is_directory());
        FUZZ_EXPECT(name == product_folder_name ||
                    (name.starts_with(product_folder_name + "-") &&
                     name.find_first_not_of("0123456789-", product_folder_name.size()) == std::string::npos));
        for (const auto& below : std::filesystem::recursive_directory_iterator(entry.path()))
            FUZZ_EXPECT(is_acceptable_name(below.path().filename().string()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setting setting;
    FuzzInput input(data, size);
    const std::uint8_t choice = input.byte();
    // The page ends at its first NUL, as a fetched page does; the description follows it.
    const Text rest = input.rest();
    const std::size_t nul = rest.find('\0');
    const Text page = rest.substr(0, nul);
    const Text description = nul == Text::npos ? Text() : rest.substr(nul + 1);
    setting.server.set(page, description);

    const std::int32_t want_main = choice >> 2 & 1;
    const std::int32_t want_options = choice >> 3 & 1;
    const std::int32_t want_detail = choice >> 4 & 1;
    const Text save_folder = from_native_path(setting.save_folder.string());
    std::string product_folder_name;
    switch (choice % 3) {
    case 0: {
        product_folder_name = "京东_" + Text(jd_product_id);
        Text id = jd_product_id;
        Text folder = save_folder + "\\" + product_folder_name;
        const Text host = "127.0.0.1:" + std::to_string(setting.server.port());
        download_jd_pictures(id, folder, JdEndpoints{host, host}, want_main, want_options, want_detail);
        break;
    }
    case 1: {
        product_folder_name = "天猫_1";
        Text folder = save_folder + "\\" + product_folder_name;
        if (!start_product_folder(folder))
            break;
        std::int32_t colours_without_picture = 0;
        if (want_main != 0)
            save_tmall_main_pictures(page, folder);
        if (want_options != 0)
            save_tmall_option_pictures(page, folder, colours_without_picture);
        if (want_detail != 0)
            save_tmall_detail_pictures(page, folder);
        finish_run();
        report_tmall_option_pictures(colours_without_picture);
        break;
    }
    default: {
        product_folder_name = "淘宝_1";
        Text folder = save_folder + "\\" + product_folder_name;
        if (!start_product_folder(folder))
            break;
        std::int32_t colours_without_picture = 0;
        if (want_main != 0)
            save_taobao_main_pictures(page, folder);
        if (want_options != 0)
            colours_without_picture = save_taobao_option_pictures(page, folder);
        finish_run();
        report_colours_without_picture(colours_without_picture);
        break;
    }
    }

    // Names on disk are UTF-8.
    check_save_folder(setting.save_folder, gbk_to_utf8(product_folder_name));
    for (const auto& entry : std::filesystem::directory_iterator(setting.save_folder))
        std::filesystem::remove_all(entry.path());
    return 0;
}
