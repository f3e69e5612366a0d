// Text primitives, cutting routines, and the code page and path conversions beneath them.
// This file is compiled to GBK: "淺" is 9C 5C, "縷" is BF 7C and "園" is 88 40, so their second
// bytes equal "\", "|" and "@", markers the routines must never find inside a character.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

#include "codepage.h"
#include "cutting.h"
#include "event_ticks.h"
#include "message.h"
#include "path_names.h"
#include "paths.h"
#include "text.h"
#include "user.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

// u8 literals stay UTF-8 in a GBK-compiled file.
std::string utf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

// GBK texts shown readably in failure messages.
std::string shown(const Text& text)
{
    return "\"" + gbk_to_utf8(text) + "\"";
}

TEST(Text, CharactersHaveTheTrailBytesTheCasesNeed)
{
    EXPECT_EQ(Text("淺"), "\x9C\x5C");
    EXPECT_EQ(Text("縷"), "\xBF\x7C");
    EXPECT_EQ(Text("園"), "\x88\x40");
}

// A search and the position it should give; without start, the form that omits it is called.
struct SearchCase {
    Text text, sought;
    std::optional<std::int32_t> start;
    std::int32_t expected;
};

template <typename Search>
void expect_positions(std::initializer_list<SearchCase> cases, Search search)
{
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(shown(c.text) + " " + shown(c.sought) + " " + (c.start ? std::to_string(*c.start) : "-"));
        EXPECT_EQ(search(c), c.expected);
    }
}

TEST(Text, FindText)
{
    expect_positions(
        {
            {"abcabc", "bc", std::nullopt, 2},
            {"abcabc", "bc", 3, 5},
            {"abcabc", "bc", 5, 5},
            {"abcabc", "bc", 6, -1},
            {"abcabc", "bc", 0, 2},           // below 1 counts as 1
            {"abcabc", "bc", -9, 2},
            {"abc", "c", 4, -1},              // beyond the end
            {"abc", "", std::nullopt, 1},     // empty sought in a non-empty part
            {"abc", "", 3, 1},
            {"abc", "", 4, -1},
            {"", "", std::nullopt, -1},
            {"", "a", std::nullopt, -1},
            {"ab", "abc", std::nullopt, -1},
            {"aBc", "b", std::nullopt, -1},   // case-sensitive
            {"淺\\", "\\", std::nullopt, 3},  // the trail byte 5C is not a match
            {"淺", "\\", std::nullopt, -1},
            {"縷|", "|", std::nullopt, 3},
            {"園@", "@", std::nullopt, 3},
            {"淺淺", "\x5C\x9C", std::nullopt, -1},  // trail of one character and lead of the next
            {"a淺b", "淺", std::nullopt, 2},
            // Characters are taken from the text's first byte: a start on a trail byte does not make
            // it a character.
            {"淺\\", "\\", 2, 3},
            {"淺淺\\", "\\", 4, 5},
            // Lead bytes right before a candidate: pairs decide whether it starts a character.
            {"\x81\x81\\", "\\", std::nullopt, 3},
            {"\x81\x81\x81\\", "\\", std::nullopt, -1},
            {"a\x81\x81\x81\\b\\", "\\", std::nullopt, 7},
            {"\x81\x81\x81\\\\", "\\\\", std::nullopt, -1},
            {"\x81\x81\x81\\\\\\", "\\\\", std::nullopt, 5},
        },
        [](const SearchCase& c) { return c.start ? find_text(c.text, c.sought, *c.start) : find_text(c.text, c.sought); });
}

TEST(Text, FindTextLast)
{
    expect_positions(
        {
            {"a.b.c", ".", std::nullopt, 4},
            {"a.b.c", ".", 4, 2},   // inside the first 3 bytes
            {"a.b.c", ".", 5, 4},
            {"abc.", ".", 4, -1},   // start = length leaves the final byte out
            {"abc.", ".", std::nullopt, 4},
            {"a.b", ".", 99, 2},    // min(length, start - 1)
            {"a.b", ".", 0, -1},
            {"abab", "ab", 4, 1},   // the one at 3 does not lie wholly inside
            {"", ".", std::nullopt, -1},
            {"ab", "abc", std::nullopt, -1},
            {"淺\\a\\", "\\", 5, 3},  // 9C 5C 5C 61 5C: the trail byte is no separator
            {"a縷", "|", std::nullopt, -1},
            {"@園", "@", std::nullopt, 1},
        },
        [](const SearchCase& c) {
            return c.start ? find_text_last(c.text, c.sought, *c.start) : find_text_last(c.text, c.sought);
        });
}

