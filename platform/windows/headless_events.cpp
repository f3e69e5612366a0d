#include "headless_events.h"

#include <windows.h>

#include <map>

// Thread timers: their WM_TIMER messages carry the timer procedure, which DispatchMessage calls
// with no window involved, so pump_events serves them as it serves a window's.
namespace {

UINT_PTR clock_id = 0;
void (*clock_handler)() = nullptr;
std::map<UINT_PTR, std::function<void()>> posted_actions;

void CALLBACK clock_elapsed(HWND, UINT, UINT_PTR, DWORD)
{
    clock_handler();
}

// A one-shot timer of the shortest period per action: it runs the first time events are handled
// after that period (about 10 ms).
void CALLBACK run_posted_action(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    const auto found = posted_actions.find(id);
    if (found == posted_actions.end())
        return;
    const std::function<void()> action = std::move(found->second);
    posted_actions.erase(found);
    action();
}

}  // namespace

// Every Windows thread has a message queue once it asks for one.
void ensure_headless_event_loop()
{
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

void start_headless_clock(int milliseconds, void (*elapsed)())
{
    stop_headless_clock();
    clock_handler = elapsed;
    clock_id = SetTimer(nullptr, 0, static_cast<UINT>(milliseconds), clock_elapsed);
}

void stop_headless_clock()
{
    if (clock_id)
        KillTimer(nullptr, clock_id);
    clock_id = 0;
}

void post_headless_action(std::function<void()> action)
{
    if (const UINT_PTR id = SetTimer(nullptr, 0, 0, run_posted_action))
        posted_actions[id] = std::move(action);
}
