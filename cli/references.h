// The references of a run: links and product IDs from the command line and from lists, read as
// they are needed, and the platform each one is for.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "platforms.h"
#include "text_types.h"

struct Reference {
    Text text;          // GBK, as the line or argument gave it, blanks around it dropped
    std::string where;  // UTF-8, for messages: "list.txt:3" or "argument 2"
};

// How a list's text is written. A byte order mark decides where there is one; without one a list
// file is UTF-8 when all of it is (a GBK text with Chinese in it almost never is), otherwise GBK;
// standard input, which cannot be read twice, is taken by its first line that is not plain ASCII.
enum class ListEncoding { unknown, utf8, gbk, utf16le, utf16be };

// Turns a list's bytes, as they are read, into its references: UTF-8 with or without its byte
// order mark, UTF-16 of either byte order with its mark (a spreadsheet's "Unicode text"), otherwise
// GBK. One a line; blank lines and lines starting with "#" are skipped; of a line's columns (tab
// or comma separated, a CSV field in double quotes) the first is the reference. A line is kept up
// to a length far above any link's, so that memory stays small whatever the list holds.
class ListReader {
public:
    // `name` is the list's name for `where`; `encoding` what a first reading found, if any.
    ListReader(std::string name, ListEncoding encoding);

    // Adds to `references` those of the lines that the bytes complete.
    void feed(std::string_view bytes, std::vector<Reference>& references);
    // The end of the list: the reference of a last line without its line break.
    void finish(std::vector<Reference>& references);
    // The encoding, once the mark or a line decided it.
    ListEncoding encoding() const { return encoding_; }

private:
    void take_mark(std::vector<Reference>& references);
    void split(std::string_view bytes, std::vector<Reference>& references);
    void keep(std::string_view piece);
    void end_line(std::vector<Reference>& references);
    Text line_text();

    std::string name_;
    ListEncoding encoding_;
    bool mark_read_ = false;
    std::string head_;  // the first bytes, until the mark is known
    std::string line_;  // the current line's bytes as read, up to the length kept
    std::optional<char> half_unit_;  // UTF-16: a unit's first byte, its second not yet read
    std::size_t line_number_ = 0;
};

// One input of a run, in command-line order: a reference of the command line, or a list file
// ("-": standard input) with what its first reading found.
struct Input {
    Reference reference{};
    std::string list_path{};  // native; empty for a reference
    std::string list_name{};  // as given, for messages
    ListEncoding encoding = ListEncoding::unknown;
    std::size_t references = 0;  // in the list; unknown for standard input
};

// Reads the list file whole once: its encoding and how many references it holds; nullopt when it
// cannot be read.
std::optional<Input> surveyed_list(const std::string& path, const std::string& name);

// The references of the inputs one after another, each list read as a stream.
class ReferenceSource {
public:
    explicit ReferenceSource(const std::vector<Input>& inputs) : inputs_(inputs) {}

    // The next reference; nullopt after the last.
    std::optional<Reference> next();
    // The names of the lists that could not be read to their end.
    const std::vector<std::string>& unread_lists() const { return unread_lists_; }

private:
    const std::vector<Input>& inputs_;
    std::size_t next_input_ = 0;
    std::optional<NativeInput> list_;
    std::optional<ListReader> reader_;
    std::vector<Reference> pending_;
    std::size_t taken_ = 0;
    std::string buffer_;
    std::vector<std::string> unread_lists_;
};

// The platform a link is for, by its host: one of the platforms' own domains, or the build's item
// host of exactly one platform. Null with the reason (GBK) when there is none.
const Platform* platform_of_link(const Text& link, Text& reason);
// The platform of a name as -p gives it ("tmall", "taobao", "jd", or 天猫, 淘宝, 京东); null when none.
const Platform* platform_named(const Text& name);
// The platform's name as a person reads it (GBK): 天猫, 淘宝, 京东.
Text platform_title(const Platform& platform);
