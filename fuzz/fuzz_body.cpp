// The text of a fetched body on any body and any Content-Type / Content-Encoding: raw bodies, and
// gzip bodies built from the input (one or several members, or cut off). The result stays within
// the inflation limit and holds no NUL; a gzip body the program did not make gives back exactly
// what was packed (or, cut off, a beginning of it); a body under any other encoding is left as it
// is; a valid UTF-8 page comes back as GBK that reads as the same characters, "?" only for
// characters outside GBK.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codepage.h"
#include "fetch.h"
#include "fuzz_input.h"

namespace {

// The most a gzip body may inflate to (fetch.cpp).
constexpr std::size_t inflated_limit = std::size_t{64} << 20;

// The code points of strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF), or
// nullopt.
std::optional<std::vector<char32_t>> code_points(const std::string& utf8)
{
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > utf8.size())
            return std::nullopt;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto trail = static_cast<unsigned char>(utf8[i + k]);
            if ((trail & 0xC0) != 0x80)
                return std::nullopt;
            point = point << 6 | (trail & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return std::nullopt;
        points.push_back(point);
        i += length;
    }
    return points;
}

Text cut_at_nul(const Text& text)
{
    return text.substr(0, text.find('\0'));
}

// The text as one or more gzip members.
Bytes gzip(const Text& text, std::size_t members)
{
    Bytes body;
    const std::size_t step = text.size() / members + 1;
    for (std::size_t start = 0, made = 0; made < members; start += step, ++made) {
        const Text part = start < text.size() ? text.substr(start, step) : Text();
        z_stream stream{};
        if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            std::abort();
        Bytes member(deflateBound(&stream, part.size()), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        stream.avail_in = static_cast<uInt>(part.size());
        stream.next_out = reinterpret_cast<Bytef*>(member.data());
        stream.avail_out = static_cast<uInt>(member.size());
        FUZZ_EXPECT(deflate(&stream, Z_FINISH) == Z_STREAM_END);
        member.resize(member.size() - stream.avail_out);
        deflateEnd(&stream);
        body += member;
    }
    return body;
}

// A page converted from UTF-8: every character reads back as itself or as "?"; ASCII and the
// common Chinese characters (all of which GBK holds) as themselves.
void check_converted(const Text& utf8, const Text& gbk)
{
    const std::optional<std::vector<char32_t>> original = code_points(utf8);
    if (!original)
        return;
    const std::optional<std::string> back = gbk_to_utf8_exact(gbk);
    FUZZ_EXPECT(back.has_value());
    const std::optional<std::vector<char32_t>> read = code_points(*back);
    FUZZ_EXPECT(read.has_value() && read->size() == original->size());
    for (std::size_t i = 0; i < original->size(); ++i) {
        const char32_t was = (*original)[i];
        const char32_t is = (*read)[i];
        FUZZ_EXPECT(is == was || is == U'?');
        FUZZ_EXPECT(is == was || !(was < 0x80 || (was >= 0x4E00 && was <= 0x9FA5)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::uint8_t type_choice = input.byte();
    const std::uint8_t encoding_choice = input.byte();
    const std::uint8_t framing = input.byte();
    const std::uint8_t cut = input.byte();
    const Text own_type = input.piece();
    const Text own_encoding = input.piece();
    const Text text = input.rest();

    const Text types[] = {"text/html; charset=utf-8", "text/html;charset=UTF-8", "text/html; charset=gbk", "",
                          own_type};
    const Text encodings[] = {"gzip", "deflate", "br", "identity", "", own_encoding};
    WebAnswer answer;
    answer.content_type = types[type_choice % std::size(types)];
    answer.content_encoding = encodings[encoding_choice % std::size(encodings)];
    Text type = answer.content_type;
    std::transform(type.begin(), type.end(), type.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    const bool utf8 = type.find("utf-8") != Text::npos;
    const bool inflates = answer.content_encoding == "gzip" || answer.content_encoding == "deflate";

    // What the body should give before any conversion; nullopt where only a beginning is known
    // (a cut-off gzip body) or nothing is (a gzip body of the fuzzer's own).
    std::optional<Text> expected;
    bool cut_off = false;
    switch (framing % 3) {
    case 0:  // the input as the body
        answer.body = text;
        if (!inflates || !text.starts_with("\x1F\x8B"))
            expected = text;
        break;
    case 1:  // gzip of one to four members
        answer.body = gzip(text, framing / 3 % 4 + 1);
        expected = inflates ? text : answer.body;
        break;
    case 2:  // a gzip body cut off
        answer.body = gzip(text, framing / 3 % 4 + 1);
        answer.body.resize(answer.body.size() * cut / 256);
        if (!inflates || !answer.body.starts_with("\x1F\x8B"))
            expected = answer.body;
        else
            cut_off = true;
        break;
    }
    const Bytes body = answer.body;

    const Text result = page_text_of(answer);
    FUZZ_EXPECT(result.size() <= std::max(body.size(), inflated_limit));
    FUZZ_EXPECT(result.find('\0') == Text::npos);
    if (expected) {
        if (utf8)
            check_converted(cut_at_nul(*expected), result);
        else
            FUZZ_EXPECT(result == cut_at_nul(*expected));
    } else if (cut_off && !utf8) {
        FUZZ_EXPECT(text.starts_with(result));
    }
    return 0;
}
