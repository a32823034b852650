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

// The heap is grown only in a process whose blocks come from the heap: a
// library's caller that did not choose so keeps its allocator as it was.
// (First in the file: the setting lasts for the rest of the process.)
TEST(PrefaultHeap, NothingUnlessLargeBlocksComeFromTheHeap) {
  EXPECT_EQ(UTL_prefault_heap(1 << 20), 0u);
}

// Two calls, the second with the free space the first left at the top of
// the heap; then 3 MB written for the first time in blocks the heap serves,
// small ones and one above the default threshold for a mapping of its own:
// 768 pages, each a page fault unless the heap had them present already.
TEST(PrefaultHeap, FirstTouchesCostNoPageFaults) {
  constexpr size_t kBytes = 4 << 20, kBlock = 32 * 1024, kBlocks = 64, kLarge = 1 << 20;
  UTL_keep_large_blocks_in_heap();
  const size_t first = UTL_prefault_heap(kBytes / 4);
  if (first == 0) GTEST_SKIP() << "the allocator or the kernel does not allow it";
  EXPECT_GE(first, kBytes / 4);
  EXPECT_GE(UTL_prefault_heap(kBytes), kBytes);
  std::vector<std::unique_ptr<char[]>> blocks;
  blocks.reserve(kBlocks + 1);
  const long before = minor_faults();
  for (size_t b = 0; b < kBlocks; ++b) {
    blocks.emplace_back(new char[kBlock]);
    std::memset(blocks.back().get(), 1, kBlock);
  }
  blocks.emplace_back(new char[kLarge]);
  std::memset(blocks.back().get(), 1, kLarge);
  EXPECT_LT(minor_faults() - before, 32);
}
