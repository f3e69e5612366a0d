// The text primitives and the cutting routines on any bytes: every position they give points at
// what was sought, every piece they cut is part of the text, and a sanitized name holds none of the
// characters a file name cannot hold (read as the primitives read a text).
#include <cstddef>
#include <cstdint>

#include "cutting.h"
#include "fuzz_input.h"
#include "text.h"

namespace {

void check_find(const Text& text, const Text& sought, std::int32_t start)
{
    const std::int32_t first = find_text(text, sought, start);
    if (first != -1) {
        FUZZ_EXPECT(first >= 1 && text.compare(static_cast<std::size_t>(first) - 1, sought.size(), sought) == 0);
        FUZZ_EXPECT(sought.empty() || first >= start);
    }
    const std::int32_t last = find_text_last(text, sought, start);
    if (last != -1) {
        const std::size_t at = static_cast<std::size_t>(last) - 1;
        FUZZ_EXPECT(at + sought.size() <= static_cast<std::size_t>(start - 1) && text.compare(at, sought.size(), sought) == 0);
    }
}

void check_split(const Text& text, const Text& delimiter)
{
    const TextArray pieces = split_text(text, delimiter);
    if (text.empty() || delimiter.empty())
        return;
    Text joined;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        joined += (i ? delimiter : Text()) + pieces[i];
    // Only an empty trailing piece is dropped.
    FUZZ_EXPECT(joined == text || joined + delimiter == text);
}

void check_cutting(const Text& text, const Text& start_marker, const Text& end_marker)
{
    FUZZ_EXPECT(is_part_of(text_between(text, start_marker, end_marker), text));
    for (const Text& item : collect_between(text, start_marker, end_marker))
        FUZZ_EXPECT(is_part_of(item, text));
    for (std::int32_t mode : {path_base_name, path_extension, path_file_name})
        FUZZ_EXPECT(is_part_of(path_part(text, mode), text));
}

void check_names(const Text& name)
{
    const Text sanitized = sanitize_file_name(name);
    FUZZ_EXPECT(sanitized.size() == name.size());
    for (std::size_t i = 0; i < name.size(); ++i)
        FUZZ_EXPECT(sanitized[i] == name[i] || sanitized[i] == ' ');
    for (const char* refused : {"\\", "/", ":", "*", "?", "\"", "<", ">", "|"})
        FUZZ_EXPECT(find_text(sanitized, refused) == -1);
    const Text type = guess_picture_type(name);
    FUZZ_EXPECT(type == "jpg" || type == "bmp" || type == "png" || type == "gif" || type == "jpeg");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::int32_t start = static_cast<std::int32_t>(input.byte()) - 2;
    const Text first = input.piece();
    const Text second = input.piece();
    const Text text = input.rest();

    check_find(text, first, start);
    check_find(text, first, static_cast<std::int32_t>(text.size()) + 1 - start);
    check_split(text, first);
    check_cutting(text, first, second);
    check_names(first + second);

    FUZZ_EXPECT(text.ends_with(right_text(text, start)));
    return 0;
}
