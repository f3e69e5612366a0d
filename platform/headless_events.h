// The event side of the headless window: its timer and the user's actions that wait for the next
// time events are handled, on each system's own event loop (the one pump_events serves).
#pragma once
#include <functional>

// Gives the process the event loop that pump_events serves, when it has none yet.
void ensure_headless_event_loop();
// Starts the timer, or restarts it with a new period; `elapsed` runs each time the period elapses
// while events are handled.
void start_headless_clock(int milliseconds, void (*elapsed)());
void stop_headless_clock();
// Runs the action once, the next time events are handled.
void post_headless_action(std::function<void()> action);
