#include "tmall.h"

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

// Sent with every page fetch in place of the default User-Agent.
constexpr const char* user_agent_line =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:49.0) Gecko/20100101 Firefox/49.0";

constexpr const char* thumbnail_marker = "id=\"J_UlThumb\"";

// The thumbnail list of the latest call that saved main pictures; released when the library is
// unloaded.
Text thumbnail_block;

void add_main_pictures(const Text& page, KindPictures& pictures)
{
    thumbnail_block = text_between(page, thumbnail_marker, "</ul>\r");
    const TextArray items = collect_between(thumbnail_block, "src=\"", "\"");
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Only a thumbnail address ("_60x..." behind the picture's own) leads to a picture; the
        // others keep their place in the numbering.
        if (find_text(items[i], "_60x") != -1) {
            const Text stem = text_between("\"" + items[i], "\"", "_60x");
            pictures.save("https:" + stem, number_to_text(static_cast<std::int32_t>(i + 1)),
                          path_part(stem, path_extension));
        }
    }
}

void save_detail_pictures(PageAhead& asked, const Text& product_folder)
{
    open_kind_folder(product_folder, detail_kind_folder);
    const Text description = asked.take();
    pump_events();
    if (description.empty())
        count_description_missing();
    const TextArray items = collect_between(description, "src=\"", "\"");
    KindPictures pictures(product_folder, detail_file_prefix);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Text address = find_text(items[i], "http") == -1 ? "https:" + items[i] : items[i];
        pictures.save(address, number_to_text(static_cast<std::int32_t>(i + 1)),
                      guess_picture_type(path_part(address, path_extension)));
    }
    pictures.finish();
}

}  // namespace

void download_tmall_pictures(const Text& product_id, Text& product_folder, const TmallEndpoints& endpoints,
                             std::int32_t want_main, std::int32_t want_options, std::int32_t want_detail)
{
    begin_run("正在下载，请稍后……");
    const Text page = fetch_item_page("https://" + endpoints.item_host + "/item.htm?id=" + product_id,
                                      user_agent_line, thumbnail_marker, "输入的商品ID有误，或不是天猫的商品ID");
    if (!page.empty())
        save_tmall_page_pictures(page, product_folder, want_main, want_options, want_detail);
}

void save_tmall_page_pictures(const Text& page, Text& product_folder, std::int32_t want_main,
                              std::int32_t want_options, std::int32_t want_detail)
{
    std::int32_t colours_without_picture = 0;
    if (!start_product_folder(product_folder))
        return;
    // The description lies behind the page's descUrl, which is written without its scheme. It is
    // asked for at once, so that it arrives while the other pictures download.
    std::optional<PageAhead> description;
    if (want_detail != 0)
        description.emplace("http://" + text_between(page, "\"descUrl\":\"//", "\""), user_agent_line);
    // The option pictures are asked for beside the main ones; each kind's folder, files, account and
    // status still come in its turn.
    KindPictures main(product_folder, main_file_prefix);
    KindPictures options(product_folder, option_file_prefix);
    if (want_main != 0) {
        open_kind_folder(product_folder, main_kind_folder);
        add_main_pictures(page, main);
    }
    const bool option_list = want_options != 0 && add_tmall_option_pictures(page, options, colours_without_picture);
    options.start_ahead();
    main.finish();
    if (option_list) {
        open_kind_folder(product_folder, option_kind_folder);
        options.finish();
    }
    if (want_detail != 0)
        save_detail_pictures(*description, product_folder);

    finish_run();
    report_tmall_option_pictures(colours_without_picture);
}

// 天猫图片下载: works on copies of the caller's texts (null counts as empty).
VORLIX_EXPORT(VORLIX_NAME_TMALL, "天猫图片下载", std::int32_t, tmall_download_export, const char* product_id,
              const char* product_folder, std::int32_t want_main, std::int32_t want_options, std::int32_t want_detail)
{
    const Text id = product_id ? product_id : "";
    Text folder = product_folder ? product_folder : "";
    download_tmall_pictures(id, folder, TmallEndpoints{VORLIX_TMALL_ITEM_HOST}, want_main, want_options, want_detail);
    return 0;
}
