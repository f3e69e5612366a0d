#include "folders.h"

#include <cstdio>

#include "clock.h"
#include "files.h"

Text time_stamp_text()
{
    const LocalTime now = local_now();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d-%02d-%02d-%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    return buffer;
}

Text prepare_product_folder(const Text& folder)
{
    Text used = path_exists(folder) ? folder + "-" + time_stamp_text() : folder;
    create_folder(used);
    return used;
}

void make_kind_folder(const Text& product_folder, const Text& kind_folder_suffix)
{
    create_folder(product_folder + kind_folder_suffix);
}

Text picture_file_path(const Text& product_folder, const Text& file_prefix, const Text& stem, const Text& extension)
{
    return product_folder + file_prefix + stem + "." + extension;
}
