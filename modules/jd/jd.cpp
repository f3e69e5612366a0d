// QK_JINGDONG: saves the main, option and detail-page pictures of one JD product.
#include "jd.h"

#include <optional>

#include "build_settings.h"
#include "cutting.h"
#include "export_abi.h"
#include "fetch.h"
#include "folders.h"
#include "module_support.h"
#include "text.h"
#include "user.h"

namespace {

// Only a JD item page names its description this way.
constexpr const char* item_page_marker = "desc: '";
// The description carries its markup with escaped quotes.
constexpr const char* lazy_picture_marker = "data-lazyload=\\\"";

// Main pictures: the quoted paths of the page script's image list, numbered in list order.
void save_jd_main_pictures(const Text& page, const Text& product_folder, const JdEndpoints& endpoints)
{
    open_kind_folder(product_folder, main_kind_folder);
    if (find_text(page, "imageList: ") == -1)
        return;
    const TextArray items = split_text(text_between(page, "imageList: ", "]"), ",");
    KindPictures pictures(product_folder, main_file_prefix);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Text path = text_between(items[i], "\"", "\"");
        pictures.save_arrived(jd_image_address(endpoints, path), number_to_text(static_cast<std::int32_t>(i + 1)),
                              path_part(path, path_extension));
    }
    pictures.finish();
}

// Detail-page pictures: the description's lazily loaded pictures, numbered by their place. Each
// address is cut at its second "//" and fetched over http; an item without "//" has no address
// and saves nothing. A description that never arrives leaves the folder empty.
void save_jd_detail_pictures(PageAhead& asked, const Text& product_folder)
{
    open_kind_folder(product_folder, detail_kind_folder);
    const Text description = asked.take();
    pump_events();
    if (description.empty())
        count_description_missing();
    if (find_text(description, lazy_picture_marker) == -1)
        return;
    const TextArray items = collect_between(description, lazy_picture_marker, "\\");
    KindPictures pictures(product_folder, detail_file_prefix);
    for (std::size_t i = 0; i < items.size(); ++i) {
        Text address;
        if (find_text(items[i], "//") != -1)
            address = "http://" + text_between(items[i], "//", "");
        pictures.save_arrived(address, number_to_text(static_cast<std::int32_t>(i + 1)),
                              path_part(address, path_extension));
    }
    pictures.finish();
}

}  // namespace

Text jd_image_address(const JdEndpoints& endpoints, const Text& path)
{
    return "http://" + endpoints.image_host + "/imgzone/" + path;
}

void download_jd_pictures(Text& product_id, Text& product_folder, const JdEndpoints& endpoints,
                          std::int32_t want_main, std::int32_t want_options, std::int32_t want_detail)
{
    begin_run("正在下载京东图片，请稍后……");
    // The ID goes into the address unchanged.
    const Text page = fetch_item_page("http://" + endpoints.item_host + "/" + product_id + ".html",
                                      {}, item_page_marker, "输入的商品ID有误，或不是京东的SKU ID");
    if (page.empty())
        return;

    if (!start_product_folder(product_folder))
        return;
    // The description is asked for at once, so that it arrives while the other pictures download.
    std::optional<PageAhead> description;
    if (want_detail != 0)
        description.emplace("http:" + text_between(page, item_page_marker, "'"));
    if (want_main != 0)
        save_jd_main_pictures(page, product_folder, endpoints);
    if (want_options != 0)
        save_jd_option_pictures(page, product_folder, endpoints);
    if (want_detail != 0)
        save_jd_detail_pictures(*description, product_folder);
    finish_run();
}

// 京东图片下载: works on copies of the caller's texts (null counts as empty).
VORLIX_EXPORT(VORLIX_NAME_JINGDONG, "京东图片下载", std::int32_t, jd_download_export, const char* product_id,
              const char* product_folder, std::int32_t want_main, std::int32_t want_options, std::int32_t want_detail)
{
    Text id = product_id ? product_id : "";
    Text folder = product_folder ? product_folder : "";
    download_jd_pictures(id, folder, JdEndpoints{VORLIX_JD_ITEM_HOST, VORLIX_JD_IMAGE_HOST}, want_main, want_options,
                         want_detail);
    return 0;
}
