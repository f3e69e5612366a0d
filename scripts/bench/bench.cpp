// Prints Vorlix's speed and memory figures side by side with curl's and with one memmem pass, all
// measured in this one run against the local fake platform (see scripts/bench.sh). Figures, not
// verdicts: each line shows the goal it is read against.
#include <iconv.h>
#include <string.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <spawn.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "build_settings.h"
#include "codepage.h"
#include "cutting.h"
#include "event_ticks.h"
#include "export_abi.h"
#include "fake_platform.h"
#include "fetch.h"
#include "module_run.h"
#include "static_server.h"
#include "text.h"
#include "user.h"

namespace {

double now_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double seconds_of(const std::function<void()>& work)
{
    const double start = now_seconds();
    work();
    return now_seconds() - start;
}

// The shortest of a few runs' seconds: the machine's other work only ever adds time. A run that
// failed gives a negative figure, which then stands for all of them.
double best_of(int runs, const std::function<double(int)>& seconds_of_run)
{
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        const double seconds = seconds_of_run(run);
        best = run == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

double best_seconds_of(int runs, const std::function<void(int)>& work)
{
    return best_of(runs, [&](int run) { return seconds_of([&] { work(run); }); });
}

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The resident memory of a process (this one by default) now (VmRSS) and at its peak (VmHWM), in
// bytes; 0 when it cannot be read.
long long status_bytes(const char* field, const std::string& process = "self")
{
    std::ifstream status("/proc/" + process + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::atoll(line.c_str() + strlen(field)) * 1024;
    return 0;
}

// curl over the addresses in one process, with the given options.
void run_curl_with(const std::vector<std::string>& urls, const std::string& options)
{
    const std::string list = "/tmp/vorlix-bench-curl-" + std::to_string(getpid());
    {
        std::ofstream config(list);
        for (const std::string& url : urls)
            config << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    }
    const std::string command =
        std::string("curl -s --no-progress-meter --cacert ") + VORLIX_CA_BUNDLE + options + " -K " + list;
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "curl failed\n");
    std::remove(list.c_str());
}

// curl over the addresses in one process: one after another on kept-alive connections, or with
// up to six at once.
void run_curl(const std::vector<std::string>& urls, bool parallel)
{
    run_curl_with(urls, parallel ? " --parallel --parallel-max 6" : "");
}

// Vorlix's export for a product of `count` main pictures of `size` bytes, each answered after
// `delay_ms`, over http (JD) or https (Taobao); with curl's times for the same addresses.
void pictures(FakePlatform& web, int count, std::size_t size, int delay_ms, bool https)
{
    TempFolder save;
    const std::string id = std::to_string(count) + (https ? "1" : "0") + std::to_string(delay_ms);
    std::vector<std::string> urls;
    Text list;
    const std::string host = https ? VORLIX_TAOBAO_ITEM_HOST : VORLIX_JD_IMAGE_HOST;
    for (int i = 0; i < count; ++i) {
        const std::string path = "jfs/" + id + "/" + std::to_string(i) + ".jpg";
        const std::string target = https ? "/" + path : "/imgzone/" + path;
        web.route(target, {{.fill = size, .delay_ms = delay_ms}});
        urls.push_back((https ? "https://" : "http://") + host + target);
        list += (i ? ",\"" : "\"") + (https ? "//" + host + "/" + path : path) + "\"";
    }
    std::string page_url;
    const int runs = count >= 1000 ? 1 : 3;
    auto folder = [&save](int run) { return save.system() + "\\p" + std::to_string(run); };
    double vorlix = 0;
    if (https) {
        web.route("/item.htm?id=" + id, {{.body = "auctionImages: [" + list + "]", .delay_ms = delay_ms}});
        page_url = "https://" + std::string(VORLIX_TAOBAO_ITEM_HOST) + "/item.htm?id=" + id;
        vorlix = best_seconds_of(runs, [&](int run) {
            run_module_export("QK_TAOBAO.dll", VORLIX_NAME_TAOBAO, id.c_str(), folder(run).c_str(), 1, 0, 0);
        });
    } else {
        web.route("/" + id + ".html", {{.body = "desc: 'x' imageList: [" + list + "]", .delay_ms = delay_ms}});
        page_url = "http://" + std::string(VORLIX_JD_ITEM_HOST) + "/" + id + ".html";
        vorlix = best_seconds_of(runs, [&](int run) {
            run_module_export("QK_JINGDONG.dll", VORLIX_NAME_JINGDONG, id.c_str(), folder(run).c_str(), 1, 0, 0);
        });
    }
    urls.insert(urls.begin(), page_url);
    const double one_after_another = best_seconds_of(runs, [&](int) { run_curl(urls, false); });
    const double side_by_side = best_seconds_of(runs, [&](int) { run_curl(urls, true); });
    std::printf("%-5s %5d x %3zu KB, %2d ms | vorlix %7.2f s | curl 1-by-1 %7.2f s | curl parallel 6 %7.2f s |"
                " ratio %.2f (goal at 20 ms <= 0.4) / %.2f (goal <= 1.2)\n",
                https ? "https" : "http", count, size / 1024, delay_ms, vorlix, one_after_another, side_by_side,
                vorlix / one_after_another, vorlix / side_by_side);
    std::fflush(stdout);
}

// A distant network on loopback (network_model.py): a relay on the build's endpoint ports and on
// one for the picture host, to the fake platform's ports, for the life of the object.
class NetworkModel {
public:
    NetworkModel(int rtt_ms, int mbit, const std::vector<std::pair<int, int>>& routes)
    {
        std::string command = std::string("python3 -I -S " VORLIX_BENCH_DIR "/network_model.py --rtt-ms ") +
                              std::to_string(rtt_ms) + " --mbit " + std::to_string(mbit);
        for (const auto& [listen, target] : routes)
            command.append(" ").append(std::to_string(listen)).append(":").append(std::to_string(target));
        command += " 2>/dev/null";  // connections still open when it ends are no news
        relay_ = popen(command.c_str(), "w");
        for (const auto& route : routes)
            for (int tries = 0; tries < 500 && !loopback_port_listening(route.first); ++tries)
                usleep(10000);
    }
    ~NetworkModel() { pclose(relay_); }  // its standard input closes, it ends
    NetworkModel(const NetworkModel&) = delete;
    NetworkModel& operator=(const NetworkModel&) = delete;

private:
    FILE* relay_;
};

int port_of(const std::string& host)
{
    return std::atoi(host.c_str() + host.rfind(':') + 1);
}

// The origin of the network cases: nginx serving a folder over http on one port and over https
// (HTTP/2 offered by ALPN, the fake platform's certificate) on another, for the life of the object.
// The fake platform's own server (Python) takes longer to serve a product than the model's
// round trips at 50 ms, which would hide what the clients do.
class StaticOrigin {
public:
    StaticOrigin(const std::string& folder, int http_port, int https_port)
    {
        const std::string ca = VORLIX_CA_BUNDLE;
        const std::string stem = ca.substr(0, ca.rfind(".pem"));
        std::string config = R"(daemon off;
master_process off;
worker_processes 1;
pid @FOLDER@/nginx.pid;
error_log @FOLDER@/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  default_type text/html;
  keepalive_requests 10000;
  client_body_temp_path @FOLDER@;
  proxy_temp_path @FOLDER@;
  fastcgi_temp_path @FOLDER@;
  uwsgi_temp_path @FOLDER@;
  scgi_temp_path @FOLDER@;
  server {
    listen 127.0.0.1:@HTTP@;
    listen 127.0.0.1:@HTTPS@ ssl http2;
    ssl_certificate @CERTIFICATES@-server.pem;
    ssl_certificate_key @CERTIFICATES@-server-key.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    root @FOLDER@/www;
    location = /item.htm { try_files /item/$arg_id.htm =404; }
  }
}
)";
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"@FOLDER@", folder},
                                          {"@HTTP@", std::to_string(http_port)},
                                          {"@HTTPS@", std::to_string(https_port)},
                                          {"@CERTIFICATES@", stem}})
            for (std::size_t at = config.find(name); at != std::string::npos; at = config.find(name, at))
                config.replace(at, name.size(), value);
        const std::string config_file = folder + "/nginx.conf";
        std::ofstream(config_file) << config;
        const std::string error_log = folder + "/error.log";
        pid_ = fork();
        if (pid_ == 0) {
            execlp("nginx", "nginx", "-q", "-e", error_log.c_str(), "-c", config_file.c_str(), "-p", folder.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int tries = 0; tries < 500 && !(loopback_port_listening(http_port) && loopback_port_listening(https_port));
             ++tries)
            usleep(10000);
    }
    ~StaticOrigin()
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    StaticOrigin(const StaticOrigin&) = delete;
    StaticOrigin& operator=(const StaticOrigin&) = delete;

