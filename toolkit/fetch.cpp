#include "fetch.h"

#include <zlib.h>

#include <algorithm>

#include "clock.h"
#include "codepage.h"
#include "files.h"
#include "text.h"
#include "user.h"
#include "web.h"

namespace {

// Far above any real page or picture; past a limit the result is empty, as for a failed fetch.
constexpr std::size_t page_limit = std::size_t{32} << 20;      // a page body as it arrives
constexpr std::size_t inflated_limit = std::size_t{64} << 20;  // a page body after inflation
constexpr std::size_t picture_limit = std::size_t{64} << 20;

// A page waits up to 90 s for the connection and for each byte. A picture blocks the window while
// it loads, so it gives up sooner.
constexpr long page_timeout = 90;
constexpr long picture_timeout = 30;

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
// before; more than the limit gives nothing.
Bytes gunzip(const Bytes& body)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    Bytes out;
    char buffer[65536];
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        int result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (out.size() > inflated_limit) {
            out.clear();
            break;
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
    return out;
}

Text lowercase_ascii(Text text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void pause_with_events(std::uint32_t ms)
{
    std::uint32_t start = tick_count();
    while (tick_count() - start < ms) {
        pump_events();
        sleep_ms(20);
    }
}

template <typename Attempt>
Bytes until_arrived(Attempt attempt)
{
    Bytes result = attempt();
    for (std::uint32_t pause : retry_pauses_ms) {
        if (!result.empty())
            break;
        pause_with_events(pause);
        result = attempt();
    }
    return result;
}

}  // namespace

Text fetch_page(const Text& url, const Text& extra_headers)
{
    Text address = url.substr(std::min(url.find_first_not_of(" \t"), url.size()));
    WebAnswer answer = web_get({address, page_header_lines(address, extra_headers), page_limit, page_timeout,
                                page_timeout},
                               pump_events);
    Bytes body = std::move(answer.body);
    if ((answer.content_encoding == "gzip" || answer.content_encoding == "deflate") && body.starts_with("\x1F\x8B"))
        body = gunzip(body);
    if (lowercase_ascii(answer.content_type).find("utf-8") != Text::npos)
        body = utf8_to_gbk(body);
    body.resize(std::min(body.find('\0'), body.size()));
    return body;
}

Bytes fetch_file(const Text& url)
{
    if (url.empty())
        return {};
    Text address = url.substr(0, url.find('#'));
    return web_get({address, Text(user_agent_line) + "Accept: */*\r\n", picture_limit, picture_timeout,
                    picture_timeout},
                   nullptr)
        .body;
}

FileResult save_picture(const Text& address, const Text& path)
{
    return write_file(path, fetch_file(address));
}

Text fetch_page_until_arrived(const Text& url, const Text& extra_headers)
{
    return until_arrived([&] { return fetch_page(url, extra_headers); });
}

Bytes fetch_file_until_arrived(const Text& url)
{
    if (url.empty())  // can never arrive: no request is made for it
        return {};
    return until_arrived([&] {
        pump_events();
        return fetch_file(url);
    });
}
