// Run-time binding of another deliverable's export: the library is loaded from its declared path
// at the first call and stays loaded until the process ends.
#pragma once
#include "library.h"
#include "text_types.h"

struct ExportBinding {
    const char* declared_path;  // GBK, for example "\\DLL\\QK_RELAY.dll"
    const char* export_name;    // GBK, as the export table holds it
    void* entry = nullptr;      // cached after the first successful bind
    LibraryHandle library = nullptr;  // this entry's own reference, held to the end
};

// The entry point of the export. The candidates are tried in order: the declared path alone when
// it holds ":"; otherwise program folder + "\" + path, then own folder + path. When none loads or
// the export is missing, an error box names the declared path and the export and the process ends
// with exit code -1.
void* bind_export(ExportBinding& binding);

template <typename Entry>
Entry bound_entry(ExportBinding& binding)
{
    return reinterpret_cast<Entry>(bind_export(binding));
}
