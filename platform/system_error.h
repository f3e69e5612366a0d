// The operating system's own description of one of its error numbers.
#pragma once
#include "text_types.h"

// GBK; the words as the system gives them, without a trailing line break.
Text system_error_words(int system_code);
