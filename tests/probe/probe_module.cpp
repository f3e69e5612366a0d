// A library of the DLL folder built like a platform module: its one export sends the text it is
// given to the relay, as the platform modules send their status.
#include "export_abi.h"
#include "module_support.h"

#define PROBE_NAME_SEND_STATUS "\xB7\xA2\xCB\xCD\xD7\xB4\xCC\xAC"  // 发送状态

VORLIX_EXPORT(PROBE_NAME_SEND_STATUS, "发送状态", void, send_probe_status, const char* status)
{
    send_status(status ? status : "");
}
