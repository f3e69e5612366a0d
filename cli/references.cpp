/*
 * Turns the inputs of a run into a stream of references and finds the platform of a link or a
 * name. surveyed_list() reads a list once for its count and encoding, so that ReferenceSource can
 * later stream it through a ListReader that starts with that encoding. In the reader, feed() holds
 * back the first bytes until the mark is known, split() and keep() gather a line, and end_line()
 * decodes it to GBK and takes its first column. finish() must follow the last feed(), or a short
 * list and an unended last line are lost.
 */
#include "references.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "codepage.h"
#include "reference.h"
#include "text.h"

namespace {

// The longest of the marks: its size is also the number of bytes ListReader holds back before it
// looks for one.
const std::string utf8_mark = "\xEF\xBB\xBF";
const std::string utf16le_mark = "\xFF\xFE";
const std::string utf16be_mark = "\xFE\xFF";

// The bytes of a line kept: a link is a few hundred bytes, a line of a spreadsheet's export a few
// thousand; what lies beyond is no reference.
constexpr std::size_t line_bytes_kept = 64 * 1024;
// The bytes read from a list at a time.
constexpr std::size_t read_size = 64 * 1024;

bool is_continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Whether bytes are well-formed UTF-8, read piece by piece.
class Utf8Check {
public:
    // The state carries over from call to call, so a character cut in two by the end of a piece
    // still counts as whole.
    void feed(std::string_view bytes)
    {
        for (char byte : bytes) {
            const unsigned char c = static_cast<unsigned char>(byte);
            if (awaited_ > 0) {
                valid_ = valid_ && is_continuation(c);
                --awaited_;
                continue;
            }
            // The high bits of a lead byte tell how many bytes follow: 0xE4 >> 4 is 0xE, so two. A
            // stray continuation byte, or 0xF8 and above, gives 0 and fails the test below.
            awaited_ = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 0;
            valid_ = valid_ && (c < 0x80 || awaited_ > 0);
        }
    }
    // A text that ends in the middle of a character is not valid either.
    bool valid() const { return valid_ && awaited_ == 0; }

private:
    int awaited_ = 0;  // continuation bytes still to come
    bool valid_ = true;
};

bool is_ascii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Cuts the code into groups of six bits behind a lead byte that tells the length: U+4E2D gives E4
// B8 AD. Surrogates are for the caller to replace beforehand.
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

bool is_utf16(ListEncoding encoding)
{
    return encoding == ListEncoding::utf16le || encoding == ListEncoding::utf16be;
}

std::uint32_t utf16_unit(char first, char second, ListEncoding encoding)
{
    // Without the casts a byte from 0x80 up could be negative and spoil the other half of the
    // unit.
    const auto a = static_cast<unsigned char>(first), b = static_cast<unsigned char>(second);
    return encoding == ListEncoding::utf16le ? static_cast<std::uint32_t>(a | b << 8)
                                             : static_cast<std::uint32_t>(a << 8 | b);
}

// UTF-16 of the byte order (without its mark) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_of_utf16(std::string_view bytes, ListEncoding encoding)
{
    std::string out;
    auto unit = [&](std::size_t i) { return utf16_unit(bytes[i], bytes[i + 1], encoding); };
    // Steps by whole units; an odd byte at the end is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
            // Each half of a pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200,
            // which is U+1F600. The second half is then stepped over.
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        append_utf8(out, code);
    }
    return out;
}

bool is_blank(char c)
{
    // The carriage return counts as blank, so that a line ended by CR LF loses it in trimmed();
    // split() has already taken the line feed.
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
        // A doubled quote stands for one, a single one ends the field: "a""b",c gives a"b. A field
        // left open runs to the end of the line.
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
    // tolower() is undefined for negative values other than EOF, hence the unsigned char.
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
    // Letters alone make a scheme, so a "://" further on, say in a query, does not move the start.
    if (scheme_end != Text::npos && scheme_end > 0 &&
        std::all_of(link.begin(), link.begin() + static_cast<std::ptrdiff_t>(scheme_end),
                    [](unsigned char c) { return std::isalpha(c) != 0; }))
        start = scheme_end + 3;
    else if (link.starts_with("//"))
        start = 2;
    std::string host = link.substr(start, link.find_first_of("/?#", start) - start);
    // The last "@" counts, so that user information holding one itself goes whole: "u@v@host"
    // leaves "host".
    const std::size_t at = host.rfind('@');
    if (at != std::string::npos)
        host.erase(0, at + 1);
    return lower(host);
}

