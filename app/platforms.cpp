/*
 * Holds the platform table and turns a typed reference into a product ID, then joins save path,
 * prefix and ID into the folder its module receives.
 */
#include "platforms.h"

#include "build_settings.h"
#include "export_abi.h"
#include "reference.h"
#include "text.h"

namespace {

ExportBinding tmall_download{"\\DLL\\QK_TMALL.dll", VORLIX_NAME_TMALL};
ExportBinding taobao_download{"\\DLL\\QK_TAOBAO.dll", VORLIX_NAME_TAOBAO};
ExportBinding jingdong_download{"\\DLL\\QK_JINGDONG.dll", VORLIX_NAME_JINGDONG};

}  // namespace

const Platform platforms[3] = {
    {"tmall", "天猫_", "AL", VORLIX_TMALL_ITEM_HOST, {"tmall.com", "tmall.hk"}, tmall_download},
    {"taobao", "淘宝_", "AL", VORLIX_TAOBAO_ITEM_HOST, {"taobao.com", "taobao.hk"}, taobao_download},
    {"jd", "京东_", "JD", VORLIX_JD_ITEM_HOST, {"jd.com", "jd.hk"}, jingdong_download},
};

Text product_id_for(const Text& reference, const Text& parse_mode)
{
    // Tested first: a plain number such as 123456 has no "?" or item marker, so the link parser
    // would return failure_text.
    if (is_bare_product_id(reference))
        return reference;
    return parse_product_reference(reference, parse_mode);
}

Text product_folder(const Text& save_path, const Platform& platform, const Text& product_id)
{
    // No separator is added here: "D:\pics" would give "D:\pics天猫_123".
    return save_path + platform.folder_prefix + product_id;
}

Text save_path_of(const Text& folder)
{
    // An empty folder gets no "\", since that alone would pass the empty-path check in
    // handle_download_click.
    if (!folder.empty() && find_text_last(folder, "\\") != text_length(folder))
        return folder + "\\";
    return folder;
}
