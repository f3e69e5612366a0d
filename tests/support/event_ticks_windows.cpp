#include "event_ticks.h"

#include <windows.h>

#include <algorithm>

// A thread timer: its WM_TIMER messages are dispatched only while events are handled. Windows
// fires it at most every 10 ms, however short the interval asked for.
struct EventTicks::Loop {
    UINT_PTR timer = 0;
    std::function<void()> on_tick;
    int ticks = 0;
    ULONGLONG last_tick = GetTickCount64();  // milliseconds
    ULONGLONG longest_gap = 0;
};

namespace {

// The timer's callback gets no context: one EventTicks runs at a time.
EventTicks::Loop* running = nullptr;

void CALLBACK count_tick(HWND, UINT, UINT_PTR, DWORD)
{
    const ULONGLONG now = GetTickCount64();
    ++running->ticks;
    running->longest_gap = std::max(running->longest_gap, now - running->last_tick);
    running->last_tick = now;
    if (running->on_tick)
        running->on_tick();
}

}  // namespace

EventTicks::EventTicks(int interval_ms, std::function<void()> on_tick) : loop_(std::make_unique<Loop>())
{
    loop_->on_tick = std::move(on_tick);
    running = loop_.get();
    loop_->timer = SetTimer(nullptr, 0, static_cast<UINT>(interval_ms), count_tick);
}

EventTicks::~EventTicks()
{
    KillTimer(nullptr, loop_->timer);
    running = nullptr;
}

int EventTicks::count() const
{
    return loop_->ticks;
}

int EventTicks::longest_gap_ms() const
{
    return static_cast<int>(std::max(loop_->longest_gap, GetTickCount64() - loop_->last_tick));
}
