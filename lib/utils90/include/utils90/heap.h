// Heap memory made ready before it is used.
#pragma once

#include <cstddef>

// Makes the next `bytes` of the heap present at once (Linux, glibc's
// malloc): the heap grows by them, the kernel maps their pages in one call,
// and they stay with the heap when freed. A page touched for the first time
// otherwise costs a page fault each; on virtual machines one costs 10-15 us,
// ten times what mapping it in the single call costs. Does nothing where
// that is not available (another allocator, a sanitizer, an old kernel),
// and unless UTL_keep_large_blocks_in_heap has run. Sets the heap's top pad
// (glibc's M_TOP_PAD) to `bytes`: each later growth of the heap takes that
// much more than it needs, and a trim leaves that much. Returns the bytes
// made present.
size_t UTL_prefault_heap(size_t bytes);

// Blocks up to 64 MB come from the heap from now on, rather than from
// mappings of their own (glibc's malloc; elsewhere this does nothing): the
// large arrays of a big mechanism then use pages the heap has present, and
// a freed one leaves its pages with the heap. A setting of the whole
// process, for a program to make at its start (UTL_set_up_process).
void UTL_keep_large_blocks_in_heap();
