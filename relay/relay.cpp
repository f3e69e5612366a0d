// The status relay: one status text for the whole process, written by the platform modules and
// read by the window's timer.
#include <cstdlib>
#include <cstring>

#include "export_abi.h"

namespace {

char* stored_status = nullptr;  // the last text given to the store export
char* last_returned = nullptr;  // the copy handed out by the latest read

char* copy_text(const char* text)
{
    const char* source = text ? text : "";
    const size_t size = std::strlen(source) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, source, size);
    return copy;
}

__attribute__((destructor)) void release_relay_texts()
{
    std::free(stored_status);
    std::free(last_returned);
    stored_status = last_returned = nullptr;
}

}  // namespace

// 返回过程: the current status, owned by the relay until the next call; null before the first status.
VORLIX_EXPORT(VORLIX_NAME_READ_STATUS, "返回过程", const char*, read_status, void)
{
    char* result = stored_status ? copy_text(stored_status) : nullptr;
    std::free(last_returned);
    last_returned = result;
    return result;
}

// 下载过程: keeps a private copy of the status; null stores the empty text.
VORLIX_EXPORT(VORLIX_NAME_STORE_STATUS, "下载过程", void, store_status, const char* status)
{
    char* copy = copy_text(status);
    std::free(stored_status);
    stored_status = copy;
}
