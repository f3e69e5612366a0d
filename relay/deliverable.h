// The two folders every deliverable records when it starts (the program at process start, a
// library when it is loaded); start-up also makes the program folder the current directory.
#pragma once
#include "text_types.h"

// The folder of the process's executable, without a trailing "\".
const Text& program_folder();
// The folder of this deliverable's own file, with a trailing "\".
const Text& own_folder();
