// The three platforms as every front end runs them: each one's module export, how a reference is
// read for it, the product folder it is given, and the hosts its links come from.
#pragma once
#include "binding.h"
#include "text_types.h"

struct Platform {
    const char* name;           // as a command line names it: "tmall", "taobao", "jd"
    const char* folder_prefix;  // GBK, the product folder's name before the product ID
    const char* parse_mode;     // how a link gives the product ID (parse_product_reference)
    const char* item_host;      // the build's item-page host, with its port when it has one
    const char* domains[2];     // the platform's own domains, which its links' hosts end in
    ExportBinding& download;    // the module's download export
};

// Tmall, Taobao, JD: the order of the window's radio buttons.
extern const Platform platforms[3];

// The product ID in a reference for a platform of this parse mode, as the window reads it: a bare
// ID as it is, otherwise what the link gives; failure_text when none.
Text product_id_for(const Text& reference, const Text& parse_mode);
// The folder a product's pictures are saved in, below the save path (which ends in "\").
Text product_folder(const Text& save_path, const Platform& platform, const Text& product_id);
// A folder as a save path: with its trailing "\" (empty stays empty).
Text save_path_of(const Text& folder);
