// The parts of HeldFolder and TemporaryFile that are the same on every operating system.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>

#include "files.h"
#include "path_elements.h"
#include "path_names.h"
#include "temporary_names.h"

namespace {

// new_temporary_name spells out both parts in its format string; a change here has to be made
// there too, or the program no longer recognizes its own files.
constexpr std::string_view temporary_prefix = "~vorlix-";
constexpr std::string_view temporary_suffix = ".part";

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

// True when the text's length lies within the bounds and `allowed` approves of each of its bytes.
template <typename Allowed>
bool made_of(std::string_view text, std::size_t shortest, std::size_t longest, Allowed allowed)
{
    if (text.size() < shortest || text.size() > longest)
        return false;
    for (char c : text) {
        if (!allowed(c))
            return false;
    }
    return true;
}

}  // namespace

// The source is left with `closed`, so the handle has one owner.
HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, closed))
{
}

// The handle held here so far passes to `other`, which owns it from then on; assigning a folder to
// itself changes nothing.
HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept
{
    std::swap(path_, other.path_);
    std::swap(handle_, other.handle_);
    return *this;
}

std::string new_temporary_name(unsigned long process_id)
{
    std::random_device random;
    // Two 32-bit draws fill the 64 bits; the first is widened before the shift so that its bits
    // are not lost.
    const std::uint64_t part = (std::uint64_t{random()} << 32) | random();
    // Room for the longest case: 8 bytes of prefix, up to 20 digits, a dash, 16 digits, 5 bytes of
    // suffix and the closing null make 51.
    char name[64];
    std::snprintf(name, sizeof name, "~vorlix-%lu-%016" PRIx64 ".part", process_id, part);
    return name;
}

bool is_temporary_name(std::string_view name)
{
    // The prefix ends in "-" and the suffix starts with ".", so they cannot overlap and both can
    // be cut off below.
    if (!name.starts_with(temporary_prefix) || !name.ends_with(temporary_suffix))
        return false;
    name.remove_prefix(temporary_prefix.size());
    name.remove_suffix(temporary_suffix.size());
    // "~vorlix-42-0123456789abcdef.part" leaves "42" before the dash and 16 digits after it.
    // Capital hexadecimal digits are refused, because the names are written with small ones.
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos)
        return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto hex_digit = [&digit](char c) { return digit(c) || (c >= 'a' && c <= 'f'); };
    return made_of(name.substr(0, dash), 1, 20, digit) && made_of(name.substr(dash + 1), 16, 16, hex_digit);
}

std::optional<std::string> native_name(const Text& name)
{
    // path_elements lets "." and ".." through, so they have to be stopped here.
    if (!stays_inside_folder(name))
        return std::nullopt;
    std::optional<PathElements> elements = path_elements(name);
    // A name that shrinks to nothing without its trailing dots and blanks, or is a reserved
    // device, has already failed in path_elements.
    if (!elements || elements->names.size() != 1 || elements->rooted)
        return std::nullopt;
    return elements->names.front();
}

std::optional<std::vector<Text>> names_below(const Text& relative_path)
{
    if (relative_path.empty() || is_separator(relative_path.front()))
        return std::nullopt;
    // The last entry is the name being built. A separator opens a new one only when that entry has
    // bytes, so "a\\b\" with its doubled separator gives "a", "b" and an empty entry, which is
    // removed after the loop. At least one name remains, since the path does not start with a
    // separator.
    std::vector<Text> names(1);
    // A "\" can be a trail byte: the path is walked by its characters.
    for (std::size_t i = 0, next = 0; i < relative_path.size(); i = next) {
        next = next_path_character(relative_path, i);
        if (!is_separator(relative_path[i]))
            names.back().append(relative_path, i, next - i);
        else if (!names.back().empty())
            names.emplace_back();
    }
    if (names.back().empty())
        names.pop_back();
    for (const Text& name : names) {
        if (!native_name(name))
            return std::nullopt;
    }
    return names;
}

Text path_inside(const Text& folder, const Text& name)
{
    std::size_t last = Text::npos;
    for (std::size_t i = 0; i < folder.size(); i = next_path_character(folder, i))
        last = i;
    // The start of the last character is tested, not the last byte: a folder whose final character
    // has "\" as its trail byte still needs a separator.
    const bool ends_in_separator = last != Text::npos && is_separator(folder[last]);
    return folder.empty() || ends_in_separator ? folder + name : folder + "\\" + name;
}

// Gives the open temporary file its final name below the held folder. For "主图\1.jpg" the folder 主图
// is opened first and the file is then renamed into it as 1.jpg; a plain file name opens no folder
// and goes straight into folder_.
FileResult TemporaryFile::place(const Text& relative_path)
{
    std::optional<std::vector<Text>> names = names_below(relative_path);
    if (!names)
        return {FileFailure::invalid_name, 0};
    if (!is_open())
        return {FileFailure::other, 0};
    // The folders on the way, each opened from the one before.
    std::vector<HeldFolder> on_the_way(names->size() - 1);
    // Points at the folder reached so far. The vector has its full size before the loop and does
    // not grow, so these pointers stay valid, and the opened folders are held until the rename has
    // returned.
    const HeldFolder* into = folder_;
    for (std::size_t i = 0; i < on_the_way.size(); ++i) {
        // A folder that cannot be opened ends the attempt before any rename.
        if (FileResult opened = into->open_folder((*names)[i], on_the_way[i]); !opened)
            return opened;
        into = &on_the_way[i];
    }
    return rename_into(*into, names->back());
}