TEST(Text, SplitText)
{
    struct Case {
        Text text, delimiter;
        TextArray expected;
    };
    const Case cases[] = {
        {"a;;b", ";", {"a", "", "b"}},
        {";a", ";", {"", "a"}},
        {"a;b;", ";", {"a", "b"}},
        {";", ";", {""}},
        {"abc", ";", {"abc"}},
        {"", ";", {}},
        {"abc", "", {"abc"}},
        {"a<>b<>", "<>", {"a", "b"}},
        {"aaa", "aa", {"", "a"}},  // occurrences do not overlap
        {"縷|a|", "|", {"縷", "a"}},
        {"淺\\園@", "\\", {"淺", "園@"}},
        {"園@x", "@", {"園", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.text) + " " + shown(c.delimiter));
        EXPECT_EQ(split_text(c.text, c.delimiter), c.expected);
    }
}

TEST(Text, ReplaceSpanCountsBytes)
{
    struct Case {
        Text text;
        std::int32_t position, length;
        Text replacement, expected;
    };
    const Case cases[] = {
        {"abcdef", 2, 3, "X", "aXef"},
        {"abc", 3, 5, "Z", "abZ"},   // clipped to the end
        {"abc", 1, 0, "Z", "Zabc"},
        {"abc", 4, 1, "Z", "abcZ"},
        {"abc", 2, 1, "", "ac"},
        {"淺a", 2, 1, " ", "\x9C a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.text) + " " + std::to_string(c.position) + " " + std::to_string(c.length));
        EXPECT_EQ(replace_span(c.text, c.position, c.length, c.replacement), c.expected);
    }
}

TEST(Text, RightTextLengthAndNumbers)
{
    EXPECT_EQ(right_text("abcdef", 2), "ef");
    EXPECT_EQ(right_text("abcdef", 0), "");
    EXPECT_EQ(right_text("abcdef", -1), "");
    EXPECT_EQ(right_text("abcdef", 6), "abcdef");
    EXPECT_EQ(right_text("abcdef", 10), "abcdef");
    EXPECT_EQ(right_text("a淺", 1), "\\");  // plain bytes
    EXPECT_EQ(text_length("淺a"), 3);
    EXPECT_EQ(text_length(""), 0);

    EXPECT_EQ(number_to_text(0), "0");
    EXPECT_EQ(number_to_text(12), "12");
    EXPECT_EQ(number_to_text(-7), "-7");
    EXPECT_EQ(number_to_text(INT32_MAX), "2147483647");
    EXPECT_EQ(number_to_text(INT32_MIN), "-2147483648");
}

TEST(Cutting, TextBetween)
{
    struct Case {
        Text text, start, end, expected;
    };
    const Case cases[] = {
        {"x[value]y", "[", "]", "value"},
        {"[a[b]", "[", "]", "a"},            // up to the next start marker
        {"a]b[cd", "[", "]", "cd"},          // the only end marker is in front of the start marker
        {"a[b", "[", "]", ""},               // no end marker anywhere
        {"a[b", "[", "", "b"},               // empty end marker: the whole segment
        {"a]b", "[", "]", ""},               // no start marker
        {"a]b[", "[", "]", ""},              // nothing behind the start marker
        {"[[b]", "[", "]", ""},              // start markers back to back
        {"[]x]", "[", "]", ""},              // end marker right behind the start marker
        {"\"auctionImages\":[\"//a.jpg\"]", "auctionImages", "]", "\":[\"//a.jpg\""},
        {"x淺y\\val|z", "\\", "|", "val"},   // 5C inside 淺 is no start marker
        {"[縷|x|", "[", "|", "縷"},          // 7C inside 縷 is no end marker
        {"a[縷", "[", "|", ""},              // the end marker occurs only as a trail byte
        {"園@data#", "@", "#", "data"},
        {"前缀开始值结束", "开始", "结束", "值"},
        {"\x81[\x81\x81[v]", "[", "]", "v"},  // the first "[" is a trail byte, the second is not
        {"[\x81]\x81]]", "[", "]", "\x81]\x81]"},  // after the start marker the walk starts afresh
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.text) + " " + shown(c.start) + " " + shown(c.end));
        EXPECT_EQ(text_between(c.text, c.start, c.end), c.expected);
    }
}

