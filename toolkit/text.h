// Text primitives. Positions count bytes from 1; -1 means not found. find_text, find_text_last and
// split_text step over two-byte GBK characters as units, so a match never starts on a trail byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text_types.h"

// First occurrence of sought beginning at or after byte `start` (below 1 counts as 1) on a
// character of the walk from the text's first byte.
// An empty sought gives 1 when the searched part is non-empty.
std::int32_t find_text(const Text& text, const Text& sought, std::int32_t start = 1);
// Last occurrence lying wholly inside the first min(length, start - 1) bytes.
std::int32_t find_text_last(const Text& text, const Text& sought, std::int32_t start);
// Last occurrence in the whole text.
std::int32_t find_text_last(const Text& text, const Text& sought);
// Pieces between delimiters: empty leading and middle pieces kept, an empty trailing piece dropped;
// an empty text gives no pieces, an empty delimiter the whole text as one piece.
TextArray split_text(const Text& text, const Text& delimiter);
// `length` bytes from byte `position` on (clipped to the end) replaced by the replacement.
Text replace_span(const Text& text, std::int32_t position, std::int32_t length, const Text& replacement);
// The last n bytes.
Text right_text(const Text& text, std::int32_t n);
std::int32_t text_length(const Text& text);
Text number_to_text(std::int32_t n);

// The occurrences of a sought text that begin on a character of the stepping walk, found left to
// right: candidates come from a fast byte search and the walk confirms them without ever going back.
// Should the fast search keep finding candidates that the walk refuses (a long sought text that
// repeats inside runs of two-byte characters), the search goes on with a matcher that reads each
// byte once, so finding every occurrence takes time in proportion to the text's length whatever
// the texts hold. Positions are byte indexes from 0.
class TextSearch {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // The walk starts at `walk_start`, which callers treat as the start of a character.
    TextSearch(std::string_view text, std::string_view sought, std::size_t walk_start = 0);
    // The first occurrence beginning at or after `from` (not before the walk's start nor before an
    // earlier result) and ending by `end`; none when there is none.
    std::size_t next(std::size_t from, std::size_t end);
    // The walk starts again at the position, as behind a delimiter that was cut out.
    void restart_at(std::size_t walk_start) { boundary_ = walk_start; }

private:
    // The first start of a character at or after the position.
    std::size_t character_at_or_after(std::size_t position);
    // next() with the matcher that reads each byte once.
    std::size_t next_reading_once(std::size_t from, std::size_t end);

    std::string_view text_;
    std::string_view sought_;
    std::size_t boundary_;  // a start of a character that no later question lies before
    // Bytes of sought text the fast search has compared so far, and how many it may before the
    // matcher takes over: twice the length of the part first searched.
    std::size_t spent_ = 0;
    std::size_t budget_ = 0;
    // The matcher: for each length of a matched beginning of the sought text, the length of its
    // longest proper end that is also a beginning; where it has read to, and how much it matched.
    std::vector<std::size_t> fallback_;
    std::size_t read_to_ = 0;
    std::size_t matched_ = 0;
    std::size_t read_end_ = none;
};
