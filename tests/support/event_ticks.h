// A timer (10 ms unless told) that counts its ticks: with a Qt application on Linux, a thread timer
// on Windows. The timer fires only while events are dispatched (pump_events, a nested event loop),
// so a growing count shows that events ran; on Linux a timer of 0 ms fires every time events are
// dispatched (Windows fires a timer at most every 10 ms). Kept free of Qt headers: they cannot be
// compiled to GBK like the tests.
#pragma once
#include <functional>
#include <memory>

class EventTicks {
public:
    // on_tick, when given, runs at every tick.
    explicit EventTicks(int interval_ms = 10, std::function<void()> on_tick = {});
    ~EventTicks();
    EventTicks(const EventTicks&) = delete;
    EventTicks& operator=(const EventTicks&) = delete;

    int count() const;
    // The longest time in milliseconds from the start or one tick to the next tick, or to now.
    int longest_gap_ms() const;

    struct Loop;

private:
    std::unique_ptr<Loop> loop_;
};
