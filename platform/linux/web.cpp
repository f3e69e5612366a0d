#include "web.h"

#include <curl/curl.h>
#include <strings.h>

#include "build_settings.h"

namespace {

// The connection pool of this deliverable: the multi handle keeps the connections and the DNS
// cache, the easy handle (reset between transfers) keeps the TLS sessions. Made at the first
// transfer and released at process end, before libcurl's own clean-up.
struct Pool {
    CURLM* multi;
    CURL* easy;
    bool busy = false;

    Pool()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = curl_multi_init();
        easy = curl_easy_init();
    }
    ~Pool()
    {
        curl_multi_cleanup(multi);
        curl_easy_cleanup(easy);
        curl_global_cleanup();
    }
};

Pool& pool()
{
    static Pool kept;
    return kept;
}

struct Receiver {
    Bytes body;
    std::size_t limit;
    bool over_limit = false;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user)
{
    Receiver& receiver = *static_cast<Receiver*>(user);
    std::size_t n = size * count;
    if (n > receiver.limit - receiver.body.size()) {
        receiver.over_limit = true;
        return 0;  // ends the transfer
    }
    receiver.body.append(data, n);
    return n;
}

bool has_web_scheme(const std::string& url)
{
    return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

curl_slist* header_list(const std::string& lines)
{
    curl_slist* list = nullptr;
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find("\r\n", start);
        if (end == std::string::npos)
            end = lines.size();
        if (end > start)
            list = curl_slist_append(list, lines.substr(start, end - start).c_str());
        start = end + 2;
    }
    // Keeps libcurl from adding an Accept line of its own; an empty entry itself is never sent.
    return curl_slist_append(list, "Accept:");
}

std::string final_header(CURL* easy, const char* name)
{
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK)
        return {};
    return header->value;
}

}  // namespace

WebAnswer web_get(const WebRequest& request, void (*while_waiting)())
{
    if (!has_web_scheme(request.url))
        return {};
    Pool& kept = pool();
    if (kept.busy)
        return {};
    kept.busy = true;

    CURL* easy = kept.easy;
    curl_easy_reset(easy);
    Receiver receiver{{}, request.size_limit};
    curl_slist* headers = header_list(request.header_lines);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.size_limit));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, request.connect_timeout);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, request.stall_timeout);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (VORLIX_CA_BUNDLE[0] != '\0')
        curl_easy_setopt(easy, CURLOPT_CAINFO, VORLIX_CA_BUNDLE);

    curl_multi_add_handle(kept.multi, easy);
    int running = 1;
    while (curl_multi_perform(kept.multi, &running) == CURLM_OK && running > 0) {
        if (while_waiting)
            while_waiting();
        curl_multi_poll(kept.multi, nullptr, 0, while_waiting ? 20 : 1000, nullptr);
    }
    // The transfer's result code does not matter: what arrived is kept, however it ended.
    WebAnswer answer;
    if (!receiver.over_limit) {
        answer.body = std::move(receiver.body);
        char* content_type = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type)
            answer.content_type = content_type;
        answer.content_encoding = final_header(easy, "Content-Encoding");
    }
    curl_multi_remove_handle(kept.multi, easy);
    curl_slist_free_all(headers);
    kept.busy = false;
    return answer;
}
