#include "tmall.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cutting.h"
#include "folders.h"
#include "module_support.h"
#include "text.h"

namespace {

// Colour options are list items whose data value starts with the colour property's number.
constexpr const char* colour_option_marker = "<li data-value=\"1627207";
constexpr const char* swatch_marker = "style=\"background:url(";
// The table of colour pictures in the page script; it ends inside the key of its first entry.
constexpr const char* picture_table_marker = "\"propertyPics\":{\";";

constexpr const char* key_start = "1627207:";
constexpr const char* key_end = ";\":[\"";

Text key_of(std::string_view value_number)
{
    return key_start + Text(value_number) + key_end;
}

// The table's pictures by value number, read in one pass over the table: for each key that occurs
// in it, what text_between (table, key, "\"") gives, without searching the table per option.
//
// A value number is cut from its option up to a quote that starts a character, so it never holds
// ';' followed by '"' (that quote would start a character), nor a ':' that starts a character. So
// where a key starts in the table, its value number runs to the first ';' '"' behind "1627207:",
// and a value number that holds the next key's "1627207:" can never be asked for.
class PictureTable {
public:
    explicit PictureTable(const Text& table) : table_(table)
    {
        const std::size_t size = table.size();
        const std::size_t start_length = std::string_view(key_start).size();
        std::vector<std::size_t> starts;
        TextSearch keys(table, key_start);
        for (std::size_t at = keys.next(0, size); at != TextSearch::none; at = keys.next(at + 1, size))
            starts.push_back(at);
        std::size_t number_end = 0;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const std::size_t number_start = starts[i] + start_length;
            if (number_end < number_start)
                number_end = std::min(table.find(";\"", number_start), size);
            if (table.compare(number_end, std::string_view(key_end).size(), key_end) != 0 ||
                (i + 1 < starts.size() && starts[i + 1] + start_length <= number_end))
                continue;
            const std::string_view number(table.data() + number_start, number_end - number_start);
            if (!pictures_.contains(number))
                pictures_.emplace(number, piece_behind(starts[i], key_of(number)));
        }
    }

    // Empty when the key of the value number occurs nowhere in the table.
    std::optional<Text> picture_of(const Text& value_number) const
    {
        const auto found = pictures_.find(value_number);
        return found == pictures_.end() ? std::nullopt : std::optional<Text>(found->second);
    }

private:
    // text_between (table, key, "\"") for the key's first occurrence at `at`: up to the first quote
    // behind it, or to the key's next occurrence when that comes first.
    Text piece_behind(std::size_t at, const Text& key) const
    {
        const std::size_t start = at + key.size();
        const std::size_t quote = TextSearch(table_, "\"", start).next(start, table_.size());
        if (quote == TextSearch::none)  // every occurrence of the key holds a quote: none follows
            return table_.substr(start);
        const std::size_t end = std::min(table_.size(), quote + key.size());
        const std::size_t next_key = TextSearch(table_, key, start).next(start, end);
        return table_.substr(start, std::min(quote, next_key) - start);
    }

    const Text& table_;
    std::unordered_map<std::string_view, Text> pictures_;
};

// Saves the option's picture; false when none can be found for it (which counts against the page).
bool save_option_picture(const Text& option, std::int32_t place, const PictureTable& table, KindPictures& pictures)
{
    const Text name = find_text(option, "<span>") == -1 ? number_to_text(place)
                                                        : text_between(option, "<span>", "</span>");
    if (find_text(option, swatch_marker) != -1) {
        // An inline swatch without its size suffix is no picture of the colour; it is not counted.
        Text address = text_between(option, swatch_marker, ")");
        if (find_text(address, "_40x") != -1) {
            address = text_between(address, "//", "_40x");
            pictures.save("https://" + address, sanitize_file_name(name), path_part(address, path_extension));
        }
        return true;
    }
    const std::optional<Text> address = table.picture_of(text_between(option, ":", "\""));
    if (!address)
        return false;
    pictures.save("https:" + *address, sanitize_file_name(name), path_part(*address, path_extension));
    return true;
}

}  // namespace

bool add_tmall_option_pictures(const Text& page, KindPictures& pictures, std::int32_t& colours_without_picture)
{
    if (find_text(page, colour_option_marker) == -1) {
        colours_without_picture = -1;
        return false;
    }
    const TextArray options = collect_between(page, colour_option_marker, "</li>\r");
    // Empty when the page has no table: no key is found in it then.
    const Text table_text = text_between(page, picture_table_marker, "}");
    const PictureTable table(table_text);
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (!save_option_picture(options[i], static_cast<std::int32_t>(i + 1), table, pictures))
            ++colours_without_picture;
    }
    return true;
}

// The same report as Taobao's.
void report_tmall_option_pictures(std::int32_t colours_without_picture)
{
    report_colours_without_picture(colours_without_picture);
}
