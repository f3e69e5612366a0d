// A program of the program folder that binds exports the way every deliverable does, as its
// arguments say; the binding tests run it in program folders they build. Operations, in order:
//   call <declared path> <export> <text>  calls an export that takes one text (a status)
//   read <declared path> <export>         calls an export that returns a text, and prints
//                                         "null" or "text:" + the text, on a line of its own
//   where                                 prints "current:" + the current directory
// Each declared path and export pair has one binding entry, as in a deliverable's table.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "binding.h"
#include "export_abi.h"
#include "paths.h"

namespace {

std::map<std::pair<std::string, std::string>, ExportBinding> table;

ExportBinding& entry(const std::string& declared_path, const std::string& export_name)
{
    auto key = std::make_pair(declared_path, export_name);
    auto found = table.find(key);
    if (found == table.end()) {
        found = table.emplace(key, ExportBinding{}).first;
        found->second.declared_path = found->first.first.c_str();
        found->second.export_name = found->first.second.c_str();
    }
    return found->second;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc;) {
        const std::string operation = argv[i];
        if (operation == "call" && i + 3 < argc) {
            bound_entry<StoreStatusEntry>(entry(argv[i + 1], argv[i + 2]))(argv[i + 3]);
            i += 4;
        } else if (operation == "read" && i + 2 < argc) {
            const char* text = bound_entry<ReadStatusEntry>(entry(argv[i + 1], argv[i + 2]))();
            if (text)
                std::printf("text:%s\n", text);
            else
                std::printf("null\n");
            i += 3;
        } else if (operation == "where") {
            std::printf("current:%s\n", from_native_path(std::filesystem::current_path().string()).c_str());
            i += 1;
        } else {
            std::fprintf(stderr, "binding_probe: unknown operation or missing arguments at %s\n", argv[i]);
            return 2;
        }
    }
    return 0;
}
