/*
 * Local time, sleep and the Win32 millisecond tick count, which wraps to 0 after about 49.7 days.
 */
#include "clock.h"

#include <windows.h>

LocalTime local_now()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::uint32_t tick_count()
{
    return GetTickCount();
}

void sleep_ms(std::uint32_t ms)
{
    Sleep(ms);
}
