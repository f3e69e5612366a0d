#include "event_ticks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

struct EventTicks::Loop {
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    QTimer timer;
    int ticks = 0;
    QElapsedTimer since_tick;
    qint64 longest_gap = 0;
};

EventTicks::EventTicks(int interval_ms, std::function<void()> on_tick) : loop_(std::make_unique<Loop>())
{
    QObject::connect(&loop_->timer, &QTimer::timeout, [this, on_tick = std::move(on_tick)] {
        ++loop_->ticks;
        loop_->longest_gap = std::max(loop_->longest_gap, loop_->since_tick.restart());
        if (on_tick)
            on_tick();
    });
    loop_->since_tick.start();
    loop_->timer.start(interval_ms);
}

EventTicks::~EventTicks() = default;

int EventTicks::count() const
{
    return loop_->ticks;
}

int EventTicks::longest_gap_ms() const
{
    return static_cast<int>(std::max(loop_->longest_gap, loop_->since_tick.elapsed()));
}
