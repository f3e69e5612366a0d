#include "event_ticks.h"

#include <windows.h>

// A thread timer: its WM_TIMER messages are dispatched only while events are handled.
struct EventTicks::Loop {
    UINT_PTR timer = 0;
};

namespace {

int ticks = 0;

void CALLBACK count_tick(HWND, UINT, UINT_PTR, DWORD)
{
    ++ticks;
}

}  // namespace

EventTicks::EventTicks() : loop_(std::make_unique<Loop>())
{
    ticks = 0;
    loop_->timer = SetTimer(nullptr, 0, 10, count_tick);
}

EventTicks::~EventTicks()
{
    KillTimer(nullptr, loop_->timer);
}

int EventTicks::count() const
{
    return ticks;
}
