// The product folder tree and the names of picture files.
#pragma once
#include "clock.h"
#include "files.h"
#include "text_types.h"

// Kind folder suffixes (below the product folder) and the file prefixes of their pictures.
inline constexpr const char* main_kind_folder = "\\主图";
inline constexpr const char* option_kind_folder = "\\选项图";
inline constexpr const char* detail_kind_folder = "\\详情页图片";
inline constexpr const char* main_file_prefix = "\\主图\\";
inline constexpr const char* option_file_prefix = "\\选项图\\";
inline constexpr const char* detail_file_prefix = "\\详情页图片\\";

// The local time as year-month-day-hour-minute-second, for example 2018-01-04-09-05-07.
Text time_stamp_text();
// The same for a given time: month to second with two digits, the year with its plain digits.
Text time_stamp_text(const LocalTime& time);
// The folder actually used, made by this call and so by no other run: the given one, or it + "-" +
// time stamp when that name is taken. When the time-stamped name is taken too (another run of the
// same product within the same second), the stamp of a later second is waited for, events running,
// up to five stamps in all. `created` (when given) tells whether it was made; `held` (when given)
// receives it held, opened from its parent and not through a link.
Text prepare_product_folder(const Text& folder, FileResult* created = nullptr, HeldFolder* held = nullptr);
// Creates the kind folder (a suffix such as "\\主图") in the held product folder; one that exists
// already is used as it is, unless it is a link (is_link) or no folder.
FileResult make_kind_folder(const HeldFolder& product_folder, const Text& kind_folder_suffix);
// product folder + file prefix + stem + "." + extension.
Text picture_file_path(const Text& product_folder, const Text& file_prefix, const Text& stem, const Text& extension);
