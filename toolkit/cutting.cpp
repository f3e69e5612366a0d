#include "cutting.h"

#include "text.h"
#include "user.h"

Text text_between(const Text& text, const Text& start_marker, const Text& end_marker)
{
    if (find_text(text, end_marker) == -1)
        return {};
    TextArray segments = split_text(text, start_marker);
    if (segments.size() < 2)
        return {};
    TextArray pieces = split_text(segments[1], end_marker);
    return pieces.empty() ? Text() : pieces[0];
}

TextArray collect_between(const Text& text, const Text& start_marker, const Text& end_marker)
{
    TextArray items;
    if (find_text(text, start_marker) == -1 || find_text(text, end_marker) == -1)
        return items;
    TextArray segments = split_text(text, start_marker);
    for (size_t i = 1; i < segments.size(); ++i) {
        TextArray pieces = split_text(segments[i], end_marker);
        items.push_back(pieces.empty() ? Text() : pieces[0]);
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
    // Each replacement would be found again for ever: there is nothing to replace.
    if (target.empty() || target == " ")
        return text;
    Text result = text;
    for (std::int32_t at = find_text(result, target); at != -1; at = find_text(result, target))
        result = replace_span(result, at, text_length(target), " ");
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
