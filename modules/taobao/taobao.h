// The Taobao module: the item page's main, option and detail-page pictures.
#pragma once
#include <cstdint>

#include "text_types.h"

// The image list's pictures into the main kind folder, numbered in list order.
void save_taobao_main_pictures(const Text& page, const Text& product_folder);
// One picture per colour option into the option kind folder, named after the colour's label. Gives
// the number of colours without a picture, or -1 when the page has no colour list.
std::int32_t save_taobao_option_pictures(const Text& page, const Text& product_folder);