private:
    pid_t pid_;
};

// A typical product of one module: what a run fetches, in stages, each known only from the ones
// before; its bytes; and the round trips of the chain of dependent requests with their connection
// set-up (TCP one, TLS one more), the network's limit beside the bytes over the bandwidth.
struct Product {
    const char* module;
    const char* library;
    const char* export_name;
    const char* id;
    bool https;  // its hosts offer HTTP/2
    std::vector<std::vector<std::string>> stages;
    std::size_t bytes = 0;
    int chain_round_trips = 0;
    // A picture host that speaks HTTP/2 alone (nghttpd): curl over HTTP/1.1 and Wine's WinHTTP,
    // which has no HTTP/2, cannot fetch from it, so they are left out.
    bool http2_only = false;
};

constexpr std::size_t typical_picture = 150 << 10;
constexpr std::size_t typical_page = 300 << 10;
constexpr int typical_main = 8, typical_options = 12, typical_detail = 30;

// The hosts of the network cases, each a port of the model: the item hosts of the build (the https
// one also Taobao's description host, the http one also JD's picture host), a picture host over
// https and a description host over http.
struct NetworkHosts {
    std::string pictures;
    std::string descriptions;
};

// The addresses (without scheme) of a product's pictures.
struct ProductPictures {
    std::vector<std::string> main, options, detail;
};

// Files below the origin's folder, written once.
class OriginFiles {
public:
    explicit OriginFiles(std::string www) : www_(std::move(www)) {}
    void put(const std::string& target, const std::string& content, std::size_t* bytes)
    {
        const std::string path = www_ + target;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        *bytes += content.size();
    }
    // Pictures named <prefix><n>.jpg below the folder; their addresses on the host without scheme.
    std::vector<std::string> pictures(const std::string& host, const std::string& folder, const std::string& prefix,
                                      int count, std::size_t* bytes)
    {
        std::vector<std::string> addresses;
        for (int i = 0; i < count; ++i) {
            const std::string target = folder + prefix + std::to_string(i) + ".jpg";
            put(target, std::string(typical_picture, 'x'), bytes);
            addresses.push_back("//" + host + target);
        }
        return addresses;
    }

