#include "event_ticks.h"

#include <windows.h>

#include <algorithm>

// A message-only window: its posted first tick and its timer's WM_TIMER messages reach it only
// while events are dispatched. Windows fires a timer at most every 10 ms, however short the
// interval asked for.
struct EventTicks::Loop {
    HWND window = nullptr;
    UINT interval_ms = 0;
    std::function<void()> on_tick;
    int ticks = 0;
    ULONGLONG last_tick = GetTickCount64();  // milliseconds
    ULONGLONG longest_gap = 0;

    void tick()
    {
        const ULONGLONG now = GetTickCount64();
        ++ticks;
        longest_gap = std::max(longest_gap, now - last_tick);
        last_tick = now;
        if (on_tick)
            on_tick();
    }
};

namespace {

constexpr UINT first_tick = WM_APP;
constexpr UINT_PTR period_timer = 1;

LRESULT CALLBACK tick_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* loop = reinterpret_cast<EventTicks::Loop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (loop && message == first_tick) {
        SetTimer(window, period_timer, loop->interval_ms, nullptr);
        loop->tick();
        return 0;
    }
    if (loop && message == WM_TIMER && wparam == period_timer) {
        loop->tick();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

const wchar_t* tick_window_class()
{
    static const wchar_t* const name = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = tick_window_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"VorlixTestEventTicks";
        RegisterClassExW(&window_class);
        return window_class.lpszClassName;
    }();
    return name;
}

}  // namespace

EventTicks::EventTicks(int interval_ms, std::function<void()> on_tick) : loop_(std::make_unique<Loop>())
{
    loop_->interval_ms = static_cast<UINT>(interval_ms);
    loop_->on_tick = std::move(on_tick);
    loop_->window = CreateWindowExW(0, tick_window_class(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(loop_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(loop_.get()));
    PostMessageW(loop_->window, first_tick, 0, 0);
}

EventTicks::~EventTicks()
{
    // Its timer and whatever is still posted to it go with the window.
    DestroyWindow(loop_->window);
}

int EventTicks::count() const
{
    return loop_->ticks;
}

int EventTicks::longest_gap_ms() const
{
    return static_cast<int>(std::max(loop_->longest_gap, GetTickCount64() - loop_->last_tick));
}