bool ends_in_domain(const std::string& host, const std::string& domain)
{
    // The dot makes the match end at a label: "x.b.cn" is in "b.cn", "ab.cn" is not. The host must
    // already be in lower case.
    return host == domain || (host.size() > domain.size() && host.ends_with("." + domain));
}

}  // namespace

ListReader::ListReader(std::string name, ListEncoding encoding) : name_(std::move(name)), encoding_(encoding) {}

void ListReader::feed(std::string_view bytes, std::vector<Reference>& references)
{
    if (!mark_read_) {
        // Pieces may be of any size: one of 1 byte and one of 5 give 1 and 2 bytes to head_, and
        // the last 3 go on to split().
        const std::size_t taken = std::min(bytes.size(), utf8_mark.size() - head_.size());
        head_.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (head_.size() < utf8_mark.size())
            return;
        take_mark(references);
    }
    split(bytes, references);
}

void ListReader::finish(std::vector<Reference>& references)
{
    // A list of fewer than three bytes still waits in head_, its mark not yet looked for.
    if (!mark_read_)
        take_mark(references);
    if (!line_.empty())
        end_line(references);
}

void ListReader::take_mark(std::vector<Reference>& references)
{
    mark_read_ = true;
    std::string_view head = head_;
    for (const auto& [mark, encoding] : {std::pair{utf8_mark, ListEncoding::utf8},
                                         std::pair{utf16le_mark, ListEncoding::utf16le},
                                         std::pair{utf16be_mark, ListEncoding::utf16be}}) {
        if (head.starts_with(mark)) {
            // A mark outranks the encoding the reader was made with.
            encoding_ = encoding;
            head.remove_prefix(mark.size());
            break;
        }
    }
    // What lies behind the mark is text already: after a two-byte UTF-16 mark, the third byte
    // becomes the first half of a unit.
    split(head, references);
    // Cleared after split(), because `head` is a view of it.
    head_.clear();
}

void ListReader::split(std::string_view bytes, std::vector<Reference>& references)
{
    if (is_utf16(encoding_)) {
        for (char byte : bytes) {
            if (!half_unit_) {
                // A piece may end inside a unit; its first byte then waits here for the next call.
                half_unit_ = byte;
                continue;
            }
            const char unit[2] = {*half_unit_, byte};
            half_unit_.reset();
            // Compared as a whole unit, since a byte 0x0A may be half of another character, such
            // as U+4E0A.
            if (utf16_unit(unit[0], unit[1], encoding_) == '\n')
                end_line(references);
            else
                keep(std::string_view(unit, 2));
        }
        return;
    }
    // A line break is never a trail byte of GBK.
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        keep(bytes.substr(0, end));
        if (end == std::string_view::npos)
            return;
        end_line(references);
        bytes.remove_prefix(end + 1);
    }
}

void ListReader::keep(std::string_view piece)
{
    // The rest of an overlong line is dropped up to its break. The limit is even, so UTF-16 units
    // stay whole.
    if (line_.size() < line_bytes_kept)
        line_.append(piece.substr(0, line_bytes_kept - line_.size()));
}

Text ListReader::line_text()
{
    if (is_utf16(encoding_))
        return utf8_to_gbk(utf8_of_utf16(line_, encoding_));
    // An ASCII line reads the same in UTF-8 and GBK and leaves the choice open; the first other
    // line settles it for the rest of the list.
    if (encoding_ == ListEncoding::unknown && !is_ascii(line_)) {
        Utf8Check check;
        check.feed(line_);
        encoding_ = check.valid() ? ListEncoding::utf8 : ListEncoding::gbk;
    }
    return encoding_ == ListEncoding::utf8 ? utf8_to_gbk(line_) : line_;
}

