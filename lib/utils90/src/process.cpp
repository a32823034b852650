#include "utils90/process.h"

#include "utils90/blas_threads.h"
#include "utils90/heap.h"

void UTL_set_up_process(size_t heap_bytes) {
  UTL_keep_large_blocks_in_heap();
  if (heap_bytes > 0) UTL_prefault_heap(heap_bytes);
  UTL_single_threaded_blas();
}
