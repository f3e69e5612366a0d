// The path layer and file naming on any names: a picture file whose name the modules accept lies in
// its kind folder; a name the path layer accepts holds, once converted, none of the characters
// Windows refuses; and the path layer reads its own output the same way again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codepage.h"
#include "cutting.h"
#include "folders.h"
#include "fuzz_input.h"
#include "fuzz_paths_check.h"
#include "path_names.h"

namespace {

bool is_reserved_device(std::string_view utf8_name)
{
    std::string base(utf8_name.substr(0, utf8_name.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL")
        return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9';
}

// Every name the path layer lets through below the folder, checked on the UTF-8 form, where every
// byte below 0x80 is a character of its own.
void check_native_names(const Text& folder, const Text& path)
{
    const std::optional<std::string> native_folder = to_native_path(folder);
    const std::optional<std::string> native = to_native_path(folder + "\\" + path);
    if (!native)
        return;
    FUZZ_EXPECT(native->starts_with(*native_folder));
    std::string_view below = std::string_view(*native).substr(native_folder->size());
    while (!below.empty()) {
        below.remove_prefix(1);  // the "/" before the name
        const std::string_view name = below.substr(0, below.find('/'));
        below.remove_prefix(name.size());
        if (name == "." || name == ".." || name.empty())
            continue;
        for (unsigned char c : name)
            FUZZ_EXPECT(c >= 0x20 && c != 0x7F && std::string_view("\\:*?\"<>|").find(static_cast<char>(c)) == std::string_view::npos);
        FUZZ_EXPECT(name.back() != '.' && name.back() != ' ');
        FUZZ_EXPECT(!is_reserved_device(name));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const Text extension = input.piece();
    const Text path = input.rest();
    const Text stem = sanitize_file_name(path);

    // The modules' rule for a picture's file name, on a raw and on a sanitized stem.
    const Text product_folder = "\\tmp\\p\\天猫_1";
    for (const Text& candidate : {path, stem}) {
        if (stays_inside_folder(candidate + "." + extension))
            check_lies_in_folder(product_folder + option_kind_folder,
                                 picture_file_path(product_folder, option_file_prefix, candidate, extension));
    }
    check_native_names(product_folder, path);

    // What the path layer gives back reads the same again.
    if (const std::optional<std::string> native = to_native_path(path)) {
        const std::optional<std::string> again = to_native_path(from_native_path(*native));
        FUZZ_EXPECT(again == native);
    }
    return 0;
}
