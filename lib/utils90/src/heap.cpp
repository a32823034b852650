#include "utils90/heap.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define UTL_HEAP_OTHER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define UTL_HEAP_OTHER_ALLOCATOR 1
#endif
#endif

#if defined(__linux__) && defined(__GLIBC__) && !defined(UTL_HEAP_OTHER_ALLOCATOR)
namespace {

// Blocks up to this size come from the heap once UTL_keep_large_blocks_in_heap
// has run.
constexpr int kLargeBlock = 64 << 20;
bool large_blocks_in_heap = false;

}  // namespace
#endif

void UTL_keep_large_blocks_in_heap() {
#if defined(__linux__) && defined(__GLIBC__) && !defined(UTL_HEAP_OTHER_ALLOCATOR)
  // Above the default threshold of 128 KB each block would be mapped, and
  // faulted, apart.
  if (mallopt(M_MMAP_THRESHOLD, kLargeBlock) == 1) large_blocks_in_heap = true;
#endif
}

size_t UTL_prefault_heap(size_t bytes) {
#if defined(__linux__) && defined(__GLIBC__) && !defined(UTL_HEAP_OTHER_ALLOCATOR)
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
  constexpr size_t kLargest = size_t{1} << 30;
  // The probe block below must grow the heap rather than be mapped apart.
  if (!large_blocks_in_heap || bytes == 0 || bytes > kLargest) return 0;
  // Every growth of the heap takes `bytes` more than it needs, and a trim
  // leaves that much. A block one page larger than the free space at the
  // top makes the heap grow now.
  mallopt(M_TOP_PAD, static_cast<int>(bytes));
  const size_t top_free = mallinfo2().keepcost;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (top_free + page >= static_cast<size_t>(kLargeBlock)) return 0;
  void* block = std::malloc(top_free + page);
  if (block == nullptr) return 0;
  const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const auto begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
  size_t present = 0;
  // Only a range inside the heap as it just grew (the block comes from it).
  if (begin < top && top - begin <= top_free + bytes + 4 * page &&
      madvise(reinterpret_cast<void*>(begin), top - begin, MADV_POPULATE_WRITE) == 0) {
    present = top - begin;
  }
  std::free(block);
  return present;
#else
  (void)bytes;
  return 0;
#endif
}
