// A run over many products: one module call after another through the relay, progress on the
// console, a summary, and the failed list and report files.
#pragma once
#include "options.h"

// Runs every product of the options and gives the exit status: 0 when each was saved whole (or
// skipped), 1 when any failed or lost pictures, 130 when Ctrl+C stopped the run.
int run_products(const Options& options);
