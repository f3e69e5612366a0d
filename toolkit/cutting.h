// Routines that cut pieces out of page texts by marker strings, and that shape file names.
#pragma once
#include <cstdint>

#include "text_types.h"

// The text behind the first start marker, up to the next start marker or the end, cut at its
// first end marker. Empty when the end marker occurs nowhere in the text, and when nothing lies
// behind the first start marker.
Text text_between(const Text& text, const Text& start_marker, const Text& end_marker);
// One item per start marker after the first piece of the text: the piece up to its first end
// marker. Empty when either marker is missing. Start markers back to back give an empty item, so
// an item's place always matches its marker's place. Lets events run after every item.
TextArray collect_between(const Text& text, const Text& start_marker, const Text& end_marker);

enum PathPartMode : std::int32_t {
    path_base_name = 1,  // behind the last "\", up to its first "."
    path_extension = 2,  // behind the last "."
    path_file_name = 3,  // behind the last "\"
};
// Part of a path or address; any other mode gives "-1". A separator that is the final byte does
// not count.
Text path_part(const Text& text, std::int32_t mode);

// The name with each of \ / : * ? > < | " replaced by a blank.
Text sanitize_file_name(const Text& name);
// Every occurrence of target replaced by one blank. An empty target or one holding a blank leaves
// the text as it is.
Text blank_out(const Text& text, const Text& target);
// The first of "jpg", "bmp", "png", "gif", "jpeg" that holds the extension, else "jpg".
Text guess_picture_type(const Text& extension);
