#include "module_support.h"

#include "binding.h"
#include "export_abi.h"

namespace {

// The relay lies beside the module in the DLL folder; the module's own folder finds it there.
ExportBinding store_status_binding{"\\QK_RELAY.dll", VORLIX_NAME_STORE_STATUS};

}  // namespace

void send_status(const Text& status)
{
    bound_entry<StoreStatusEntry>(store_status_binding)(status.c_str());
}
