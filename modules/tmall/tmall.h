// The Tmall module: the item page's main, option and detail-page pictures.
#pragma once
#include <cstdint>

#include "module_support.h"
#include "text_types.h"

// Where the module finds the platform: the item-page host, with an optional ":port".
struct TmallEndpoints {
    Text item_host;
};

// Saves the pictures of one product that the three flags ask for into the product folder, which
// becomes the time-stamped name when the folder exists already.
void download_tmall_pictures(const Text& product_id, Text& product_folder, const TmallEndpoints& endpoints,
                             std::int32_t want_main, std::int32_t want_options, std::int32_t want_detail);

// What a run does with an item page that arrived: the product folder (replaced by the name actually
// used), the pictures the three flags ask for, the end of the run and the message about colours
// without a picture.
void save_tmall_page_pictures(const Text& page, Text& product_folder, std::int32_t want_main,
                              std::int32_t want_options, std::int32_t want_detail);

// One picture per colour option of the page, named after the option, added to the option pictures.
// False when the page has no colour options (colours_without_picture becomes -1; the run makes no
// option folder then), else colours_without_picture counts the colours whose picture was not found.
bool add_tmall_option_pictures(const Text& page, KindPictures& pictures, std::int32_t& colours_without_picture);
// At most one message box about the colours without a picture.
void report_tmall_option_pictures(std::int32_t colours_without_picture);