TEST(Cutting, CollectBetween)
{
    struct Case {
        Text text, start, end;
        TextArray expected;
    };
    const Case cases[] = {
        {"\"a\":[\"//x.jpg\",\"//y.png\"]", "\"//", "\"", {"x.jpg", "y.png"}},
        {"head[a|[b|", "[", "|", {"a", "b"}},  // the text in front never yields an item
        {"[a|[b|", "[", "|", {"a", "b"}},      // starting with the start marker
        {"[a|[b|[", "[", "|", {"a", "b"}},     // a start marker at the very end yields nothing
        {"[a[b|", "[", "|", {"a", "b"}},       // an item without end marker runs to the next start
        {"[[b|", "[", "|", {"", "b"}},         // back to back: an empty item keeps the places
        {"[|", "[", "|", {""}},
        {"a|b", "[", "|", {}},                 // no start marker
        {"[a[b", "[", "|", {}},                // no end marker
        {"", "[", "|", {}},
        {"淺\\a|\\b|", "\\", "|", {"a", "b"}},  // 5C inside 淺 starts no item
        {"\\縷|x", "\\", "|", {"縷"}},          // 7C inside 縷 ends no item
        {"園@a#@b#", "@", "#", {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.text) + " " + shown(c.start) + " " + shown(c.end));
        EXPECT_EQ(collect_between(c.text, c.start, c.end), c.expected);
    }
}

TEST(Cutting, PathPart)
{
    struct Case {
        Text text;
        std::int32_t mode;
        Text expected;
    };
    const Case cases[] = {
        {"D:\\pic\\x.y.jpg", 1, "x"},
        {"D:\\pic\\abc", 1, ""},         // last element without "."
        {"D:\\pic\\abc.", 1, ""},        // its only "." is the final byte
        {"abc.jpg", 1, ""},              // no separator
        {"\\pic\\淺.jpg", 1, "淺"},
        {"a.b/c", 2, "b/c"},
        {"a/b.jpg", 2, "jpg"},
        {"//img.example.com/a/b.png", 2, "png"},
        {"abc.", 2, ""},
        {"abc", 2, ""},
        {"D:\\a\\f.png", 3, "f.png"},
        {"D:\\a\\b\\", 3, "b\\"},        // a final backslash is no separator
        {"abc\\", 3, ""},
        {"D:\\淺\\", 3, "淺\\"},         // 44 3A 5C 9C 5C 5C: neither 5C behind the first separates
        {"D:\\a\\縷", 3, "縷"},
        {"x.jpg", 4, "-1"},
        {"x.jpg", 0, "-1"},
        {"", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.text) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(path_part(c.text, c.mode), c.expected);
    }
}

TEST(Cutting, SanitizeFileNameAndBlankOut)
{
    EXPECT_EQ(sanitize_file_name("红/蓝:1"), "红 蓝 1");
    EXPECT_EQ(sanitize_file_name("\\/:*?><|\""), "         ");
    EXPECT_EQ(sanitize_file_name(" a.b "), " a.b ");  // no trimming
    EXPECT_EQ(sanitize_file_name("a\\淺縷"), "a 淺縷");  // the trail bytes 5C and 7C stay

    EXPECT_EQ(blank_out("a--b-", "-"), "a  b ");
    EXPECT_EQ(blank_out("a<>b", "<>"), "a b");
    EXPECT_EQ(blank_out("abc", "-"), "abc");
    EXPECT_EQ(blank_out("縷|", "|"), "縷 ");
    EXPECT_EQ(blank_out("a b", " "), "a b");
    EXPECT_EQ(blank_out("aa bb", "a b"), "aa bb");  // a target holding a blank replaces nothing
    EXPECT_EQ(blank_out("\x81|\x81\x81|", "|"), "\x81|\x81\x81 ");
    EXPECT_EQ(blank_out("ab", ""), "ab");
}