    // The typical product's pictures of each kind below the folder.
    ProductPictures product_pictures(const std::string& host, const std::string& folder, std::size_t* bytes)
    {
        return {pictures(host, folder, "m", typical_main, bytes), pictures(host, folder, "o", typical_options, bytes),
                pictures(host, folder, "d", typical_detail, bytes)};
    }

private:
    std::string www_;
};

// Text up to the typical page's size after the markup that matters.
Text padded_page(Text page)
{
    while (page.size() < typical_page)
        page += "<p>商品详情：纯棉面料，舒适透气，适合四季穿着。</p>\n";
    return page;
}

std::string listed(const std::vector<std::string>& addresses, const std::string& before, const std::string& after)
{
    std::string list;
    for (const std::string& address : addresses)
        list += before + address + after;
    return list;
}

std::vector<std::string> with_scheme(const std::string& scheme, const std::vector<std::string>& addresses)
{
    std::vector<std::string> urls;
    for (const std::string& address : addresses)
        urls.push_back(scheme + ":" + address);
    return urls;
}

// The stages of a run that fetches the item page, then the main and option pictures with the
// description, then the description's pictures.
std::vector<std::vector<std::string>> three_stages(const std::string& item, const std::string& scheme,
                                                   const ProductPictures& pictures, const std::string& description)
{
    std::vector<std::string> second = with_scheme(scheme, pictures.main);
    const std::vector<std::string> options = with_scheme(scheme, pictures.options);
    second.insert(second.end(), options.begin(), options.end());
    second.push_back(description);
    return {{item}, second, with_scheme(scheme, pictures.detail)};
}

// Taobao: the item page over https; main and option pictures on an https picture host; the
// description page on its own https host, naming the detail pictures there. Chain: item page (3),
// description (3; the picture host's connection opens meanwhile), detail pictures (1).
Product taobao_product(OriginFiles& files, const NetworkHosts& hosts)
{
    Product product{"taobao", "QK_TAOBAO.dll", VORLIX_NAME_TAOBAO, "7001", true, {}, 0, 7};
    const ProductPictures pictures = files.product_pictures(hosts.pictures, "/net/7001/", &product.bytes);
    std::string colours;
    for (std::size_t i = 0; i < pictures.options.size(); ++i)
        colours += "<li><a href=\"#\" style=\"background:url(" + pictures.options[i] +
                   "_30x30.jpg) center no-repeat;\"><span>颜色" + std::to_string(i) + "</span></a></li>\n";
    std::string images = listed(pictures.main, "\"", "\",");
    images.pop_back();
    const std::string desc_target = "/desc/7001.html";
    files.put("/item/7001.htm",
              padded_page("<script>var g_config = {descUrl: '//" + std::string(VORLIX_TAOBAO_DESC_HOST) + desc_target +
                          "', idata: {item: {auctionImages: [" + images +
                          "]}}};</script>\n<ul data-property=\"颜色分类\" class=\"J_TSaleProp\">\n" + colours +
                          "</ul>\n"),
              &product.bytes);
    files.put(desc_target, "var desc='<p>" + listed(pictures.detail, "<img src=\"https:", "\" />") + "</p>';",
              &product.bytes);
    product.stages = three_stages("https://" + std::string(VORLIX_TAOBAO_ITEM_HOST) + "/item.htm?id=7001", "https",
                                  pictures, "https://" + std::string(VORLIX_TAOBAO_DESC_HOST) + desc_target);
    return product;
}

// Tmall: the item page over https with its thumbnails and colour swatches on an https picture
// host; the description over http on its own host. Chain: item page (3), the picture host's
// connection (3, the description's 2 meanwhile), detail pictures (1).
Product tmall_product(OriginFiles& files, const NetworkHosts& hosts)
{
    Product product{"tmall", "QK_TMALL.dll", VORLIX_NAME_TMALL, "7002", true, {}, 0, 7};
    const ProductPictures pictures = files.product_pictures(hosts.pictures, "/net/7002/", &product.bytes);
    std::string swatches;
    for (std::size_t i = 0; i < pictures.options.size(); ++i)
        swatches += "<li data-value=\"1627207:" + std::to_string(100 + i) + "\"><a href=\"#\" style=\"background:url(" +
                    pictures.options[i] + "_40x40q90.jpg) center no-repeat;\"><span>颜色" + std::to_string(i) +
                    "</span></a></li>\r\n";
    const std::string desc_target = "/desc/7002.html";
    files.put("/item/7002.htm",
              padded_page("<ul id=\"J_UlThumb\" class=\"tb-thumb\">\r\n" +
                          listed(pictures.main, "<li><a href=\"#\"><img src=\"", "_60x60q90.jpg\" /></a></li>\r\n") +
                          "</ul>\r\n<ul class=\"tm-clear J_TSaleProp\">\r\n" + swatches +
                          "</ul>\r\n<script>TShop.Setup({\"api\":{\"descUrl\":\"//" + hosts.descriptions + desc_target +
                          "\"}});</script>\r\n"),
              &product.bytes);
    files.put(desc_target, "<p>" + listed(pictures.detail, "<img src=\"", "\" />") + "</p>", &product.bytes);
    product.stages = three_stages("https://" + std::string(VORLIX_TMALL_ITEM_HOST) + "/item.htm?id=7002", "https",
                                  pictures, "http://" + hosts.descriptions + desc_target);
    return product;
}

