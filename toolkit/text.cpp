/*
 * Searches, splits and cuts text by byte position, with two-byte characters kept whole in
 * searches. find_text, find_text_last and split_text ask TextSearch, whose next() takes candidates
 * from find_bytes, has character_at_or_after confirm them, and changes for good to
 * next_reading_once once its byte budget is spent. The calls share boundary_, so one object must
 * be asked from left to right.
 */
#include "text.h"

#include <string.h>

#include <algorithm>

namespace {

// The first place of the bytes at or after `from`, or none: glibc's memmem where there is one, which
// is several times faster on markup than a search for the first byte.
std::size_t find_bytes(std::string_view text, std::string_view sought, std::size_t from)
{
#ifdef __GLIBC__
    const void* hit = memmem(text.data() + from, text.size() - from, sought.data(), sought.size());
    return hit == nullptr ? TextSearch::none : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
#else
    const std::size_t found = text.find(sought, from);
    return found == std::string_view::npos ? TextSearch::none : found;
#endif
}

}  // namespace

// Only views are kept, so both texts must outlive the search.
TextSearch::TextSearch(std::string_view text, std::string_view sought, std::size_t walk_start)
    : text_(text), sought_(sought), boundary_(walk_start)
{
}

// Needs a position not below boundary_, which would otherwise move back. For bytes 41 B0 A1 B0 A1
// and position 2, the scan stops at 1; the distance is odd, so 3 is returned.
std::size_t TextSearch::character_at_or_after(std::size_t position)
{
    // A byte below 0x80 is never a lead byte, so a character starts right behind it; from there the
    // bytes up to the position are all lead and trail bytes, two to a character.
    std::size_t known = position;
    while (known > boundary_ && static_cast<unsigned char>(text_[known - 1]) >= 0x80)
        --known;
    boundary_ = (position - known) % 2 == 0 ? position : position + 1;
    return boundary_;
}

std::size_t TextSearch::next(std::size_t from, std::size_t end)
{
    const std::size_t length = sought_.size();
    end = std::min(end, text_.size());
    from = std::max(from, boundary_);
    if (!fallback_.empty())
        return next_reading_once(from, end);
    // With 1000 bytes to search and 10 sought, the budget is 2000, and the 201st pass switches
    // over.
    if (budget_ == 0)
        budget_ = 2 * (end - std::min(from, end));
    for (std::size_t at = from; length <= end && at <= end - length;) {
        spent_ += length;
        if (spent_ > budget_ && length > 1) {
            // A filled table also marks the switch for later calls. For "abab" it becomes 0, 0, 1,
            // 2.
            fallback_.assign(length, 0);
            for (std::size_t i = 1, k = 0; i < length; ++i) {
                while (k > 0 && sought_[i] != sought_[k])
                    k = fallback_[k - 1];
                if (sought_[i] == sought_[k])
                    ++k;
                fallback_[i] = k;
            }
            return next_reading_once(at, end);
        }
        const std::size_t candidate = find_bytes(text_.substr(0, end), sought_, at);
        if (candidate == none)
            return none;
        // A refused candidate is a trail byte, so the search resumes one byte later.
        at = character_at_or_after(candidate);
        if (at == candidate)
            return candidate;
    }
    return none;
}

std::size_t TextSearch::next_reading_once(std::size_t from, std::size_t end)
{
    const std::size_t length = sought_.size();
    // Reading goes on where it stopped, unless the question lies past it or asks for another end.
    if (end != read_end_ || from > read_to_) {
        read_to_ = from;
        matched_ = 0;
        read_end_ = end;
    }
    while (read_to_ < end) {
        const char c = text_[read_to_++];
        while (matched_ > 0 && sought_[matched_] != c)
            matched_ = fallback_[matched_ - 1];
        if (sought_[matched_] == c)
            ++matched_;
        if (matched_ == length) {
            // Keeping the overlap finds occurrences that share bytes and keeps sought_[matched_]
            // in range.
            matched_ = fallback_[length - 1];
            const std::size_t start = read_to_ - length;
            if (start >= from && start >= boundary_ && character_at_or_after(start) == start)
                return start;
        }
    }
    return none;
}

std::int32_t find_text(const Text& text, const Text& sought, std::int32_t start)
{
    const size_t from = static_cast<size_t>(std::max<std::int32_t>(start, 1) - 1);
    // Tested before the empty sought text, which therefore also gives -1 when start lies past the
    // end.
    if (from >= text.size())
        return -1;
    if (sought.empty())
        return 1;
    // The walk begins at byte 0 whatever the start, so a start inside a character moves on to the
    // next one.
    const std::size_t found = TextSearch(text, sought).next(from, text.size());
    return found == TextSearch::none ? -1 : static_cast<std::int32_t>(found + 1);
}

std::int32_t find_text_last(const Text& text, const Text& sought, std::int32_t start)
{
    const size_t limit = std::min<size_t>(text.size(), static_cast<size_t>(std::max<std::int32_t>(start - 1, 0)));
    if (sought.empty())
        return -1;
    TextSearch search(text, sought);
    std::int32_t last = -1;
    // Characters can only be told apart going forward, so each occurrence is visited and the last
    // kept. Stepping one byte admits overlaps: "aa" in "aaa" gives 2.
    for (std::size_t at = search.next(0, limit); at != TextSearch::none; at = search.next(at + 1, limit))
        last = static_cast<std::int32_t>(at + 1);
    return last;
}

std::int32_t find_text_last(const Text& text, const Text& sought)
{
    return find_text_last(text, sought, static_cast<std::int32_t>(text.size()) + 1);
}

TextArray split_text(const Text& text, const Text& delimiter)
{
    TextArray pieces;
    if (text.empty())
        return pieces;
    if (delimiter.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    TextSearch search(text, delimiter);
    std::size_t piece_start = 0;
    for (std::size_t at = search.next(0, text.size()); at != TextSearch::none;
         at = search.next(piece_start, text.size())) {
        pieces.push_back(text.substr(piece_start, at - piece_start));
        piece_start = at + delimiter.size();
        // Without this, the backward scan could count into the delimiter and pair the following
        // bytes wrongly.
        search.restart_at(piece_start);
    }
    // Splitting ",a,,b," at "," gives "", "a", "", "b"; piece_start is then 6, the size, so
    // nothing is added.
    if (piece_start < text.size())
        pieces.push_back(text.substr(piece_start));
    return pieces;
}

Text replace_span(const Text& text, std::int32_t position, std::int32_t length, const Text& replacement)
{
    // Clamped first, so size - at cannot wrap; a position past the end appends. "abcdef" with
    // position 3, length 2 and "X" gives "abXef".
    const size_t at = std::min<size_t>(static_cast<size_t>(std::max<std::int32_t>(position, 1) - 1), text.size());
    const size_t removed = std::min<size_t>(static_cast<size_t>(std::max<std::int32_t>(length, 0)), text.size() - at);
    Text result = text;
    result.replace(at, removed, replacement);
    return result;
}

Text right_text(const Text& text, std::int32_t n)
{
    if (n <= 0)
        return {};
    // Counted in bytes, so the cut may split a two-byte character.
    const size_t count = std::min<size_t>(static_cast<size_t>(n), text.size());
    return text.substr(text.size() - count);
}

std::int32_t text_length(const Text& text)
{
    return static_cast<std::int32_t>(text.size());
}

Text number_to_text(std::int32_t n)
{
    return std::to_string(n);
}
