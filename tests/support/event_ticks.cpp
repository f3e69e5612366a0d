#include "event_ticks.h"

#include <QCoreApplication>
#include <QTimer>

struct EventTicks::Loop {
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    QTimer timer;
    int ticks = 0;
};

EventTicks::EventTicks() : loop_(std::make_unique<Loop>())
{
    QObject::connect(&loop_->timer, &QTimer::timeout, [this] { ++loop_->ticks; });
    loop_->timer.start(10);
}

EventTicks::~EventTicks() = default;

int EventTicks::count() const
{
    return loop_->ticks;
}
