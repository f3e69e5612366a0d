/*
 * Gives a process without a window a Qt event loop to work with, one repeating clock and a queue
 * for actions. ensure_headless_event_loop comes first, because the clock and posted actions are
 * delivered by the application's events.
 */
#include "headless_events.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>

namespace {

void (*clock_handler)() = nullptr;

QTimer& clock_1()
{
    static std::unique_ptr<QTimer> timer;
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [] { clock_handler(); });
    }
    return *timer;
}

}  // namespace

void ensure_headless_event_loop()
{
    if (!QCoreApplication::instance()) {
        // Static because QCoreApplication keeps referring to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "vorlix";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

void start_headless_clock(int milliseconds, void (*elapsed)())
{
    // Stored before the timer starts, as each timeout calls whatever is stored then; a second
    // start replaces both handler and period.
    clock_handler = elapsed;
    clock_1().start(milliseconds);
}

void stop_headless_clock()
{
    clock_1().stop();
}

void post_headless_action(std::function<void()> action)
{
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(action));
}
