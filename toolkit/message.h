// Ordinary messages to the user.
#pragma once
#include "text_types.h"

// A modal box captioned "信息：" with one button; returns when the user closes it.
void show_message(const Text& text);
