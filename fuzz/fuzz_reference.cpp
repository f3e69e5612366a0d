// Reference parsing and the download run's refusals on any reference: the product ID is part of
// what was typed, and an ID the run accepts names one folder inside the save path, whatever the
// save path's last name ends with.
#include <cstddef>
#include <cstdint>

#include "folders.h"
#include "fuzz_input.h"
#include "fuzz_paths_check.h"
#include "reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::uint8_t mode_choice = input.byte();
    const Text reference = input.rest();
    const Text mode = mode_choice % 3 == 0 ? "AL" : mode_choice % 3 == 1 ? "JD" : "";

    const Text id = is_bare_product_id(reference) ? reference : parse_product_reference(reference, mode);
    FUZZ_EXPECT(id == failure_text || (!id.empty() && is_part_of(id, reference)));
    if (!is_usable_product_id(id))
        return 0;

    struct SavePath {
        Text typed;   // 编辑框2
        Text folder;  // the folder the product folder must lie in
    };
    // A name ending in € (0x80), which the primitives would take for a lead byte, and a save path
    // without a final separator, whose last name the product folder's name continues.
    const SavePath save_paths[] = {
        {"\\tmp\\save\\", "\\tmp\\save"},
        {"\\tmp\\save\x80\\", "\\tmp\\save\x80"},
        {"\\tmp\\save\x80/", "\\tmp\\save\x80"},
        {"\\tmp\\save\x80", "\\tmp"},
    };
    for (const SavePath& save : save_paths) {
        for (const char* prefix : {"天猫_", "淘宝_", "京东_"}) {
            const Text product_folder = save.typed + prefix + id;
            check_lies_in_folder(save.folder, product_folder);
            if (to_native_path(product_folder))
                check_lies_in_folder(product_folder, product_folder + main_kind_folder);
        }
    }
    return 0;
}
