#include "archive.h"

#include <algorithm>

#include "codepage.h"
#include "console.h"
#include "options.h"
#include "path_names.h"
#include "paths.h"
#include "reference.h"
#include "text.h"

namespace {

// A line: the platform's name, the product ID, the folder's name and the kinds asked for
// (main,options,detail), separated by tabs, in UTF-8.
const char* const first_line = "# 完整保存的商品：平台、商品ID、文件夹、图片种类；vorlix-cli --skip-saved 跳过这些商品。"
                               "\n# Products saved whole: platform, product ID, folder, kinds of pictures; "
                               "vorlix-cli --skip-saved skips them.\n";

Text key_of(const Platform& platform, const Text& product_id)
{
    return Text(platform.name) + "\t" + product_id;
}

// True when the folder's name is the product's folder, time-stamped or not.
bool names_product_folder(const Text& name, const Platform& platform, const Text& product_id)
{
    const Text folder = Text(platform.folder_prefix) + product_id;
    return stays_inside_folder(name) && (name == folder || name.starts_with(folder + "-"));
}

// The product of a line (UTF-8), when the line is whole and right.
bool read_line(std::string_view utf8_line, Text& key, SavedProduct& product)
{
    const Text line = utf8_to_gbk(utf8_line);
    // A tab is never a trail byte; a line without kinds ends in its tab, which the split drops.
    const TextArray fields = split_text(line, "\t");
    if (fields.size() != 4 && !(fields.size() == 3 && line.ends_with("\t")))
        return false;
    const Platform* platform = nullptr;
    for (const Platform& candidate : platforms)
        if (fields[0] == candidate.name)
            platform = &candidate;
    const Text& product_id = fields[1];
    product.folder_name = fields[2];
    if (!platform || !is_usable_product_id(product_id) ||
        !names_product_folder(product.folder_name, *platform, product_id))
        return false;
    for (const Text& kind : split_text(fields.size() == 4 ? fields[3] : Text(), ",")) {
        int index = 0;
        while (index < 3 && kind != kind_names[index])
            ++index;
        if (index == 3)
            return false;
        product.kinds[index] = true;
    }
    key = key_of(*platform, product_id);
    return true;
}

}  // namespace

void Archive::load()
{
    const std::optional<std::string> native = to_native_path(save_path_ + archive_name);
    NativeInput file;
    if (!native || !file.open(*native))
        return;
    std::string buffer(64 * 1024, '\0');
    std::string line;
    while (const std::size_t n = file.read(buffer.data(), buffer.size())) {
        std::string_view bytes(buffer.data(), n);
        for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(end + 1)) {
            line.append(bytes.substr(0, end));
            Text key;
            SavedProduct product;
            if (read_line(line, key, product))
                products_[key] = product;
            line.clear();
        }
        // What follows the last line break is a line not yet ended.
        line.append(bytes);
    }
}

const SavedProduct* Archive::find(const Platform& platform, const Text& product_id) const
{
    const auto found = products_.find(key_of(platform, product_id));
    return found == products_.end() ? nullptr : &found->second;
}

FileResult Archive::add(const Platform& platform, const Text& product_id, const Text& folder, const bool kinds[3])
{
    if (!file_.is_open() && opened_)
        opened_ = file_.open(save_path_ + archive_name, gbk_to_utf8(first_line));
    if (!opened_)
        return opened_;
    SavedProduct product;
    product.folder_name = folder.substr(std::min(save_path_.size(), folder.size()));
    if (!folder.starts_with(save_path_) || !names_product_folder(product.folder_name, platform, product_id))
        return {FileFailure::invalid_name, 0};
    Text kind_list;
    for (int kind = 0; kind < 3; ++kind) {
        product.kinds[kind] = kinds[kind];
        if (kinds[kind])
            kind_list.append(kind_list.empty() ? "" : ",").append(kind_names[kind]);
    }
    const Text line = Text(platform.name) + "\t" + gbk_to_utf8(product_id) + "\t" + gbk_to_utf8(product.folder_name) +
                      "\t" + kind_list + "\n";
    const FileResult written = file_.append(line);
    if (written)
        products_[key_of(platform, product_id)] = product;
    return written;
}
