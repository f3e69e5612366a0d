#include "binding.h"

#include <cstdio>
#include <string>

#include "deliverable.h"
#include "user.h"

namespace {

[[noreturn]] void fail_binding(const ExportBinding& binding)
{
    char message[1024];
    std::snprintf(message, sizeof message, "无法找到指定DLL库文件“%s”中的输出命令“%s”", binding.declared_path,
                  binding.export_name);
    message_box("错误", Text("运行时出错!\r\n\r\n错误信息：") + message + "\r\n", BoxIcon::error);
    end_process(-1);
}

}  // namespace

void* bind_export(ExportBinding& binding)
{
    if (binding.entry)
        return binding.entry;
    const Text declared = binding.declared_path;
    TextArray candidates;
    if (declared.find(':') != Text::npos)
        candidates = {declared};
    else
        // Never the path as written: it would resolve against the current drive's root (or the
        // current directory), where anyone may put a library of that name.
        candidates = {program_folder() + "\\" + declared, own_folder() + declared};

    LibraryHandle library = nullptr;
    for (const Text& candidate : candidates) {
        library = load_library(candidate);
        if (library)
            break;
    }
    void* entry = library_export(library, binding.export_name);
    if (!entry) {
        release_library(library);
        fail_binding(binding);
    }
    binding.entry = entry;
    binding.library = library;
    return entry;
}
