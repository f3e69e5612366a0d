// Linked as an object into every deliverable, so that each has its own copy and its own start-up.
#include "deliverable.h"

#include "files.h"
#include "paths.h"

namespace {

__attribute__((constructor)) void start_deliverable()
{
    set_current_directory(program_folder());
    own_folder();
    survive_file_size_limit();
}

}  // namespace

const Text& program_folder()
{
    static const Text folder = folder_of_file(executable_path(), false);
    return folder;
}

const Text& own_folder()
{
    static const Text folder = folder_of_file(module_file_path(reinterpret_cast<const void*>(&start_deliverable)), true);
    return folder;
}
