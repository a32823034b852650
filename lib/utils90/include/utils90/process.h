// Settings of the whole process for a program that integrates: made once,
// first thing in its main, and nowhere else (no library function changes
// them behind its caller's back).
#pragma once

#include <cstddef>

// Lets blocks up to 64 MB come from the heap (UTL_keep_large_blocks_in_heap),
// makes the first `heap_bytes` of the heap present (UTL_prefault_heap; none
// with 0) and keeps OpenBLAS to the calling thread
// (UTL_single_threaded_blas). After it, the program may make further shares of the heap
// present once it knows how much a run takes.
void UTL_set_up_process(size_t heap_bytes);
