// Splits a fuzzer's input into the pieces a target needs, so that one input drives several
// arguments and the fuzzer can grow each of them.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "text_types.h"

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // A number from the next byte (0 when the input is used up).
    std::uint8_t byte()
    {
        return size_ > 0 ? (--size_, *data_++) : 0;
    }
    // A short piece: a length byte, then that many bytes (fewer at the end).
    Text piece()
    {
        const std::size_t length = std::min<std::size_t>(byte(), size_);
        Text text(reinterpret_cast<const char*>(data_), length);
        data_ += length;
        size_ -= length;
        return text;
    }
    // All that is left.
    Text rest()
    {
        Text text(reinterpret_cast<const char*>(data_), size_);
        data_ += size_;
        size_ = 0;
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A property that must hold for every input: a failure stops the fuzzer with the input saved.
#define FUZZ_EXPECT(condition)                                                                   \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

// True when the piece occurs in the text: whatever a routine cuts out of a text is part of it.
inline bool is_part_of(const Text& piece, const Text& text)
{
    return text.find(piece) != Text::npos;
}
