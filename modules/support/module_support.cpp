#include "module_support.h"

#include "binding.h"
#include "export_abi.h"
#include "fetch.h"
#include "files.h"
#include "folders.h"
#include "message.h"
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

void save_picture_in_kind_folder(const Text& address, const Text& product_folder, const Text& file_prefix,
                                 const Text& stem, const Text& extension)
{
    if (!stays_in_kind_folder(stem, extension))
        return;
    save_picture(address, picture_file_path(product_folder, file_prefix, stem, extension));
}

void save_arrived_picture_in_kind_folder(const Text& address, const Text& product_folder, const Text& file_prefix,
                                         const Text& stem, const Text& extension)
{
    if (!stays_in_kind_folder(stem, extension))
        return;
    const Bytes picture = fetch_file_until_arrived(address);
    if (!picture.empty())
        write_file(picture_file_path(product_folder, file_prefix, stem, extension), picture);
}
