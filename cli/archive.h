// The record of the products saved whole: a file in the output folder with a line for each product
// whose run completed without losing a picture, added only once the product's files lie on the
// disk. A product folder without such a line (a run that was interrupted, crashed or lost pictures)
// never passes for a product saved whole.
#pragma once
#include <string_view>
#include <unordered_map>

#include "cli_files.h"
#include "platforms.h"
#include "text_types.h"

// The record's name in the output folder.
inline constexpr const char* archive_name = "vorlix-saved.txt";

// A product saved whole: its folder's name in the output folder and the kinds of pictures asked for.
struct SavedProduct {
    Text folder_name;
    bool kinds[3] = {};
};

class Archive {
public:
    explicit Archive(const Text& save_path) : save_path_(save_path) {}

    // Reads the record of earlier runs (a later line of a product counts, not an earlier one); a
    // line that is not whole and right, such as one cut short by a crash, counts for nothing.
    void load();
    // The product's line; null when it has none. Products recorded by this run count.
    const SavedProduct* find(const Platform& platform, const Text& product_id) const;
    // Records the product saved whole in `folder` (its full path, in the output folder) with the
    // kinds asked for. Its files must lie on the disk already (flush_to_disk): the line must never
    // reach the disk before them.
    FileResult add(const Platform& platform, const Text& product_id, const Text& folder, const bool kinds[3]);

private:
    Text save_path_;
    std::unordered_map<Text, SavedProduct> products_;  // by platform name and product ID
    AppendFile file_;
    FileResult opened_;
};
