#include "folders.h"

#include <cstdio>

#include "clock.h"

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

FileResult create_or_keep_folder(const Text& path)
{
    const FileResult created = create_folder(path);
    return created.failure == FileFailure::already_exists ? FileResult{} : created;
}

}  // namespace

Text prepare_product_folder(const Text& folder, FileResult* created)
{
    Text used = path_exists(folder) ? folder + "-" + time_stamp_text() : folder;
    const FileResult result = create_or_keep_folder(used);
    if (created)
        *created = result;
    return used;
}

FileResult make_kind_folder(const Text& product_folder, const Text& kind_folder_suffix)
{
    return create_or_keep_folder(product_folder + kind_folder_suffix);
}

Text picture_file_path(const Text& product_folder, const Text& file_prefix, const Text& stem, const Text& extension)
{
    return product_folder + file_prefix + stem + "." + extension;
}
