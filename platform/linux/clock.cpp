/*
 * Local calendar time, a millisecond counter that setting the system clock does not move, and a
 * sleep.
 */
#include "clock.h"

#include <time.h>

LocalTime local_now()
{
    time_t now = time(nullptr);
    struct tm parts{};
    localtime_r(&now, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

std::uint32_t tick_count()
{
    struct timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000);
}

void sleep_ms(std::uint32_t ms)
{
    struct timespec span{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    // A signal cuts nanosleep short and leaves the remaining time in span, so the next round
    // sleeps only the rest.
    while (nanosleep(&span, &span) != 0) {
    }
}
