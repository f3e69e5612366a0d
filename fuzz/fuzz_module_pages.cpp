// Each module's page processing fed any page: the JD module runs whole, its item page and
// description fetched as usual; the Tmall and Taobao page routines are given the page directly
// (their item pages are only fetched over https). Every request of the run, to whatever host the
// page names, goes through the proxy setting to a SOCKS server on a Unix socket inside the target,
// which answers http at once (pictures with a PNG's first bytes, as image/png) and ends https at
// once: nothing leaves the process and no fetch waits. Whatever the page says, every file the run
// writes lies in the product folder (or its time-stamped twin) and no name on disk holds a
// character Windows refuses.
//
// The target lives in the DLL folder beside the relay, where the modules find it for their status.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

constexpr const char* jd_product_id = "100001";  // the JD product folder names it too

// One connection at a time: the SOCKS 5 greeting without authentication and the connect request,
// then one http request answered: the JD item page with the page, any path under /desc with the
// description, anything else with a few picture bytes; https ends at its first byte. No page is
// empty: an empty page would be asked for again after a pause.
class ProxyServer {
public:
    explicit ProxyServer(const std::filesystem::path& socket_path)
    {
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socket_path.string();
        if (listener_ < 0 || path.size() >= sizeof address.sun_path)
            std::abort();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 64) != 0)
            std::abort();
        thread_ = std::thread([this] { serve(); });
    }
    // The thread ends before the process does, so that the leak check at exit finds it gone.
    ~ProxyServer()
    {
        stop_ = true;
        thread_.join();
        close(listener_);
    }

    void set(const Text& page, const Text& description)
    {
        const std::lock_guard lock(mutex_);
        // A fetched text ends at its first NUL.
        page_ = page.substr(0, page.find('\0'));
        description_ = description.substr(0, description.find('\0'));
        for (Text* text : {&page_, &description_})
            if (text->empty())
                *text = " ";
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
            const timeval patience{1, 0};  // a client that stops talking is dropped
            setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            if (tunnel(connection))
                answer(connection);
            close(connection);
        }
    }

    // Exactly `size` bytes, or false.
    static bool receive(int connection, unsigned char* bytes, std::size_t size)
    {
        for (std::size_t got = 0; got < size;) {
            const ssize_t n = recv(connection, bytes + got, size - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    static bool send_all(int connection, const std::string& bytes)
    {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The SOCKS exchange; true when an http request may follow.
    static bool tunnel(int connection)
    {
        unsigned char bytes[262];
        if (!receive(connection, bytes, 2) || bytes[0] != 5 || !receive(connection, bytes + 2, bytes[1]) ||
            !send_all(connection, std::string("\x05\x00", 2)) || !receive(connection, bytes, 4) || bytes[1] != 1)
            return false;
        // The address: four bytes, sixteen, or a name with its length first; then the port.
        std::size_t address_size = bytes[3] == 1 ? 4 : bytes[3] == 4 ? 16 : 0;
        if (bytes[3] == 3) {
            if (!receive(connection, bytes, 1))
                return false;
            address_size = bytes[0];
        }
        return receive(connection, bytes, address_size + 2) &&
               send_all(connection, std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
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
            if (request.starts_with("\x16"))  // a TLS handshake: https fails at once
                return;
        }
        // "GET /path HTTP/1.1"
        const std::size_t target_start = request.find(' ') + 1;
        const std::string target = request.substr(target_start, request.find(' ', target_start) - target_start);
        std::string body;
        const bool is_page = target == "/" + Text(jd_product_id) + ".html" || target.starts_with("/desc");
        if (is_page) {
            const std::lock_guard lock(mutex_);
            body = target.starts_with("/desc") ? description_ : page_;
        } else {
            body = std::string("\x89PNG\r\n\x1A\n", 8);
        }
        // A picture answered as a web page would be refused and asked for again after pauses.
        send_all(connection, std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + (is_page ? "text/html" : "image/png") +
                                 "\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + body);
        shutdown(connection, SHUT_WR);
        while (recv(connection, buffer, sizeof buffer, 0) > 0) {
        }
    }

    int listener_ = -1;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
    std::mutex mutex_;
    Text page_;
    Text description_;
};

// A folder of the target's own: the proxy's socket and the save folder of the runs.
std::filesystem::path made_temporary_folder()
{
    char folder[] = "/tmp/vorlix-fuzz-pages-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    return folder;
}

// The proxy server, the proxy settings that send every request to it, and the save folder.
struct Setting {
    std::filesystem::path folder = made_temporary_folder();
    std::filesystem::path save_folder = folder / "save";
    ProxyServer server{folder / "proxy"};

    Setting()
    {
        std::filesystem::create_directory(save_folder);
        const std::string proxy = "socks5h://localhost" + (folder / "proxy").string();
        setenv("http_proxy", proxy.c_str(), 1);
        setenv("https_proxy", proxy.c_str(), 1);
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
    }
    ~Setting() { std::filesystem::remove_all(folder); }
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

    // The Taobao description is only fetched over https, which the proxy ends at once: the run would
    // ask again after pauses, so its detail pictures are left out.
    struct Module {
        const char* product_folder_name;
        void (*run)(const Text& page, Text& product_folder, std::int32_t main, std::int32_t options, std::int32_t detail);
    };
    static const Module modules[] = {
        {"京东_100001",
         [](const Text&, Text& folder, std::int32_t main, std::int32_t options, std::int32_t detail) {
             Text id = jd_product_id;
             download_jd_pictures(id, folder, JdEndpoints{"jd-item.invalid", "jd-image.invalid"}, main, options,
                                  detail);
         }},
        {"天猫_1", save_tmall_page_pictures},
        {"淘宝_1",
         [](const Text& page, Text& folder, std::int32_t main, std::int32_t options, std::int32_t) {
             save_taobao_page_pictures(page, folder, "taobao-desc.invalid", main, options, 0);
         }},
    };
    const Module& module = modules[choice % std::size(modules)];
    Text folder = from_native_path(setting.save_folder.string()) + "\\" + module.product_folder_name;
    module.run(page, folder, choice >> 2 & 1, choice >> 3 & 1, choice >> 4 & 1);

    // Names on disk are UTF-8.
    check_save_folder(setting.save_folder, gbk_to_utf8(module.product_folder_name));
    for (const auto& entry : std::filesystem::directory_iterator(setting.save_folder))
        std::filesystem::remove_all(entry.path());
    return 0;
}
