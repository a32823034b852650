// Heap memory made ready before it is used.
#pragma once

#include <cstddef>

// Makes the next `bytes` of the heap present at once (Linux, glibc's
// malloc): the heap grows by them, the kernel maps their pages in one call,
// and they stay with the heap when freed. A page touched for the first time
// otherwise costs a page fault each; on virtual machines one costs 10-15 us,
// ten times what mapping it in the single call costs. Does nothing where
// that is not available (another allocator, a sanitizer, an old kernel).
// After a call, blocks up to 64 MB come from the heap as well, rather than
// from mappings of their own. Returns the bytes made present.
size_t UTL_prefault_heap(size_t bytes);