// A name of 4 MB of targets (a page can hold one) lets events run while it is blanked out.
TEST(Cutting, EventsRunWhileALongNameIsBlankedOut)
{
    const Text name(std::size_t{4} << 20, '/');
    EventTicks ticks(0);
    EXPECT_TRUE(sanitize_file_name(name) == Text(name.size(), ' '));
    EXPECT_GT(ticks.count(), 0);
}

TEST(Cutting, GuessPictureType)
{
    const std::pair<Text, Text> cases[] = {
        {"png", "png"}, {"jpeg", "jpeg"}, {"pn", "png"}, {"e", "jpeg"}, {"", "jpg"},
        {"webp", "jpg"}, {"JPG", "jpg"}, {"PNG", "jpg"}, {"png?x=1", "jpg"}, {"gif", "gif"},
        {"bmp", "bmp"}, {"g", "jpg"},
    };
    for (const auto& [extension, expected] : cases) {
        SCOPED_TRACE(shown(extension));
        EXPECT_EQ(guess_picture_type(extension), expected);
    }
}

// The plain stepping walk, one character after the other from the first byte, as the routines are
// defined; the routines must give what it gives on every text.
namespace plain_walk {

std::size_t step(const Text& text, std::size_t i)
{
    return static_cast<unsigned char>(text[i]) >= 0x80 ? i + 2 : i + 1;
}

bool at(const Text& text, std::size_t i, const Text& sought)
{
    return text.compare(i, sought.size(), sought) == 0;
}

std::int32_t find(const Text& text, const Text& sought, std::int32_t start)
{
    const std::size_t from = static_cast<std::size_t>(std::max(start, 1) - 1);
    if (from >= text.size())
        return -1;
    if (sought.empty())
        return 1;
    for (std::size_t i = 0; i < text.size(); i = step(text, i))
        if (i >= from && at(text, i, sought))
            return static_cast<std::int32_t>(i + 1);
    return -1;
}

std::int32_t find_last(const Text& text, const Text& sought)
{
    std::int32_t last = -1;
    for (std::size_t i = 0; !sought.empty() && i + sought.size() <= text.size(); i = step(text, i))
        if (at(text, i, sought))
            last = static_cast<std::int32_t>(i + 1);
    return last;
}

TextArray split(const Text& text, const Text& delimiter)
{
    if (text.empty())
        return {};
    if (delimiter.empty())
        return {text};
    TextArray pieces;
    std::size_t piece_start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (at(text, i, delimiter)) {
            pieces.push_back(text.substr(piece_start, i - piece_start));
            piece_start = i += delimiter.size();
        } else {
            i = step(text, i);
        }
    }
    if (piece_start < text.size())
        pieces.push_back(text.substr(piece_start));
    return pieces;
}

Text between(const Text& text, const Text& start, const Text& end)
{
    if (find(text, end, 1) == -1)
        return {};
    const TextArray segments = split(text, start);
    if (segments.size() < 2)
        return {};
    const TextArray pieces = split(segments[1], end);
    return pieces.empty() ? Text() : pieces[0];
}

TextArray collect(const Text& text, const Text& start, const Text& end)
{
    TextArray items;
    if (find(text, start, 1) == -1 || find(text, end, 1) == -1)
        return items;
    const TextArray segments = split(text, start);
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const TextArray pieces = split(segments[i], end);
        items.push_back(pieces.empty() ? Text() : pieces[0]);
    }
    return items;
}

Text blanked(Text text, const Text& target)
{
    for (std::int32_t found = find(text, target, 1); found != -1; found = find(text, target, 1))
        text.replace(static_cast<std::size_t>(found - 1), target.size(), " ");
    return text;
}

}  // namespace plain_walk

