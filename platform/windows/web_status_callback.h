// The one status callback that drives every WinHTTP transfer, registered on a session.
#pragma once

// Registers it on the session (a WinHTTP session handle); false when WinHTTP refuses, in which case
// the session must not be used: no transfer on it could ever end.
bool register_status_callback(void* session);
