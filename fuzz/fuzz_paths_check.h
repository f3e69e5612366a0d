// The property every written path must have: read the way the file system reads it, it lies in its
// folder, as one name of its own.
#pragma once
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "paths.h"

// The native form of folder + "\" + name (a path the system would create or write) is either
// refused, or the native folder, "/" and one name that is neither "." nor "..".
inline void check_lies_in_folder(const Text& folder, const Text& path)
{
    const std::optional<std::string> native_folder = to_native_path(folder);
    const std::optional<std::string> native = to_native_path(path);
    FUZZ_EXPECT(native_folder.has_value());
    if (!native)
        return;
    FUZZ_EXPECT(native->starts_with(*native_folder + "/"));
    const std::string name = native->substr(native_folder->size() + 1);
    FUZZ_EXPECT(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos);
}
