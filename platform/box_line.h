// What a message box does where nobody can see it, the same on every operating system.
#pragma once
#include "text_types.h"

// Writes headless_box_line (user.h) to standard error at once.
void write_headless_box(const Text& caption, const Text& text);
// The same for a question, and its answer (ask_box in user.h).
bool answer_headless_question(const Text& caption, const Text& text);
