// Wall-clock and tick time.
#pragma once
#include <cstdint>

struct LocalTime {
    int year;
    int month;  // 1 to 12
    int day;
    int hour;   // 0 to 23
    int minute;
    int second;
};

// The current local date and time, to the second.
LocalTime local_now();
// Milliseconds from an arbitrary start, wrapping like a 32-bit tick counter.
std::uint32_t tick_count();
// Suspends the calling thread for the given milliseconds; nothing runs meanwhile.
void sleep_ms(std::uint32_t ms);