TEST(Cutting, EveryShortTextGivesWhatThePlainWalkGives)
{
    const char alphabet[] = {'a', '[', ']', '\x81'};
    const Text markers[] = {"[", "]", "a]", "\x81[", "[a", "]]", ""};
    std::vector<Text> texts{""};
    for (std::size_t begin = 0, length = 1; length <= 7; ++length) {
        const std::size_t end = texts.size();
        for (std::size_t i = begin; i < end; ++i)
            for (char c : alphabet)
                texts.push_back(texts[i] + c);
        begin = end;
    }
    int mismatches = 0;
    for (const Text& text : texts) {
        for (const Text& first : markers) {
            auto check = [&](bool same, const char* routine, const Text& second) {
                if (!same && ++mismatches <= 10)
                    ADD_FAILURE() << routine << " " << shown(text) << " " << shown(first) << " " << shown(second);
            };
            for (std::int32_t start = 0; start <= text_length(text) + 1; ++start)
                check(find_text(text, first, start) == plain_walk::find(text, first, start), "find_text", {});
            check(find_text_last(text, first) == plain_walk::find_last(text, first), "find_text_last", {});
            check(split_text(text, first) == plain_walk::split(text, first), "split_text", {});
            if (!first.empty())
                check(blank_out(text, first) == plain_walk::blanked(text, first), "blank_out", {});
            for (const Text& second : markers) {
                check(text_between(text, first, second) == plain_walk::between(text, first, second), "text_between",
                      second);
                check(collect_between(text, first, second) == plain_walk::collect(text, first, second),
                      "collect_between", second);
            }
        }
    }
}

// Texts where the fast search finds candidate after candidate that the walk refuses, or matches that
// overlap, until the search reads on byte by byte: the results stay the plain walk's.
TEST(Cutting, ManyRefusedCandidatesGiveWhatThePlainWalkGives)
{
    Text pairs, run(5000, 'a'), mixed;
    for (int i = 0; i < 5000; ++i)
        pairs += "\x81" "a";
    unsigned state = 7;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        mixed += "a\x81[a"[(state >> 16) % 4];
    }
    struct Case {
        const char* name;
        Text text, sought, end;
    } cases[] = {
        {"trail bytes only", pairs + "xa\x81" "a\x81" "a" + pairs, "a\x81" "a\x81" "a", "x"},
        {"overlapping matches", run + "[" + run, "aaaa", "["},
        {"mixed", mixed, "a\x81" "a", "["},
        {"mixed, long sought", mixed, mixed.substr(100, 3), "a\x81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_text(c.text, c.sought), plain_walk::find(c.text, c.sought, 1));
        EXPECT_EQ(find_text(c.text, c.sought, 777), plain_walk::find(c.text, c.sought, 777));
        EXPECT_EQ(find_text_last(c.text, c.sought), plain_walk::find_last(c.text, c.sought));
        EXPECT_EQ(split_text(c.text, c.sought), plain_walk::split(c.text, c.sought));
        EXPECT_EQ(blank_out(c.text, c.sought), plain_walk::blanked(c.text, c.sought));
        EXPECT_EQ(collect_between(c.text, c.end, c.sought), plain_walk::collect(c.text, c.end, c.sought));
        EXPECT_EQ(collect_between(c.text, c.sought, c.end), plain_walk::collect(c.text, c.sought, c.end));
        EXPECT_EQ(text_between(c.text, c.end, c.sought), plain_walk::between(c.text, c.end, c.sought));
    }
}

TEST(Message, ShowMessageWhereNobodyCanSeeABox)
{
    testing::internal::CaptureStderr();
    show_message("输入的商品ID有误");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), headless_box_line("信息：", "输入的商品ID有误"));
    EXPECT_EQ(headless_box_line("信息：", "a\r\nb"), utf8(u8"[box] 信息： | a\\r\\nb\n"));
}

TEST(CodePage, Conversions)
{
    EXPECT_EQ(gbk_to_utf8_exact("主图淺縷園"), utf8(u8"主图淺縷園"));
    EXPECT_EQ(gbk_to_utf8_exact("\xFF"), std::nullopt);
    EXPECT_EQ(gbk_to_utf8_exact("a\x81"), std::nullopt);  // a lead byte without its trail
    EXPECT_EQ(gbk_to_utf8("a\xFF" "b"), utf8(u8"a\uFFFDb"));
    EXPECT_EQ(gbk_to_utf8("a\x81"), utf8(u8"a\uFFFD"));

    EXPECT_EQ(utf8_to_gbk(utf8(u8"主图淺縷園")), "主图淺縷園");
    EXPECT_EQ(utf8_to_gbk(utf8(u8"€")), "\x80");
    EXPECT_EQ(utf8_to_gbk(utf8(u8"a\U0001F600b")), "a?b");  // no GBK form
    EXPECT_EQ(utf8_to_gbk("a\xC3"), "a?");          // broken UTF-8
    EXPECT_EQ(utf8_to_gbk("a\xC3(b"), "a?(b");
}

