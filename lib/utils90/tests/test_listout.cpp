#include "utils90/listout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(ListRealText, SeventeenSignificantDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0000000000000000"},
      {300.0, "300.00000000000000"},
      {0.5, "0.50000000000000000"},
      {-2.5, "-2.5000000000000000"},
      {0.0, "0.0000000000000000"},
      {1000.0, "1000.0000000000000"},
      {1.25e-5, "1.2500000000000001E-005"},
      {-6.02214e23, "-6.0221399999999997E+023"},
      {1e300, "1.0000000000000001E+300"},
      {0.09999999999999999999, "0.10000000000000001"},
      {9.9999999999999999e15, "1.0000000000000000E+016"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(LIST_real_text(c.value), c.text) << c.value;
  EXPECT_EQ(LIST_real_text(std::nan("")), "NaN");
}

TEST(ListRecord, PiecesAndSeparators) {
  EXPECT_EQ(LIST_format("ERROR: Degree of polynomial larger than", 8),
            " ERROR: Degree of polynomial larger than           8");
  EXPECT_EQ(LIST_format(5), "           5");
  EXPECT_EQ(LIST_format("a", "b"), " ab");
  EXPECT_EQ(LIST_format(12, "mol"), "          12 mol");
  EXPECT_EQ(LIST_format("x =", 0.5), " x = 0.50000000000000000");
  EXPECT_EQ(LIST_format(1.0, 2), " 1.0000000000000000           2");
  EXPECT_EQ(LIST_format("n", -1234567890123LL), " n -1234567890123");
  EXPECT_EQ(LIST_format(), " ");
}

TEST(ListRecord, WritesOneLineToStdout) {
  testing::internal::CaptureStdout();
  LIST_write("WARNING: value", 3);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " WARNING: value           3\n");
}