void ListReader::end_line(std::vector<Reference>& references)
{
    // Counted before blank lines and comments are skipped, so that `where` gives the line's place
    // in the list.
    ++line_number_;
    const Text line = trimmed(line_text());
    // Cleared before the return below, or a skipped line would run into the next one.
    line_.clear();
    if (line.empty() || line.starts_with("#"))
        return;
    const Text reference = first_column(line);
    // A line such as ",note" has an empty first column and gives no reference.
    if (!reference.empty())
        references.push_back({reference, name_ + ":" + std::to_string(line_number_)});
}

std::optional<Input> surveyed_list(const std::string& path, const std::string& name)
{
    NativeInput list;
    if (!list.open(path))
        return std::nullopt;
    // Counting is the same in GBK and in UTF-8; only a mark changes how the lines are read.
    ListReader reader(name, ListEncoding::gbk);
    // Sees the raw bytes of the whole list, whereas the reader judges by lines.
    Utf8Check check;
    Input input{.list_path = path, .list_name = name};
    std::vector<Reference> references;
    std::string buffer(read_size, '\0');
    while (const std::size_t n = list.read(buffer.data(), buffer.size())) {
        const std::string_view bytes(buffer.data(), n);
        check.feed(bytes);
        reader.feed(bytes, references);
        input.references += references.size();
        references.clear();
    }
    // A read of 0 bytes ends the loop at the end and on a failure alike.
    if (list.failed())
        return std::nullopt;
    reader.finish(references);
    input.references += references.size();
    // The reader began with GBK, so another encoding here comes from a mark. Without one the check
    // decides, and a plain ASCII list counts as UTF-8.
    input.encoding = reader.encoding() != ListEncoding::gbk ? reader.encoding()
                     : check.valid()                         ? ListEncoding::utf8
                                                             : ListEncoding::gbk;
    return input;
}

std::optional<Reference> ReferenceSource::next()
{
    for (;;) {
        // What is pending goes out before more is read, as one piece can complete many lines or
        // none.
        if (taken_ < pending_.size())
            return std::move(pending_[taken_++]);
        pending_.clear();
        taken_ = 0;
        if (reader_) {
            buffer_.resize(read_size);
            if (const std::size_t n = list_->read(buffer_.data(), buffer_.size())) {
                reader_->feed(std::string_view(buffer_.data(), n), pending_);
                continue;
            }
            // next_input_ is already one past the open list, hence the - 1. References read before
            // the failure are still handed out.
            if (list_->failed())
                unread_lists_.push_back(inputs_[next_input_ - 1].list_name);
            // May add a last reference; the next turn hands it out before another input is opened.
            reader_->finish(pending_);
            reader_.reset();
            list_.reset();
            continue;
        }
        if (next_input_ == inputs_.size())
            return std::nullopt;
        const Input& input = inputs_[next_input_++];
        if (input.list_path.empty())
            return input.reference;
        list_.emplace();
        if (!list_->open(input.list_path)) {
            // A list that does not open is noted and passed over, and the inputs after it are
            // still read.
            unread_lists_.push_back(input.list_name);
            list_.reset();
            continue;
        }
        reader_.emplace(input.list_name, input.encoding);
    }
}

const Platform* platform_of_link(const Text& link, Text& reason)
{
    const std::string host = host_of(link);
    // Domains are compared without the port, the item hosts further down with it.
    const std::string name = host.substr(0, host.find(':'));
    for (const Platform& platform : platforms)
        for (const char* domain : platform.domains)
            if (ends_in_domain(name, domain))
                return &platform;
    const Platform* found = nullptr;
    for (const Platform& platform : platforms) {
        if (lower(platform.item_host) != host)
            continue;
        // A second match makes the link ambiguous, so the answer is null with a reason and not the
        // first platform found.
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
    // Cuts off the prefix's last byte, which must be a character of its own, or a GBK character
    // would be split.
    return prefix.substr(0, prefix.size() - 1);
}
