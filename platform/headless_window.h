// The main window without a screen, for tests that drive the handlers. It implements window.h:
// the controls keep their state in memory, every change the handlers make is recorded in order,
// and 时钟1 is a real timer that elapses while events are handled. It has no desktop folder, and its
// user cancels every folder picker.
#pragma once
#include <functional>
#include <vector>

#include "window.h"

// One change that the handlers made to the window.
struct WindowCall {
    enum Kind { set_text, set_enabled, set_period };
    Kind kind;
    Control control;
    int value = 0;  // set_enabled: 1 or 0; set_period: milliseconds
    Text text;      // set_text
    bool operator==(const WindowCall&) const = default;
};

// Opens the window in its start states (edit boxes and status line empty, 天猫 selected, the three
// kinds ticked, everything enabled, timer stopped) with an empty record and the handlers; makes an
// event loop for the process when it has none. window_created is not run; a handler left null does
// nothing.
void open_headless_window(const WindowHandlers& handlers);
// The user types into an edit box, replacing its text. Nothing happens on a disabled control or a
// closed window.
void type_text(Control control, const Text& text);
// A user's click: a button runs its handler, a radio button becomes the selected one of the three,
// a check box toggles. Nothing happens on a disabled control or a closed window.
void click_control(Control control);
// The user closes the window: unless its close_asked handler keeps it open, the timer stops and
// window_is_open() turns false.
void close_headless_window();
// Something the user does while a handler lets events run: the action runs once, the next time
// events are handled.
void when_events_run(std::function<void()> action);
// What the handlers changed since the window was opened, in order.
const std::vector<WindowCall>& window_calls();