// JD: everything over http/1.1, at most six connections to a host: the item page; main, option
// and detail pictures on the build's picture host; the description on its own host. Chain: item
// page (2), the picture host's connection (1), then its 50 pictures six at a time (9; the
// description's 2 and the first rounds meanwhile).
Product jd_product(OriginFiles& files, const NetworkHosts& hosts)
{
    Product product{"jd", "QK_JINGDONG.dll", VORLIX_NAME_JINGDONG, "7003", false, {}, 0,
                    2 + 1 + (typical_main + typical_options + typical_detail + 5) / 6};
    const ProductPictures pictures = files.product_pictures(VORLIX_JD_IMAGE_HOST, "/imgzone/jfs/7003/", &product.bytes);
    std::string image_list;
    for (int i = 0; i < typical_main; ++i)
        image_list += (i ? ",\"" : "\"") + std::string("jfs/7003/m") + std::to_string(i) + ".jpg\"";
    std::string swatches;
    for (int i = 0; i < typical_options; ++i)
        swatches += "<div class=\"item\"><a href=\"#\"><img data-img=\"1\" src=\"//img.example/n9/s40x40_jfs/7003/o" +
                    std::to_string(i) + ".jpg!q80.webp\" width=\"40\" height=\"40\" alt=\"颜色" + std::to_string(i) +
                    "\"></a></div>\n";
    const std::string desc_target = "/desc/7003.js";
    files.put("/7003.html",
              padded_page("<script>var pageConfig = { product: {\n    src: 'jfs/7003/m0.jpg',\n    imageList: [" +
                          image_list + "],\n    desc: '//" + hosts.descriptions + desc_target +
                          "',\n}};</script>\n<div id=\"choose-attrs\">\n"
                          "<div id=\"choose-attr-1\" class=\"li p-choose\">\n" +
                          swatches + "</div>\n<div class=\"dt\">送装服务</div>\n</div>\n"),
              &product.bytes);
    files.put(desc_target,
              "showdesc({\"date\":1,\"content\":\"<p>" + listed(pictures.detail, "<img data-lazyload=\\\"", "\\\">") +
                  "</p>\"});",
              &product.bytes);
    product.stages = three_stages("http://" + std::string(VORLIX_JD_ITEM_HOST) + "/7003.html", "http", pictures,
                                  "http://" + hosts.descriptions + desc_target);
    return product;
}

// One product through the network model: Vorlix's export; curl stage by stage, six at once over
// HTTP/1.1 and multiplexed over HTTP/2; the model's limit; and, given a command that runs the
// Windows build's timer under Wine (VORLIX_BENCH_WINE_TIMER), the same export there. Each run gets a
// fresh model, up before its clock starts, so no connection outlives it.
void network_case(const Product& product, int rtt_ms, int mbit, const std::vector<std::pair<int, int>>& routes)
{
    constexpr int runs = 2;
    static int folders = 0;
    TempFolder save;
    auto modelled = [&](const std::function<double()>& seconds_of_run) {
        return best_of(runs, [&](int) {
            NetworkModel model(rtt_ms, mbit, routes);
            return seconds_of_run();
        });
    };
    // A run that did not complete or lost a picture is no time of a download.
    const double vorlix = modelled([&] {
        const std::string folder = save.system() + "\\n" + std::to_string(folders++);
        ModuleRun run;
        const double seconds = seconds_of([&] {
            run = run_module_export(product.library, product.export_name, product.id, folder.c_str(), 1, 1, 1);
        });
        const std::vector<std::int32_t>& lost = run.report.lost;
        const bool whole = run.report.outcome == run_completed &&
                           std::all_of(lost.begin(), lost.end(), [](std::int32_t n) { return n == 0; });
        return whole ? seconds : -1.0;
    });
    auto curl = [&](const std::string& options) {
        return modelled([&] {
            return seconds_of([&] {
                for (const std::vector<std::string>& stage : product.stages)
                    run_curl_with(stage, options);
            });
        });
    };
    const double six = product.http2_only ? 0 : curl(" --http1.1 --parallel --parallel-max 6");
    // Plain http offers no HTTP/2 (the origin upgrades none): curl would open 64 connections.
    const double multiplexed = product.https ? curl(" --http2 --parallel --parallel-max 64") : 0;
    const double bytes_seconds = mbit == 0 ? 0 : static_cast<double>(product.bytes) * 8 / (mbit * 1e6);
    const double limit = product.chain_round_trips * rtt_ms / 1000.0 + bytes_seconds;
    const std::string bandwidth = mbit == 0 ? "unlimited" : std::to_string(mbit) + " Mbit/s";
    if (vorlix < 0)
        std::printf("%-6s %3d ms: the Vorlix run failed or lost pictures\n", product.module, rtt_ms);
    char six_text[16] = "    -  ", multiplexed_text[16] = "    -  ";
    if (!product.http2_only)
        std::snprintf(six_text, sizeof six_text, "%5.2f s", six);
    if (product.https)
        std::snprintf(multiplexed_text, sizeof multiplexed_text, "%5.2f s", multiplexed);
    const double best_curl = product.http2_only ? multiplexed : product.https ? std::min(six, multiplexed) : six;
    std::printf("%-6s %3d ms, %-9s | vorlix %5.2f s | curl 6 at once %s | curl HTTP/2 %s |"
                " limit %5.2f s (%d round trips + %.2f s of %.1f MB) | vorlix/limit %.2f (goal <= 1.3) |"
                " vorlix/best curl %.2f (goal <= 1)\n",
                product.module, rtt_ms, bandwidth.c_str(), vorlix, six_text, multiplexed_text, limit,
                product.chain_round_trips, bytes_seconds,
                static_cast<double>(product.bytes) / (1 << 20), vorlix / limit, vorlix / best_curl);
    std::fflush(stdout);
    const char* timer = std::getenv("VORLIX_BENCH_WINE_TIMER");
    if (timer && product.http2_only)
        std::printf("%-6s %3d ms, %-9s | Windows build under Wine: left out (Wine's WinHTTP has no HTTP/2)\n",
                    product.module, rtt_ms, bandwidth.c_str());
    if (timer && !product.http2_only) {
        // The timer prints the seconds of the export call alone, without Wine's start; nothing for a
        // run that failed or lost pictures.
        const double windows = modelled([&] {
            const std::string folder = "Z:" + save.system() + "\\w" + std::to_string(folders++);
            const std::string command =
                std::string(timer) + " " + product.module + " " + product.id + " '" + folder + "' 1 1 1";
            double seconds = -1;
            if (FILE* child = popen(command.c_str(), "r")) {
                if (std::fscanf(child, "%lf", &seconds) != 1) {
                    seconds = -1;
                    std::fprintf(stderr, "the Windows build's timer printed no time: %s\n", command.c_str());
                }
                pclose(child);
            }
            return seconds;
        });
        if (windows < 0)
            std::printf("%-6s %3d ms: the Windows build's run failed or lost pictures\n", product.module, rtt_ms);
        std::printf("%-6s %3d ms, %-9s | Windows build under Wine %5.2f s | limit %5.2f s | ratio %.2f (no goal)\n",
                    product.module, rtt_ms, bandwidth.c_str(), windows, limit, windows / limit);
        std::fflush(stdout);
    }
}