// The system's own converter asked about one character at a time: where a byte starts a character
// that it cannot convert on its own, "?" stands for the byte and the continuation bytes after it,
// up to the length its lead byte announces.
Text reference_utf8_to_gbk(std::string_view utf8)
{
    Text out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        std::size_t n = 1;
        while (n < length && i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80)
            ++n;
        const std::string_view character = utf8.substr(i, n);
        char form[8];
        std::size_t form_size = 0;
#ifdef _WIN32
        wchar_t wide[2];
        BOOL defaulted = TRUE;
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, character.data(), static_cast<int>(n), wide, 2) == 1)
            form_size = static_cast<std::size_t>(
                WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide, 1, form, sizeof form, nullptr, &defaulted));
        if (defaulted)
            form_size = 0;
#else
        iconv_t cd = iconv_open("CP936", "UTF-8");
        char* src = const_cast<char*>(character.data());
        std::size_t src_left = n;
        char* dst = form;
        std::size_t dst_left = sizeof form;
        if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1))
            form_size = sizeof form - dst_left;
        iconv_close(cd);
#endif
        out += form_size > 0 ? Text(form, form_size) : Text("?");
        i += n;
    }
    return out;
}

// Every kind of input, alone and many times over in a text of some MB, the same as the system's
// converter gives byte for byte, in one go and in slices of every size (characters split between
// slices included).
TEST(CodePage, Utf8ToGbkAsTheSystemConvertsEachCharacter)
{
    struct Case {
        const char* name;
        std::string utf8;
        std::optional<Text> expected;  // where the GBK bytes are known by heart
    };
    const Case cases[] = {
        {"ASCII and NUL", std::string("a\0b~", 4), std::string("a\0b~", 4)},
        {"Chinese with trail bytes that are markers", utf8(u8"主图淺縷園"), "主图淺縷園"},
        {"euro sign, a single byte", utf8(u8"€"), "\x80"},
        {"emoji", utf8(u8"😀😀a👍🏻"), "??a??"},
        {"Hangul", utf8(u8"한국어"), "???"},
        {"mixed", utf8(u8"商品😀标题 ü·—ー한"), std::nullopt},
        {"marks and symbols", utf8(u8"\u00B7\u2014\u2015\u30FB\u00A0\uFFFD\uE000\u0080\u20AC"), std::nullopt},
        {"a broken character", "a\xC3", "a?"},
        {"a broken character before ASCII", "a\xC3(b", "a?(b"},
        {"a cut character before a whole one", "\xE4\xB8\xE4\xB8\xAD", "?中"},
        {"stray continuation bytes", "\x80\xBF" "a", "??a"},
        {"overlong forms", "\xC0\x80\xC1\xBF\xE0\x80\x80\xF0\x80\x80\x80", "????"},
        {"surrogates", "\xED\xA0\x80\xED\xBF\xBF", "??"},
        {"beyond U+10FFFF and unused leads", "\xF4\x90\x80\x80\xF8\x88\x80\x80\x80\xFF\xFE", "?????"},
        {"a cut emoji at the end", "a\xF0\x9F\x98", "a?"},
    };
    std::string all;
    Text all_expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Text reference = reference_utf8_to_gbk(c.utf8);
        if (c.expected) {
            EXPECT_EQ(reference, *c.expected) << shown(reference);
        }
        EXPECT_EQ(utf8_to_gbk(c.utf8), reference);
        all += c.utf8;
        all_expected += reference;
    }
    // A few MB of every case in turn.
    std::string large;
    Text large_expected;
    while (large.size() < (std::size_t{3} << 20)) {
        large += all;
        large_expected += all_expected;
    }
    EXPECT_TRUE(utf8_to_gbk(large) == large_expected);
    for (std::size_t slice : {1, 2, 3, 5, 4096, 1 << 20}) {
        SCOPED_TRACE(slice);
        const std::string_view input = slice < 4096 ? std::string_view(all) : std::string_view(large);
        std::size_t slices = 0;
        const std::optional<Text> converted = utf8_to_gbk_in_slices(input, [&] { return ++slices, true; }, slice);
        ASSERT_TRUE(converted);
        EXPECT_TRUE(*converted == (slice < 4096 ? all_expected : large_expected));
        EXPECT_GE(slices, (input.size() - 1) / (slice + 3));  // a slice takes at most one more character
        EXPECT_LE(slices, (input.size() - 1) / slice);
    }
}

