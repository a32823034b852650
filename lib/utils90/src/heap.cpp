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

size_t UTL_prefault_heap(size_t bytes) {
#if defined(__linux__) && defined(__GLIBC__) && !defined(UTL_HEAP_OTHER_ALLOCATOR)
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
  if (bytes == 0 || bytes > (std::size_t{1} << 30)) return 0;
  // Every growth of the heap takes `bytes` more than it needs, and a trim
  // leaves that much: blocks below the mmap threshold grow it past `bytes`
  // at the latest at the second one.
  mallopt(M_TOP_PAD, static_cast<int>(bytes));
  constexpr size_t kBlock = 64 * 1024;
  void* blocks[2] = {std::malloc(kBlock), nullptr};
  const auto top = [] { return reinterpret_cast<std::uintptr_t>(sbrk(0)); };
  const auto at = [](void* p) { return reinterpret_cast<std::uintptr_t>(p); };
  if (blocks[0] != nullptr && top() - at(blocks[0]) < bytes) blocks[1] = std::malloc(kBlock);
  size_t present = 0;
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = (at(blocks[0]) + page - 1) & ~(page - 1), end = top();
  // Only a range inside the heap as it just grew (the blocks come from it).
  if (blocks[0] != nullptr && begin < end && end - begin <= 2 * bytes + 4 * kBlock &&
      madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0) {
    present = end - begin;
  }
  std::free(blocks[1]);
  std::free(blocks[0]);
  return present;
#else
  (void)bytes;
  return 0;
#endif
}
