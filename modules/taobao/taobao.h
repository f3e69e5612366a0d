// The Taobao module: the item page's main, option and detail-page pictures.
#pragma once
#include <cstdint>

#include "text_types.h"

// What a run does with an item page that arrived: the product folder (replaced by the name actually
// used), the pictures the three flags ask for (the description fetched over https from the
// description host, with an optional ":port"), the end of the run and the messages about colours
// without a picture.
void save_taobao_page_pictures(const Text& page, Text& product_folder, const Text& desc_host, std::int32_t want_main,
                               std::int32_t want_options, std::int32_t want_detail);
