#include "cutting.h"

#include <algorithm>

#include "text.h"
#include "user.h"

namespace {

// How many bytes of a text a routine walks between letting events run.
constexpr std::size_t events_every = std::size_t{256} << 10;

// The piece of the segment [start, end) of the text up to its first end marker, or the whole
// segment; the walk starts afresh at the segment, as it does on a segment split out of the text.
Text piece_before_end_marker(const Text& text, std::size_t start, std::size_t end, const Text& end_marker)
{
    if (end_marker.empty())
        return text.substr(start, end - start);
    const std::size_t found = TextSearch(text, end_marker, start).next(start, end);
    return text.substr(start, (found == TextSearch::none ? end : found) - start);
}

}  // namespace

Text text_between(const Text& text, const Text& start_marker, const Text& end_marker)
{
    if (find_text(text, end_marker) == -1 || start_marker.empty())
        return {};
    TextSearch starts(text, start_marker);
    const std::size_t first = starts.next(0, text.size());
    if (first == TextSearch::none)
        return {};
    const std::size_t segment_start = first + start_marker.size();
    starts.restart_at(segment_start);
    const std::size_t segment_end = std::min(starts.next(segment_start, text.size()), text.size());
    return piece_before_end_marker(text, segment_start, segment_end, end_marker);
}

TextArray collect_between(const Text& text, const Text& start_marker, const Text& end_marker)
{
    TextArray items;
    if (start_marker.empty() || find_text(text, start_marker) == -1 || find_text(text, end_marker) == -1)
        return items;
    TextSearch starts(text, start_marker);
    for (std::size_t at = starts.next(0, text.size()); at != TextSearch::none;) {
        const std::size_t segment_start = at + start_marker.size();
        starts.restart_at(segment_start);
        at = starts.next(segment_start, text.size());
        const std::size_t segment_end = std::min(at, text.size());
        // An empty rest behind the last start marker is no segment.
        if (segment_start == segment_end && at == TextSearch::none)
            break;
        items.push_back(piece_before_end_marker(text, segment_start, segment_end, end_marker));
        pump_events();
    }
    return items;
}

Text path_part(const Text& text, std::int32_t mode)
{
    const char* separator = nullptr;
    switch (mode) {
    case path_base_name:
    case path_file_name:
        separator = "\\";
        break;
    case path_extension:
        separator = ".";
        break;
    default:
        return "-1";
    }
    const std::int32_t position = find_text_last(text, separator, text_length(text));
    if (position == -1)
        return {};
    Text tail = right_text(text, text_length(text) - position);
    if (mode != path_base_name)
        return tail;
    if (find_text_last(tail, ".", text_length(tail)) == -1)
        return {};
    return split_text(tail, ".")[0];
}

Text blank_out(const Text& text, const Text& target)
{
    // A blank in the target could be found again in a replacement (a lone blank for ever): such a
    // target replaces nothing. Without one, no replacement can be part of a later match, so one pass
    // from left to right, the walk starting again behind each blank, replaces what searching again
    // from the start after each replacement would.
    if (target.empty() || target.find(' ') != Text::npos)
        return text;
    Text result;
    result.reserve(text.size());
    TextSearch search(text, target);
    std::size_t done = 0;
    std::size_t next_pump = events_every;
    for (std::size_t at = search.next(0, text.size()); at != TextSearch::none; at = search.next(done, text.size())) {
        result.append(text, done, at - done);
        result += ' ';
        done = at + target.size();
        search.restart_at(done);
        if (done >= next_pump) {  // a long name of many targets: let events run
            pump_events();
            next_pump = done + events_every;
        }
    }
    result.append(text, done);
    return result;
}

Text sanitize_file_name(const Text& name)
{
    Text result = name;
    for (const char* target : {"\\", "/", ":", "*", "?", ">", "<", "|", "\""})
        result = blank_out(result, target);
    return result;
}

Text guess_picture_type(const Text& extension)
{
    for (const char* candidate : {"jpg", "bmp", "png", "gif", "jpeg"}) {
        if (find_text(candidate, extension) != -1)
            return candidate;
    }
    return "jpg";
}
