// QK_TAOBAO: saves the main, option and detail-page pictures of one Taobao product.
#include "taobao.h"

#include <cstdint>
#include <memory>

#include "build_settings.h"
#include "cutting.h"
#include "export_abi.h"
#include "fetch.h"
#include "folders.h"
#include "module_support.h"
#include "text.h"
#include "user.h"

namespace {

// Where the module finds Taobao: hosts with an optional ":port". The export passes the build's.
struct TaobaoEndpoints {
    Text item_host;
    Text desc_host;
};

// Only a Taobao item page carries the script's image list.
constexpr const char* item_page_marker = "auctionImages";
constexpr const char* colour_list_marker = "<ul data-property=\"颜色";
constexpr const char* colour_picture_marker = "style=\"background:url(//";

// The image list's addresses, written without their scheme, numbered in list order.
void add_main_pictures(const Text& page, KindPictures& pictures)
{
    const TextArray items = collect_between(text_between(page, item_page_marker, "]"), "\"//", "\"");
    for (std::size_t i = 0; i < items.size(); ++i)
        pictures.save("https://" + items[i], number_to_text(static_cast<std::int32_t>(i + 1)),
                      path_part(items[i], path_extension));
}

// One picture per colour, named after its label: the colour's swatch address without its
// thumbnail suffix. Gives the number of colours without a picture, or -1 without a colour list.
std::int32_t add_option_pictures(const Text& page, KindPictures& pictures)
{
    if (find_text(page, colour_list_marker) == -1)
        return -1;
    std::int32_t colours_without_picture = 0;
    const TextArray entries = collect_between(text_between(page, colour_list_marker, "</ul>"), "<li", "</li>");
    for (const Text& entry : entries) {
        if (find_text(entry, colour_picture_marker) == -1) {
            ++colours_without_picture;
        } else {
            const Text address = text_between(entry, colour_picture_marker, "_30x30");
            pictures.save("https://" + address, sanitize_file_name(text_between(entry, "<span>", "</span>")),
                          path_part(address, path_extension));
        }
    }
    return colours_without_picture;
}

// The description that the page names on the description host, asked for at once so that it
// arrives while other pictures download; none when the page names none.
std::unique_ptr<PageAhead> ask_for_description(const Text& page, const Text& desc_host)
{
    const Text description_marker = "//" + desc_host;
    if (find_text(page, description_marker) == -1)
        return nullptr;
    return std::make_unique<PageAhead>("https://" + desc_host + text_between(page, description_marker, "'"));
}

// The pictures of the description, numbered by the place of their image tag; a tag without a
// source keeps its number unused. A description that never arrives leaves the folder empty, like a
// page that names none.
void save_detail_pictures(std::unique_ptr<PageAhead> asked, const Text& product_folder)
{
    open_kind_folder(product_folder, detail_kind_folder);
    if (!asked)
        return;
    const Text description = asked->take();
    pump_events();
    if (description.empty())
        count_description_missing();
    const TextArray items = collect_between(description, "<img", ">");
    KindPictures pictures(product_folder, detail_file_prefix);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (find_text(items[i], "src=") != -1) {
            // The source is fetched exactly as the tag writes it.
            const Text source = text_between(items[i], "src=\"", "\"");
            pictures.save(source, number_to_text(static_cast<std::int32_t>(i + 1)),
                          guess_picture_type(path_part(source, path_extension)));
        }
    }
    pictures.finish();
}

void download_taobao_pictures(Text& product_id, Text& product_folder, const TaobaoEndpoints& endpoints,
                              std::int32_t want_main, std::int32_t want_options, std::int32_t want_detail)
{
    begin_run("正在下载，请稍后……");
    // The ID goes into the address unchanged.
    const Text page = fetch_item_page("https://" + endpoints.item_host + "/item.htm?id=" + product_id,
                                      {}, item_page_marker, "输入的商品ID有误，或不是淘宝的商品ID");
    if (!page.empty())
        save_taobao_page_pictures(page, product_folder, endpoints.desc_host, want_main, want_options, want_detail);
}

}  // namespace

void save_taobao_page_pictures(const Text& page, Text& product_folder, const Text& desc_host, std::int32_t want_main,
                               std::int32_t want_options, std::int32_t want_detail)
{
    std::int32_t colours_without_picture = 0;
    if (!start_product_folder(product_folder))
        return;
    std::unique_ptr<PageAhead> description = want_detail != 0 ? ask_for_description(page, desc_host) : nullptr;
    // The option pictures are asked for beside the main ones; each kind's folder, files, account and
    // status still come in its turn.
    KindPictures main(product_folder, main_file_prefix);
    KindPictures options(product_folder, option_file_prefix);
    if (want_main != 0) {
        open_kind_folder(product_folder, main_kind_folder);
        add_main_pictures(page, main);
    }
    if (want_options != 0) {
        colours_without_picture = add_option_pictures(page, options);
        options.start_ahead();
    }
    main.finish();
    if (want_options != 0) {
        open_kind_folder(product_folder, option_kind_folder);
        options.finish();
    }
    if (want_detail != 0)
        save_detail_pictures(std::move(description), product_folder);

    finish_run();
    report_colours_without_picture(colours_without_picture);
}

// 淘宝图片下载: works on copies of the caller's texts (null counts as empty).
VORLIX_EXPORT(VORLIX_NAME_TAOBAO, "淘宝图片下载", std::int32_t, taobao_download_export, const char* product_id,
              const char* product_folder, std::int32_t want_main, std::int32_t want_options, std::int32_t want_detail)
{
    Text id = product_id ? product_id : "";
    Text folder = product_folder ? product_folder : "";
    download_taobao_pictures(id, folder, TaobaoEndpoints{VORLIX_TAOBAO_ITEM_HOST, VORLIX_TAOBAO_DESC_HOST}, want_main,
                             want_options, want_detail);
    return 0;
}
