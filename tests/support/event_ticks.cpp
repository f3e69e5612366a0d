/*
 * Counts Qt event dispatches and measures the longest pause between ticks. A queued zero-delay
 * call makes the first tick and starts the periodic timer, which makes the later ones, so a count
 * stays 0 until events run.
 */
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
    std::function<void()> on_tick;
    int ticks = 0;
    QElapsedTimer since_tick;
    qint64 longest_gap = 0;

    void tick()
    {
        ++ticks;
        longest_gap = std::max(longest_gap, since_tick.restart());
        if (on_tick)
            on_tick();
    }
};

EventTicks::EventTicks(int interval_ms, std::function<void()> on_tick) : loop_(std::make_unique<Loop>())
{
    Loop* loop = loop_.get();
    loop->on_tick = std::move(on_tick);
    QObject::connect(&loop->timer, &QTimer::timeout, [loop] { loop->tick(); });
    loop->since_tick.start();
    // With the timer as context, Qt drops this call if the timer is destroyed first.
    QTimer::singleShot(0, &loop->timer, [loop, interval_ms] {
        loop->timer.start(interval_ms);
        loop->tick();
    });
}

EventTicks::~EventTicks() = default;

int EventTicks::count() const
{
    return loop_->ticks;
}

int EventTicks::longest_gap_ms() const
{
    // The gap still open counts too.
    return static_cast<int>(std::max(loop_->longest_gap, loop_->since_tick.elapsed()));
}
