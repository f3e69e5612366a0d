// A 10 ms timer that counts its ticks (with a Qt application on Linux, a thread timer on Windows).
// The timer fires only while events are dispatched (pump_events, a nested event loop), so a growing
// count shows that events ran.
// Kept free of Qt headers: they cannot be compiled to GBK like the tests.
#pragma once
#include <memory>

class EventTicks {
public:
    EventTicks();
    ~EventTicks();
    EventTicks(const EventTicks&) = delete;
    EventTicks& operator=(const EventTicks&) = delete;

    int count() const;

private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
};
