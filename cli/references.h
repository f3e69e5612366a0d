// The references of a run: links and product IDs from the command line and from lists, and the
// platform each one is for.
#pragma once
#include <string>
#include <vector>

#include "platforms.h"
#include "text_types.h"

struct Reference {
    Text text;          // GBK, as the line or argument gave it, blanks around it dropped
    std::string where;  // UTF-8, for messages: "list.txt:3" or "argument 2"
};

// The references of a list file's bytes: UTF-8 with or without its byte order mark, UTF-16 with
// its mark (a spreadsheet's "Unicode text"), otherwise GBK. One a line; blank lines and lines
// starting with "#" are skipped; of a line's columns (tab or comma separated, a CSV field in
// double quotes) the first is the reference. `name` is the list's name for `where`.
std::vector<Reference> references_of_list(const std::string& bytes, const std::string& name);

// The platform a link is for, by its host: one of the platforms' own domains, or the build's item
// host of exactly one platform. Null with the reason (GBK) when there is none.
const Platform* platform_of_link(const Text& link, Text& reason);
// The platform of a name as -p gives it ("tmall", "taobao", "jd", or 天猫, 淘宝, 京东); null when none.
const Platform* platform_named(const Text& name);
// The platform's name as a person reads it (GBK): 天猫, 淘宝, 京东.
Text platform_title(const Platform& platform);
