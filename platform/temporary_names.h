// What TemporaryFile and remove_abandoned_temporaries share on every operating system: the names of
// temporary files and the names below a held folder.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_types.h"

// A new temporary name of this process: "~vorlix-" + its process number + "-" + 16 hexadecimal
// digits of a random part + ".part". Another process never makes the same; the file is still
// created exclusively, under another name when one is taken.
std::string new_temporary_name(unsigned long process_id);
// True for a name of that pattern and no other, whichever process made it.
bool is_temporary_name(std::string_view name);

// The native form (UTF-8) of one name below a folder; nullopt when it is not a valid name or does
// not stay inside its folder (it holds a separator, or is "." or "..").
std::optional<std::string> native_name(const Text& name);
// The names of a path below a folder ("主图\\1.jpg"), in order; nullopt when it holds none, starts
// with a separator, or one of them would not stay inside its folder.
std::optional<std::vector<Text>> names_below(const Text& relative_path);
// The system path of a name inside a folder: the folder's path, a separator unless it ends in one
// (or is empty: the current directory), and the name.
Text path_inside(const Text& folder, const Text& name);
