#include "folders.h"

#include <cstdio>

#include "clock.h"
#include "files.h"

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