// Typical products of each module over a distant network: nginx as their origin on free ports,
// the model on the build's endpoint ports and on a picture host's and a description host's.
void network()
{
    std::printf("== network: a typical product through the network model, Vorlix vs curl vs the limit\n");
    FakePlatform certificates;  // makes the test CA and the server certificate when missing
    TempFolder origin_folder;
    const int http_port = free_loopback_port();
    const int https_port = free_loopback_port();
    const int pictures_port = free_loopback_port();
    const int descriptions_port = free_loopback_port();
    const std::vector<std::pair<int, int>> routes{{port_of(VORLIX_TAOBAO_ITEM_HOST), https_port},
                                                  {port_of(VORLIX_JD_ITEM_HOST), http_port},
                                                  {pictures_port, https_port},
                                                  {descriptions_port, http_port}};
    const NetworkHosts hosts{"localhost:" + std::to_string(pictures_port),
                             "localhost:" + std::to_string(descriptions_port)};
    OriginFiles files(origin_folder.native() + "/www");
    const std::vector<Product> products{taobao_product(files, hosts), tmall_product(files, hosts),
                                        jd_product(files, hosts)};
    const StaticOrigin origin(origin_folder.native(), http_port, https_port);
    for (const Product& product : products)
        for (int rtt_ms : {200, 50})
            for (int mbit : {0, 50})
                network_case(product, rtt_ms, mbit, routes);

    // The typical Taobao product again with nghttpd (nghttp2's server, HTTP/2 alone) as the origin
    // of its picture host.
    std::printf("-- taobao with nghttpd as the picture host\n");
    const StaticServer nghttpd(StaticServer::nghttpd, origin_folder.native() + "/www");
    const int nghttpd_pictures_port = free_loopback_port();
    std::vector<std::pair<int, int>> nghttpd_routes = routes;
    nghttpd_routes.emplace_back(nghttpd_pictures_port, port_of(nghttpd.https_host()));
    Product nghttpd_product =
        taobao_product(files, {"localhost:" + std::to_string(nghttpd_pictures_port), hosts.descriptions});
    nghttpd_product.http2_only = true;
    for (int rtt_ms : {200, 50})
        for (int mbit : {0, 50})
            network_case(nghttpd_product, rtt_ms, mbit, nghttpd_routes);
}

// A page of `megabytes` MB: markup, GBK text and a picture address every kilobyte or so.
Text page_of(std::size_t megabytes)
{
    const Text block = "<div class=\"item\"><img src=\"//img.example/a/picture.jpg\" alt=\"商品图片\">"
                       "<p>商品详情：纯棉面料，舒适透气，适合四季穿着。</p></div>\n";
    Text filler;
    while (filler.size() < 1000)
        filler += "<span>颜色分类：红色 蓝色 白色</span>";
    Text page;
    page.reserve(megabytes << 20);
    while (page.size() < (megabytes << 20))
        page += block + filler;
    return page;
}

