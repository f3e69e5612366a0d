#include "text.h"

#include <algorithm>

#include "codepage.h"

namespace {

bool matches_at(const Text& text, size_t i, const Text& sought)
{
    return text.compare(i, sought.size(), sought) == 0;
}

}  // namespace

std::int32_t find_text(const Text& text, const Text& sought, std::int32_t start)
{
    const size_t from = static_cast<size_t>(std::max<std::int32_t>(start, 1) - 1);
    if (from >= text.size())
        return -1;
    if (sought.empty())
        return 1;
    for (size_t i = from; i < text.size(); i = next_gbk_character(text, i)) {
        if (matches_at(text, i, sought))
            return static_cast<std::int32_t>(i + 1);
    }
    return -1;
}

std::int32_t find_text_last(const Text& text, const Text& sought, std::int32_t start)
{
    const size_t limit = std::min<size_t>(text.size(), static_cast<size_t>(std::max<std::int32_t>(start - 1, 0)));
    if (sought.empty())
        return -1;
    std::int32_t last = -1;
    for (size_t i = 0; i + sought.size() <= limit; i = next_gbk_character(text, i)) {
        if (matches_at(text, i, sought))
            last = static_cast<std::int32_t>(i + 1);
    }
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
    size_t piece_start = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (matches_at(text, i, delimiter)) {
            pieces.push_back(text.substr(piece_start, i - piece_start));
            i += delimiter.size();
            piece_start = i;
        } else {
            i = next_gbk_character(text, i);
        }
    }
    if (piece_start < text.size())
        pieces.push_back(text.substr(piece_start));
    return pieces;
}

Text replace_span(const Text& text, std::int32_t position, std::int32_t length, const Text& replacement)
{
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
