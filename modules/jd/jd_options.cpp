#include "cutting.h"
#include "folders.h"
#include "jd.h"
#include "module_support.h"
#include "text.h"

void save_jd_option_pictures(const Text& page, const Text& product_folder, const JdEndpoints& endpoints)
{
    open_kind_folder(product_folder, option_kind_folder);
    const Text block = text_between(page, "choose-attrs", "div class=\"dt\">送装服务</div>");
    if (find_text(block, "choose-attr-1") == -1) {
        // No option list: the page's single picture stands for the product.
        const Text path = text_between(page, "src: '", "'");
        KindPictures picture(product_folder, option_file_prefix);
        picture.save_arrived(jd_image_address(endpoints, path), "1", path_part(path, path_extension));
        picture.finish();
        return;
    }
    if (find_text(block, "<img") == -1)
        return;
    // A tag's picture lies behind its "_jfs" (its thumbnail suffix from "!" on dropped); its alt
    // text names the file unchanged.
    const TextArray tags = collect_between(block, "<img", ">");
    KindPictures pictures(product_folder, option_file_prefix);
    for (const Text& tag : tags) {
        Text path = text_between(tag, "_jfs", "\"");
        if (find_text(path, "!") != -1)
            path = text_between(tag, "_jfs", "!");
        pictures.save_arrived(jd_image_address(endpoints, "jfs" + path), text_between(tag, "alt=\"", "\""),
                              path_part(path, path_extension));
    }
    pictures.finish();
}