void cutting(std::size_t megabytes)
{
    const Text page = page_of(megabytes);
    std::size_t found = 0;
    std::size_t items = 0;
    const double memmem_pass = best_seconds_of(5, [&](int) {
        found += memmem(page.data(), page.size(), "absent marker", 13) != nullptr;
    });
    const double cut = best_seconds_of(5, [&](int) { items = collect_between(page, "src=\"", "\"").size(); });
    std::printf("cut %2zu MB page (collect_between, %zu items) %8.2f ms | one memmem pass %7.2f ms | ratio %.2f"
                " (goal <= 3)\n",
                megabytes, items + found, cut * 1000, memmem_pass * 1000, cut / memmem_pass);
    std::fflush(stdout);
}

// 20 MB of two-byte characters whose trail bytes hold a long sought text at every other byte: each
// place the byte search finds is refused by the walk.
void hostile_cutting()
{
    Text text;
    text.reserve(std::size_t{20} << 20);
    while (text.size() < (std::size_t{20} << 20))
        text += "\x81" "a";
    Text sought;
    while (sought.size() < 1024)
        sought += "a\x81";
    sought += "a";
    std::int32_t found = 0;
    const double memmem_pass = best_seconds_of(3, [&](int) {
        found += memmem(text.data(), text.size(), "absent marker", 13) != nullptr;
    });
    const double search = best_seconds_of(3, [&](int) { found += find_text(text, sought); });
    std::printf("find_text of a 1 KB sought in 20 MB where every other byte starts it inside a character"
                " %7.2f ms | one memmem pass %6.2f ms | ratio %.0f (linear: reads each byte once)%s\n",
                search * 1000, memmem_pass * 1000, search / memmem_pass, found == -3 ? "" : " WRONG RESULT");
}

// A Tmall page of `count` colour options, each found in the picture table; its pictures point
// nowhere fetchable, so the time is the page's cutting and the files' writing.
void tmall_table(FakePlatform& web, int count)
{
    TempFolder save;
    const std::string id = "9" + std::to_string(count);
    Text options, table;
    for (int i = 0; i < count; ++i) {
        const std::string value = std::to_string(100000 + i);
        options += "<li data-value=\"1627207:" + value + "\"><a href=\"#\"><span>颜色" + value + "</span></a></li>\r\n";
        table += (i ? ",\";1627207:" : "1627207:") + value + ";\":[\"\"]";
    }
    web.route("/item.htm?id=" + id,
              {page("<ul id=\"J_UlThumb\"></ul>\r\n" + options + "<script>{\"propertyPics\":{\";" + table + "}}</script>")});
    const double seconds = seconds_of([&] {
        run_module_export("QK_TMALL.dll", VORLIX_NAME_TMALL, id.c_str(), (save.system() + "\\t").c_str(), 0, 1, 0);
    });
    std::printf("tmall table %5d options %7.2f s | %6.1f us per option (goal: the same at every size)\n", count,
                seconds, seconds * 1e6 / count);
    std::fflush(stdout);
}

// A UTF-8 character repeated to `megabytes` MB.
std::string repeated(const char* character, std::size_t megabytes)
{
    std::string text;
    text.reserve(megabytes << 20);
    while (text.size() < (megabytes << 20))
        text += character;
    return text;
}

// glibc's iconv with transliteration over the same bytes, stepping over a byte it refuses.
std::size_t iconv_translit(const std::string& utf8)
{
    iconv_t cd = iconv_open("CP936//TRANSLIT", "UTF-8");
    std::string out(utf8.size() + 16, '\0');
    char* src = const_cast<char*>(utf8.data());
    std::size_t src_left = utf8.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    while (src_left > 0 && iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) &&
           errno != E2BIG) {
        ++src;
        --src_left;
    }
    iconv_close(cd);
    return out.size() - dst_left;
}

// UTF-8 to GBK of 50 MB against iconv with transliteration over the same bytes.
void conversion(const char* name, const char* character)
{
    const std::string utf8 = repeated(character, 50);
    std::size_t vorlix_size = 0, iconv_size = 0;
    const double vorlix = best_seconds_of(3, [&](int) { vorlix_size = utf8_to_gbk(utf8).size(); });
    const double peer = best_seconds_of(3, [&](int) { iconv_size = iconv_translit(utf8); });
    std::printf("convert 50 MB of %-7s | vorlix %7.1f ms (%5.2f MB out) | iconv //TRANSLIT %7.1f ms (%5.2f MB out) |"
                " ratio %.2f (goal <= 3)\n",
                name, vorlix * 1000, static_cast<double>(vorlix_size) / (1 << 20), peer * 1000,
                static_cast<double>(iconv_size) / (1 << 20), vorlix / peer);
}

// The longest gap between window events (a 10 ms timer) while `work` runs.
void liveness(const char* name, const std::function<void()>& work)
{
    EventTicks ticks(10);
    const double seconds = seconds_of(work);
    std::printf("%-44s %6.2f s: %5d ticks, longest gap %4d ms (goal <= 150 ms)\n", name, seconds, ticks.count(),
                ticks.longest_gap_ms());
}

