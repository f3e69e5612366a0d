// The JD module: main, option and detail-page pictures of one JD product (SKU).
#pragma once
#include <cstdint>

#include "text_types.h"

// Where the module finds JD: hosts with an optional ":port". The export passes the build's values.
struct JdEndpoints {
    Text item_host;
    Text image_host;
};

// One whole download: the item page, its validity test, the product folder (replaced by the name
// actually used) and the wanted kinds of pictures, with the status texts of the run.
void download_jd_pictures(Text& product_id, Text& product_folder, const JdEndpoints& endpoints,
                          std::int32_t want_main, std::int32_t want_options, std::int32_t want_detail);

// One picture per product option, named after the option as the page writes it; the page's single
// picture as 1.<extension> when it shows no option list.
void save_jd_option_pictures(const Text& page, const Text& product_folder, const JdEndpoints& endpoints);

// "http://" + image host + "/imgzone/" + path: where the image host keeps a picture.
Text jd_image_address(const JdEndpoints& endpoints, const Text& path);
