#include "references.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "codepage.h"
#include "reference.h"
#include "text.h"

namespace {

const std::string utf8_mark = "\xEF\xBB\xBF";
const std::string utf16_mark = "\xFF\xFE";

bool is_continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// True when the bytes are well-formed UTF-8 (a GBK text with Chinese in it almost never is).
bool is_utf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        if (extra == 4 || i + extra >= bytes.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if (!is_continuation(static_cast<unsigned char>(bytes[i + k])))
                return false;
        i += extra + 1;
    }
    return true;
}

void append_utf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16 (little-endian, without its mark) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_of_utf16(std::string_view bytes)
{
    std::string out;
    auto unit = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8);
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        append_utf8(out, code);
    }
    return out;
}

// The list as GBK text.
Text list_text(const std::string& bytes)
{
    if (bytes.starts_with(utf16_mark))
        return utf8_to_gbk(utf8_of_utf16(std::string_view(bytes).substr(utf16_mark.size())));
    if (bytes.starts_with(utf8_mark))
        return utf8_to_gbk(std::string_view(bytes).substr(utf8_mark.size()));
    return is_utf8(bytes) ? utf8_to_gbk(bytes) : bytes;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

Text trimmed(const Text& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_blank(text[begin]))
        ++begin;
    while (end > begin && is_blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The first column of a line. Tabs, commas and double quotes are never a GBK trail byte.
Text first_column(const Text& line)
{
    const Text text = trimmed(line);
    if (text.starts_with("\"")) {
        Text field;
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i] != '"')
                field += text[i];
            else if (i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else
                break;
        }
        return trimmed(field);
    }
    return trimmed(text.substr(0, text.find_first_of("\t,")));
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The host of a link, with its port, in lower case: behind an optional "scheme://" or "//", up to
// the path, query or fragment, without user information.
std::string host_of(const Text& link)
{
    std::size_t start = 0;
    const std::size_t scheme_end = link.find("://");
    if (scheme_end != Text::npos && scheme_end > 0 &&
        std::all_of(link.begin(), link.begin() + static_cast<std::ptrdiff_t>(scheme_end),
                    [](unsigned char c) { return std::isalpha(c) != 0; }))
        start = scheme_end + 3;
    else if (link.starts_with("//"))
        start = 2;
    std::string host = link.substr(start, link.find_first_of("/?#", start) - start);
    const std::size_t at = host.rfind('@');
    if (at != std::string::npos)
        host.erase(0, at + 1);
    return lower(host);
}

bool ends_in_domain(const std::string& host, const std::string& domain)
{
    return host == domain || (host.size() > domain.size() && host.ends_with("." + domain));
}

}  // namespace

std::vector<Reference> references_of_list(const std::string& bytes, const std::string& name)
{
    std::vector<Reference> references;
    const TextArray lines = split_text(list_text(bytes), "\n");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Text line = trimmed(lines[i]);
        if (line.empty() || line.starts_with("#"))
            continue;
        const Text reference = first_column(line);
        if (!reference.empty())
            references.push_back({reference, name + ":" + std::to_string(i + 1)});
    }
    return references;
}

const Platform* platform_of_link(const Text& link, Text& reason)
{
    const std::string host = host_of(link);
    const std::string name = host.substr(0, host.find(':'));
    for (const Platform& platform : platforms)
        for (const char* domain : platform.domains)
            if (ends_in_domain(name, domain))
                return &platform;
    const Platform* found = nullptr;
    for (const Platform& platform : platforms) {
        if (lower(platform.item_host) != host)
            continue;
        if (found) {
            reason = "链接的网址 " + host + " 同属多个平台，请用 -p 指明平台";
            return nullptr;
        }
        found = &platform;
    }
    if (!found)
        reason = host.empty() ? Text("没有网址，请用 -p 指明平台") : "链接的网址 " + host + " 不属于天猫、淘宝或京东";
    return found;
}

const Platform* platform_named(const Text& name)
{
    for (const Platform& platform : platforms)
        if (lower(name) == platform.name || name == platform_title(platform))
            return &platform;
    return nullptr;
}

Text platform_title(const Platform& platform)
{
    const Text prefix = platform.folder_prefix;
    return prefix.substr(0, prefix.size() - 1);
}