// Heavy pages: large UTF-8 pages, an item page of 100,000 pictures, cutting a long span of "/".
void heavy_liveness(FakePlatform& web)
{
    const std::string host = "http://" + web.http_host();
    web.route("/emoji", {{.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = repeated("\xF0\x9F\x98\x80", 31)}});
    web.route("/chinese", {gzipped({.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                                    .body = repeated("\xE5\x95\x86", 60)})});
    fetch_page(host + "/chinese");  // the server gzips the body once, beforehand
    liveness("a UTF-8 page of 31 MB of emoji", [&] { fetch_page(host + "/emoji"); });
    liveness("a gzip page of 60 MB of Chinese UTF-8", [&] { fetch_page(host + "/chinese"); });

    TempFolder save;
    Text list;
    for (int i = 0; i < 100000; ++i)
        list += i ? ",\"//\"" : "\"//\"";  // addresses that can never be fetched: no transfer
    web.route("/item.htm?id=100000", {{.body = "auctionImages: [" + list + "]"}});
    liveness("an item page listing 100,000 pictures", [&] {
        run_module_export("QK_TAOBAO.dll", VORLIX_NAME_TAOBAO, "100000", save.system().c_str(), 1, 0, 0);
    });

    // An option's name of 4 MB of "/", as a page could hold one: cut out, made a file name.
    const Text slashes = "<span>" + Text(std::size_t{4} << 20, '/') + "</span>";
    liveness("cutting a 4 MB span of \"/\" (text_between)", [&] { text_between(slashes, "<span>", "</span>"); });
    liveness("a 4 MB name of \"/\" made a file name", [&] { sanitize_file_name(slashes); });
    liveness("the extension of a 4 MB address of \"/\"", [&] { path_part(slashes, path_extension); });
}

// In a child process of its own: the peak memory (KB) of a Taobao run of `count` main pictures.
int peak_run_child(int count, const std::string& save)
{
    const long long before = status_bytes("VmRSS:");
    run_module_export("QK_TAOBAO.dll", VORLIX_NAME_TAOBAO, ("63" + std::to_string(count)).c_str(), save.c_str(), 1, 0,
                      0);
    std::printf("%lld\n", (status_bytes("VmHWM:") - before) >> 10);
    return 0;
}

// Six pictures of 63 MB side by side against one: the peak memory of each run.
void pictures_memory(FakePlatform& web, const std::string& self)
{
    TempFolder save;
    int peaks[2] = {};
    const int counts[2] = {1, 6};
    for (int k = 0; k < 2; ++k) {
        Text list;
        for (int i = 0; i < counts[k]; ++i) {
            const std::string path = "big/" + std::to_string(counts[k]) + "/" + std::to_string(i) + ".jpg";
            web.route("/" + path, {{.fill = std::size_t{63} << 20}});
            list += (i ? ",\"//" : "\"//") + std::string(VORLIX_TAOBAO_ITEM_HOST) + "/" + path + "\"";
        }
        web.route("/item.htm?id=63" + std::to_string(counts[k]), {{.body = "auctionImages: [" + list + "]"}});
        std::fflush(stdout);
        const std::string command = self + " --peak-run " + std::to_string(counts[k]) + " '" + save.system() + "'";
        if (FILE* child = popen(command.c_str(), "r")) {
            if (std::fscanf(child, "%d", &peaks[k]) != 1)
                std::fprintf(stderr, "the run of %d pictures printed no peak\n", counts[k]);
            pclose(child);
        }
    }
    std::printf("peak memory, six 63 MB pictures %6.2f MB | one %6.2f MB | ratio %.2f (goal <= 1.2)\n",
                peaks[1] / 1024.0, peaks[0] / 1024.0, peaks[0] > 0 ? static_cast<double>(peaks[1]) / peaks[0] : 0.0);
}

// In a child process of its own: the peak memory that one fetch adds.
int peak_child(const std::string& what, const std::string& url)
{
    const long long before = status_bytes("VmRSS:");
    std::size_t size = what == "page" ? fetch_page(url).size() : fetch_file(url).size();
    const long long peak = status_bytes("VmHWM:") - before;
    std::printf("peak memory, %-8s of %5.1f MB: %6.1f MB", what.c_str(), static_cast<double>(size) / (1 << 20),
                static_cast<double>(peak) / (1 << 20));
    if (size > 0)
        std::printf(" = %.2f x its size (goal for a page <= 2.5)", static_cast<double>(peak) / static_cast<double>(size));
    std::printf("\n");
    return 0;
}

void peak(FakePlatform& web, const std::string& self, const std::string& what, std::size_t size,
          const FakeAnswer& answer)
{
    web.route("/peak-" + what + std::to_string(size), {answer});
    std::fflush(stdout);
    const std::string command =
        self + " --peak " + what + " http://" + web.http_host() + "/peak-" + what + std::to_string(size);
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "the %s child failed (%zu bytes)\n", what.c_str(), size);
}

// vorlix-cli over the list: its own peak memory in bytes, read from the kernel while it runs (its
// peak count starts afresh when it starts; a process started by vfork, as posix_spawn does, would be
// accounted its parent's peak by wait4). 0 when the run did not end as one with failures does.
long long cli_list_peak(const std::string& list, const std::string& folder)
{
    std::vector<std::string> arguments = {build_program_folder() + "/vorlix-cli", "--wait", "0", "-i", list, "-o", folder};
    std::vector<char*> argv = c_string_list(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return 0;
    long long peak = 0;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        peak = std::max(peak, status_bytes("VmHWM:", std::to_string(pid)));
        usleep(10 * 1000);
    }
    // Every line names no product: the run ends as one with failures does.
    return WIFEXITED(status) && WEXITSTATUS(status) == 1 ? peak : 0;
}

