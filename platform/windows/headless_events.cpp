/*
 * Delivers clock ticks and deferred function calls through a thread's message queue. Each posted
 * action goes into a shared deque and is matched by one message, whose handling runs the front
 * entry, so actions run in posting order. The state has no lock, and timer and window belong to
 * the thread that created them: one thread must make these calls and dispatch the messages.
 */
#include "headless_events.h"

#include <windows.h>

#include <deque>

// The timer is a thread timer: its WM_TIMER messages carry the timer procedure, which
// DispatchMessage calls with no window involved. Queued actions are messages to a message-only
// window, so the next pump_events runs them.
namespace {

constexpr UINT run_action = WM_APP;

UINT_PTR clock_id = 0;
void (*clock_handler)() = nullptr;
std::deque<std::function<void()>> queued_actions;
HWND action_window = nullptr;

void CALLBACK clock_elapsed(HWND, UINT, UINT_PTR, DWORD)
{
    clock_handler();
}

LRESULT CALLBACK action_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != run_action)
        return DefWindowProcW(window, message, wparam, lparam);
    if (!queued_actions.empty()) {
        // Taken off the queue before it runs, so an action that itself posts or dispatches
        // messages cannot run twice.
        const std::function<void()> action = std::move(queued_actions.front());
        queued_actions.pop_front();
        action();
    }
    return 0;
}

}  // namespace

void ensure_headless_event_loop()
{
    if (action_window)
        return;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = action_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"VorlixHeadlessEvents";
    RegisterClassExW(&window_class);
    action_window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    window_class.hInstance, nullptr);
}

void start_headless_clock(int milliseconds, void (*elapsed)())
{
    // With no window, SetTimer makes a new timer each time; the old one would keep ticking with
    // its id lost.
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
    ensure_headless_event_loop();
    queued_actions.push_back(std::move(action));
    PostMessageW(action_window, run_action, 0, 0);
}
