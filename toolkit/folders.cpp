#include "folders.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "clock.h"
#include "path_names.h"
#include "user.h"

Text time_stamp_text()
{
    return time_stamp_text(local_now());
}

Text time_stamp_text(const LocalTime& time)
{
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d-%02d-%02d-%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return buffer;
}

namespace {

// The time-stamped names a run tries for a product folder whose name is taken, a second apart.
constexpr int stamps_tried = 5;
// How often, and how many times at most, the clock is read while the next second is waited for.
constexpr std::uint32_t stamp_poll_ms = 50;
constexpr int stamp_polls = 40;

// The time stamp of a second later than the one given, events running while it comes.
Text next_time_stamp(const Text& earlier)
{
    Text stamp = time_stamp_text();
    for (int poll = 0; stamp == earlier && poll < stamp_polls; ++poll) {
        wait_for_events(stamp_poll_ms);
        stamp = time_stamp_text();
    }
    return stamp;
}

}  // namespace

Text prepare_product_folder(const Text& folder, FileResult* created, HeldFolder* held)
{
    // Made from the held parent, so that "made" means made by this run: one that exists already,
    // whoever made it, is never taken.
    std::size_t name_start = 0;
    for (std::size_t i = 0; i < folder.size(); i = next_path_character(folder, i)) {
        if (folder[i] == '\\' || folder[i] == '/')
            name_start = i + 1;
    }
    const Text parent_path = folder.substr(0, name_start);
    const Text name = folder.substr(name_start);
    HeldFolder parent;
    FileResult result = parent.open(parent_path);
    Text used = folder;
    Text used_name = name;
    if (result)
        result = parent.make_folder(used_name);
    Text stamp;
    for (int tried = 0; result.failure == FileFailure::already_exists && tried < stamps_tried; ++tried) {
        stamp = next_time_stamp(stamp);
        used = folder + "-" + stamp;
        used_name = name + "-" + stamp;
        result = parent.make_folder(used_name);
    }
    if (result && held)
        result = parent.open_folder(used_name, *held);
    if (created)
        *created = result;
    return used;
}

FileResult make_kind_folder(const HeldFolder& product_folder, const Text& kind_folder_suffix)
{
    const Text name = kind_folder_suffix.substr(std::min(kind_folder_suffix.find_first_not_of('\\'), kind_folder_suffix.size()));
    const FileResult made = product_folder.make_folder(name);
    if (made.failure != FileFailure::already_exists)
        return made;
    HeldFolder existing;
    return product_folder.open_folder(name, existing);
}

Text picture_file_path(const Text& product_folder, const Text& file_prefix, const Text& stem, const Text& extension)
{
    return product_folder + file_prefix + stem + "." + extension;
}