// Lists read as a stream: vorlix-cli's peak memory over a list of lines that name no product
// (links of another site), and over one ten times as large.
void list_memory()
{
    TempFolder folder;
    long long peaks[2] = {};
    const std::size_t megabytes[2] = {10, 100};
    for (int k = 0; k < 2; ++k) {
        const std::string list = folder.native() + "/list-" + std::to_string(megabytes[k]) + ".txt";
        std::ofstream out(list, std::ios::binary);
        for (std::size_t n = 0; static_cast<std::size_t>(out.tellp()) < megabytes[k] << 20; ++n)
            out << "https://example.com/item.htm?id=" << n << "\n";
        out.close();
        peaks[k] = cli_list_peak(list, folder.native());
        if (peaks[k] == 0)
            std::fprintf(stderr, "vorlix-cli over the list of %zu MB did not end as expected\n", megabytes[k]);
    }
    std::printf("peak memory of vorlix-cli, a list of 100 MB %6.2f MB | of 10 MB %6.2f MB | ratio %.2f (goal <= 1.2)\n",
                static_cast<double>(peaks[1]) / (1 << 20), static_cast<double>(peaks[0]) / (1 << 20),
                peaks[0] > 0 ? static_cast<double>(peaks[1]) / static_cast<double>(peaks[0]) : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--peak")
        return peak_child(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--peak-run")
        return peak_run_child(std::atoi(argv[2]), argv[3]);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Sections named on the command line run alone; without any, all run.
    auto wanted = [&](const char* section) {
        if (argc < 2)
            return true;
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]) == section)
                return true;
        return false;
    };

    if (wanted("network"))
        network();
    FakePlatform web(FakePlatform::build_ports);
    {
        // The window's status timer runs throughout, as in the program.
        EventTicks status_timer(100);
        if (wanted("pictures")) {
            std::printf("== pictures: Vorlix's export vs curl, one process each\n");
            pictures(web, 100, 100 << 10, 20, false);
            pictures(web, 100, 100 << 10, 20, true);
            for (int count : {10, 100, 1000}) {
                pictures(web, count, 100 << 10, 1, false);
                pictures(web, count, 100 << 10, 1, true);
            }
        }
        if (wanted("wait")) {
            std::printf("== the program's one-second wait after a download\n");
            const double cpu_before = cpu_seconds();
            const double wall = seconds_of([] { wait_for_events(1000); });
            const double cpu = cpu_seconds() - cpu_before;
            std::printf("wait %.2f s: CPU %.3f s = %.1f %% (goal <= 5 %%)\n", wall, cpu, 100 * cpu / wall);
        }
        if (wanted("tmall")) {
            std::printf("== the Tmall picture table\n");
            for (int count : {1000, 2000, 4000, 8000})
                tmall_table(web, count);
        }
    }

    if (wanted("events")) {
        std::printf("== window events through hostile answers (a 10 ms timer)\n");
        web.route("/slow", {{.body = "late", .delay_ms = 2000}});
        web.route("/drip", {{.fill = 40, .drip_bytes = 2, .drip_ms = 100}});
        web.route("/bomb", {{.headers = {{"Content-Encoding", "gzip"}}, .gzip_zeros = std::size_t{1} << 30}});
        fetch_page("http://" + web.http_host() + "/bomb");  // the server makes the body once, beforehand
        for (const char* target : {"/slow", "/drip", "/bomb"}) {
            EventTicks ticks(10);
            const double seconds = seconds_of([&] { fetch_page("http://" + web.http_host() + target); });
            std::printf("%-6s %5.2f s: %4d ticks, longest gap %4d ms (goal <= 150 ms)\n", target, seconds,
                        ticks.count(), ticks.longest_gap_ms());
        }
    }
    if (wanted("cutting")) {
        std::printf("== cutting\n");
        for (std::size_t megabytes : {1, 5, 20})
            cutting(megabytes);
        hostile_cutting();
    }
    if (wanted("memory")) {
        std::printf("== peak memory\n");
        peak(web, argv[0], "page", 20 << 20, {.fill = std::size_t{20} << 20});
        peak(web, argv[0], "picture", 50 << 20, {.fill = std::size_t{50} << 20});
        // A gzip body of 1 GB of zeros: inflation stops at its limit of 64 MB (goal: peak <= 96 MB).
        peak(web, argv[0], "page", 1 << 30,
             {.headers = {{"Content-Encoding", "gzip"}}, .gzip_zeros = std::size_t{1} << 30});
    }
    if (wanted("conversion")) {
        std::printf("== UTF-8 pages to GBK\n");
        conversion("emoji", "\xF0\x9F\x98\x80");
        conversion("Chinese", "\xE5\x95\x86");
    }
    if (wanted("heavy")) {
        std::printf("== window events through heavy pages (a 10 ms timer)\n");
        heavy_liveness(web);
    }
    if (wanted("list-memory")) {
        std::printf("== peak memory of vorlix-cli over big lists\n");
        list_memory();
    }
    if (wanted("pictures-memory")) {
        std::printf("== peak memory of a run's pictures side by side\n");
        pictures_memory(web, argv[0]);
    }
    return 0;
}
