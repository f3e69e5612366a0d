// Message boxes and the event pump.
#pragma once
#include <cstdint>

#include "text_types.h"

enum class BoxIcon { none, warning, error };

// A modal box with one "确定" button and its own event loop, so timers keep running while it is
// open. Where nobody can see a box (on Linux no application, or a headless display; on Windows no
// interactive desktop, or the environment variable VORLIX_NO_DISPLAY set, as the tests do), one line
// "[box] caption | text" goes to standard error in UTF-8, with CR and LF written as \r and \n,
// and the call returns at once as if the button had been pressed.
void message_box(const Text& caption, const Text& text, BoxIcon icon);
// A modal question with the buttons "确定" and "取消", otherwise like message_box; true for 确定.
// Where nobody can see it, it writes its line as message_box does and answers at once: 确定, or 取消
// when the environment variable VORLIX_HEADLESS_ANSWER is "cancel" (as tests set it).
bool ask_box(const Text& caption, const Text& text);
// The line, newline included, that a box where nobody can see it writes to standard error.
std::string headless_box_line(const Text& caption, const Text& text);

// Dispatches the pending window events and due timers, then returns; does nothing where there
// is no event loop.
void pump_events();
// Lets window events and due timers run as they come for the given milliseconds, sleeping in the
// event loop between them; where there is no event loop, just sleeps.
void wait_for_events(std::uint32_t milliseconds);