// Random bytes, mostly of the upper half, convert as the system's converter does.
TEST(CodePage, Utf8ToGbkOfRandomBytes)
{
    std::uint32_t state = 12345;
    std::string bytes;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245 + 12345;
        const unsigned byte = state >> 16 & 0xFF;
        bytes += static_cast<char>(byte < 0x40 ? byte | 0x80 : byte);
    }
    EXPECT_TRUE(utf8_to_gbk(bytes) == reference_utf8_to_gbk(bytes));
}

// A conversion stops at the first slice whose caller says so, and gives nothing.
TEST(CodePage, Utf8ToGbkStopsWhenTold)
{
    const std::string page(10000, 'a');
    int slices = 0;
    EXPECT_EQ(utf8_to_gbk_in_slices(page, [&] { return ++slices < 3; }, 1000), std::nullopt);
    EXPECT_EQ(slices, 3);
    EXPECT_EQ(utf8_to_gbk_in_slices("", [] { return false; }), "");
}

TEST(Paths, ToNativePath)
{
    // The system's paths begin with a drive or a network share (as on Windows).
    const bool drives_and_shares = std::filesystem::path("D:/x").has_root_name();
    struct Case {
        Text path;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"\\DLL\\QK_RELAY.dll", "/DLL/QK_RELAY.dll"},
        {"\\tmp\\P\\\\DLL\\QK_RELAY.dll", "/tmp/P/DLL/QK_RELAY.dll"},  // doubled separators act as one
        {"a/b\\c", "a/b/c"},
        {"a\\b\\", "a/b/"},
        {"\\", "/"},
        {"", ""},
        {"主图\\1.jpg", utf8(u8"主图/1.jpg")},
        {"淺\\縷\\東", utf8(u8"淺/縷/東")},  // trail bytes 5C and 7C: no separator, no "|"
        {"a\\淺", utf8(u8"a/淺")},              // ending in a trail byte 5C, not in a separator
        {"a<b", std::nullopt},
        {"a>b", std::nullopt},
        // A drive or a network share only where the system's paths have them; elsewhere ":" is
        // refused and a leading "\\" is one separator.
        {"D:\\x", drives_and_shares ? std::optional<std::string>("D:/x") : std::nullopt},
        {"\\\\server\\share\\x", drives_and_shares ? "//server/share/x" : "/server/share/x"},
        {"a\"b", std::nullopt},
        {"a|b", std::nullopt},
        {"x\\a?b.jpg", std::nullopt},
        {"a*b", std::nullopt},
        {"a\tb", std::nullopt},
        {"a\x1F" "b", std::nullopt},
        {"\xFF", std::nullopt},       // not GBK
        {"a\\\x81", std::nullopt},    // a lead byte at the end
        // 0x80 is one character (€): the separator after it separates.
        {"save\x80\\淘宝_1", utf8(u8"save€/淘宝_1")},
        {"save\x80/天猫_1\\主图", utf8(u8"save€/天猫_1/主图")},
        {"a\\\x80/..\\x", utf8(u8"a/€/../x")},
        {"\x81/b", std::nullopt},    // a lead byte before a "/", which is never a trail byte
        // Trailing dots and blanks are dropped as Windows drops them; "." and ".." stay.
        {"1.", "1"},
        {"a\\b. .\\c  ", "a/b/c"},
        {"a\\..\\.\\b", "a/.././b"},
        {"a\\...", std::nullopt},
        {"a\\ \\b", std::nullopt},
        // Reserved devices, in any case, with or without an extension.
        {"CON", std::nullopt},
        {"x\\con.jpg", std::nullopt},
        {"Nul.tar.gz", std::nullopt},
        {"aux.", std::nullopt},
        {"PRN .jpg", std::nullopt},
        {"com1", std::nullopt},
        {"LPT9.png", std::nullopt},
        {"x\\COM5\\1.jpg", std::nullopt},
        {"COM0", "COM0"},
        {"COM10.jpg", "COM10.jpg"},
        {"LPT", "LPT"},
        {"CONSOLE.jpg", "CONSOLE.jpg"},
        {"xnul.jpg", "xnul.jpg"},
        {"主图.CON", utf8(u8"主图.CON")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.path));
        // The expected paths are written with "/"; the system's own separator stands for it.
        std::optional<std::string> expected = c.expected;
        if (expected)
            std::replace(expected->begin(), expected->end(), '/',
                         static_cast<char>(std::filesystem::path::preferred_separator));
        EXPECT_EQ(to_native_path(c.path), expected);
    }
}

