// What every platform module shares besides the toolkit: the status it sends to the relay.
#pragma once
#include "text_types.h"

// Sends the status text to the relay's store export, bound from "\\QK_RELAY.dll" at the first call.
void send_status(const Text& status);
