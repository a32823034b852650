#include "input/INP_basics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace {
void first() { std::puts("first"); }
void second() { std::puts("second"); }
}  // namespace

TEST(CleanExitChain, RunsMostRecentFirstOnceEachAndEndsWithStatus) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        INP_at_exit(first);
        INP_at_exit(second);
        INP_at_exit(first);  // already registered: ignored
        INP_stop(3);
      },
      testing::ExitedWithCode(3), "^second\nfirst\n$");
}
