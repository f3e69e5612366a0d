// Text primitives. Positions count bytes from 1; -1 means not found. find_text, find_text_last and
// split_text step over two-byte GBK characters as units, so a match never starts on a trail byte.
#pragma once
#include <cstdint>

#include "text_types.h"

// First occurrence of sought beginning at or after byte `start` (below 1 counts as 1).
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