TEST(Paths, FromNativePathAndFolders)
{
    EXPECT_EQ(from_native_path(utf8(u8"/tmp/主图/淺")), "\\tmp\\主图\\淺");
    EXPECT_EQ(from_native_path(utf8(u8"/a/\U0001F600")), "\\a\\?");
    // As the user types it, with the system's own separator: on Linux "/" ("\\" as a trail byte
    // kept), on Windows the path itself.
    Text shown = "/tmp/主图/淺/a?b";
    std::replace(shown.begin(), shown.end(), '/', static_cast<char>(std::filesystem::path::preferred_separator));
    EXPECT_EQ(displayed_path("\\tmp\\主图\\淺\\a?b"), shown);

    EXPECT_EQ(folder_of_file("D:\\App\\DLL\\QK_RELAY.dll", true), "D:\\App\\DLL\\");
    EXPECT_EQ(folder_of_file("D:\\App\\DLL\\QK_RELAY.dll", false), "D:\\App\\DLL");
    EXPECT_EQ(folder_of_file("\\淺\\x.dll", true), "\\淺\\");
    EXPECT_EQ(folder_of_file("\\a\\淺", false), "\\a");
    EXPECT_EQ(folder_of_file("name.dll", true), "");

    EXPECT_EQ(from_native_path(utf8(u8"/tmp/save€/x")), "\\tmp\\save\x80\\x");
    EXPECT_EQ(folder_of_file("\\a\\save\x80\\1.jpg", false), "\\a\\save\x80");
}

TEST(Paths, SeparatorsAndCharactersAsTheFileSystemReadsThem)
{
    struct Case {
        Text text;
        bool separator;
        bool ends_inside;
    };
    const Case cases[] = {
        {"12345", false, false},
        {"a\\b", true, false},
        {"a/b", true, false},
        {"淺", false, false},         // 9C 5C: "\" as a trail byte
        {"\x80/..", true, false},     // € and then "/"
        {"\x80\\..", true, false},
        {"\xFF/", true, false},
        {"\x81/", true, false},       // "/" is never a trail byte
        {"x\x80", false, false},
        {"x\xFF", false, false},
        {"x\x81", false, true},
        {"\x80\xB0", false, true},   // the primitives pair 80 B0; the file system reads 80, then B0 alone
        {"\xB0\xA1", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.text));
        EXPECT_EQ(holds_path_separator(c.text), c.separator);
        EXPECT_EQ(ends_inside_character(c.text), c.ends_inside);
    }
}

TEST(Paths, NamesThatStayInsideTheirFolder)
{
    for (const char* name : {"1.jpg", "..jpg", "红色.", "a..b", "淺.jpg", "\x80.jpg"})
        EXPECT_TRUE(stays_inside_folder(name)) << shown(name);
    for (const char* name : {".", "..", "...", ". .", "", "\x80/..x.jpg", "\x80\\x.jpg", "a/b.jpg"})
        EXPECT_FALSE(stays_inside_folder(name)) << shown(name);
}

}  // namespace
