// Ticks that count dispatches of events (pump_events, a nested event loop): with a Qt application on
// Linux, a message-only window on Windows. The first tick comes at the first dispatch after the
// start, however soon (a posted event), so a count above 0 shows that events ran, whatever the
// speed of what ran meanwhile. Then a timer (10 ms unless told) ticks each time its period has
// passed while events are dispatched: on Linux a timer of 0 ms ticks at every dispatch (Windows
// fires a timer at most every 10 ms). Kept free of Qt headers: they cannot be compiled to GBK like
// the tests.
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
