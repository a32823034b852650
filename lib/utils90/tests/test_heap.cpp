#include "utils90/heap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace

// 2 MB written for the first time in blocks the heap serves: 512 pages,
// each a page fault unless the heap had them present already.
TEST(PrefaultHeap, FirstTouchesCostNoPageFaults) {
  constexpr size_t kBytes = 4 << 20, kBlock = 32 * 1024, kBlocks = 64;
  const size_t present = UTL_prefault_heap(kBytes);
  if (present == 0) GTEST_SKIP() << "the allocator or the kernel does not allow it";
  EXPECT_GE(present, kBytes);
  std::vector<std::unique_ptr<char[]>> blocks;
  blocks.reserve(kBlocks);
  const long before = minor_faults();
  for (size_t b = 0; b < kBlocks; ++b) {
    blocks.emplace_back(new char[kBlock]);
    std::memset(blocks.back().get(), 1, kBlock);
  }
  EXPECT_LT(minor_faults() - before, 32);
}
