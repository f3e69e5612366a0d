#include "module_support.h"

#include <algorithm>
#include <map>

#include "binding.h"
#include "export_abi.h"
#include "fetch.h"
#include "files.h"
#include "folders.h"
#include "message.h"
#include "paths.h"
#include "path_names.h"
#include "text.h"
#include "user.h"

namespace {

// The relay lies beside the module in the DLL folder; the module's own folder finds it there.
ExportBinding store_status_binding{"\\QK_RELAY.dll", VORLIX_NAME_STORE_STATUS};

bool stays_in_kind_folder(const Text& stem, const Text& extension)
{
    return stays_inside_folder(stem + "." + extension);
}

// What the current run could not write; each module library keeps its own.
struct UnsavedPictures {
    std::map<Text, FileResult> failed_kind_folders;  // by path
    std::int32_t count = 0;
    TextArray reasons;  // the distinct reasons' words in the order they first came
};
UnsavedPictures unsaved;

}  // namespace

void send_status(const Text& status)
{
    bound_entry<StoreStatusEntry>(store_status_binding)(status.c_str());
}

Text fetch_item_page(const Text& url, const Text& extra_headers, const Text& page_marker, const Text& wrong_id_message)
{
    Text page = fetch_page_until_arrived(url, extra_headers);
    pump_events();
    if (page.empty() || find_text(page, page_marker) == -1) {
        send_status("下载失败！");
        show_message(page.empty() ? Text("无法获取商品页面，请检查网络连接！") : wrong_id_message);
        return {};
    }
    return page;
}

void report_colours_without_picture(std::int32_t colours_without_picture)
{
    if (colours_without_picture == -1)
        show_message("选项图下载失败！\r\n可能原因：未找到选项图或没有选项图！");
    else if (colours_without_picture > 0)
        show_message("共有：" + number_to_text(colours_without_picture) + "个颜色没有选项图！");
}

bool start_product_folder(Text& product_folder)
{
    unsaved = {};
    FileResult created;
    product_folder = prepare_product_folder(product_folder, &created);
    if (created)
        return true;
    send_status("下载失败！");
    show_message("无法创建文件夹：" + displayed_path(product_folder) + "\r\n原因：" + file_failure_words(created));
    return false;
}

void open_kind_folder(const Text& product_folder, const Text& kind_folder_suffix)
{
    const FileResult made = make_kind_folder(product_folder, kind_folder_suffix);
    if (!made)
        unsaved.failed_kind_folders[product_folder + kind_folder_suffix] = made;
}

void count_picture_write(const Text& path, const FileResult& written)
{
    if (written || written.failure == FileFailure::invalid_name)
        return;
    const auto kind_folder = unsaved.failed_kind_folders.find(folder_of_file(path, false));
    const Text words =
        file_failure_words(kind_folder == unsaved.failed_kind_folders.end() ? written : kind_folder->second);
    ++unsaved.count;
    if (std::find(unsaved.reasons.begin(), unsaved.reasons.end(), words) == unsaved.reasons.end())
        unsaved.reasons.push_back(words);
}

void finish_run()
{
    send_status("已经下载完成！");
    if (unsaved.count == 0)
        return;
    Text reasons;
    for (const Text& words : unsaved.reasons)
        reasons += (reasons.empty() ? "" : "；") + words;
    show_message("共有：" + number_to_text(unsaved.count) + "张图片未能保存！\r\n原因：" + reasons);
}

KindPictures::KindPictures(const Text& product_folder, const char* file_prefix)
    : product_folder_(product_folder), file_prefix_(file_prefix)
{
}

void KindPictures::save(const Text& address, const Text& stem, const Text& extension)
{
    add(address, stem, extension, false);
}

void KindPictures::save_arrived(const Text& address, const Text& stem, const Text& extension)
{
    add(address, stem, extension, true);
}

void KindPictures::add(const Text& address, const Text& stem, const Text& extension, bool until_arrived)
{
    if (!stays_in_kind_folder(stem, extension))
        return;
    Text path = picture_file_path(product_folder_, file_prefix_, stem, extension);
    fetches_.add(address, path, until_arrived, [path, until_arrived](Bytes picture) {
        if (!until_arrived || !picture.empty())
            count_picture_write(path, write_file(path, picture));
    });
}

void KindPictures::finish()
{
    // "\主图\" names the kind 主图.
    const Text prefix = file_prefix_;
    const Text kind = prefix.substr(1, prefix.size() - 2);
    auto show = [&kind](std::size_t done, std::size_t all) {
        send_status("正在下载" + kind + "（" + number_to_text(static_cast<std::int32_t>(done)) + "/" +
                    number_to_text(static_cast<std::int32_t>(all)) + "）……");
    };
    if (fetches_.size() == 0)
        return;
    show(0, fetches_.size());
    fetches_.run(show);
}
