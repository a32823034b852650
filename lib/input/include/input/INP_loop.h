// Number sequences of the DO command.
//
// A sequence start, start + step, ... up to and including end is read as a
// virtual file that delivers one value at a time. Only one sequence is
// active; starting another replaces it.
#pragma once

// Starts the sequence and pushes its first value (a blank text when start
// is already past end). `step` must not be 0.
void INP_loop_start(double start, double end, double step);

// True while a sequence still has values to deliver.
bool INP_loop_active();
