#include "tmall.h"

#include "cutting.h"
#include "folders.h"
#include "module_support.h"
#include "text.h"
#include "user.h"

namespace {

// Colour options are list items whose data value starts with the colour property's number.
constexpr const char* colour_option_marker = "<li data-value=\"1627207";
constexpr const char* swatch_marker = "style=\"background:url(";
// The table of colour pictures in the page script; it ends inside the key of its first entry.
constexpr const char* picture_table_marker = "\"propertyPics\":{\";";

// Saves the option's picture; false when none can be found for it (which counts against the page).
bool save_option_picture(const Text& option, std::int32_t place, const Text& table, const Text& product_folder)
{
    const Text name = find_text(option, "<span>") == -1 ? number_to_text(place)
                                                        : text_between(option, "<span>", "</span>");
    if (find_text(option, swatch_marker) != -1) {
        // An inline swatch without its size suffix is no picture of the colour; it is not counted.
        Text address = text_between(option, swatch_marker, ")");
        if (find_text(address, "_40x") != -1) {
            address = text_between(address, "//", "_40x");
            save_picture_in_kind_folder("https://" + address, product_folder, option_file_prefix,
                                        sanitize_file_name(name), path_part(address, path_extension));
        }
        return true;
    }
    const Text value_number = text_between(option, ":", "\"");
    const Text key = "1627207:" + value_number + ";\":[\"";
    if (find_text(table, key) == -1)
        return false;
    const Text address = text_between(table, key, "\"");
    save_picture_in_kind_folder("https:" + address, product_folder, option_file_prefix, sanitize_file_name(name),
                                path_part(address, path_extension));
    return true;
}

}  // namespace

void save_tmall_option_pictures(const Text& page, const Text& product_folder, std::int32_t& colours_without_picture)
{
    if (find_text(page, colour_option_marker) == -1) {
        colours_without_picture = -1;
        return;
    }
    open_kind_folder(product_folder, option_kind_folder);
    const TextArray options = collect_between(page, colour_option_marker, "</li>\r");
    // Empty when the page has no table: no key is found in it then.
    const Text table = text_between(page, picture_table_marker, "}");
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (!save_option_picture(options[i], static_cast<std::int32_t>(i + 1), table, product_folder))
            ++colours_without_picture;
        pump_events();
    }
}

// The same report as Taobao's.
void report_tmall_option_pictures(std::int32_t colours_without_picture)
{
    report_colours_without_picture(colours_without_picture);
}
