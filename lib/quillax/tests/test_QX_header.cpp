#include "quillax/QX_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

std::string captured(void (*print)()) {
  testing::internal::CaptureStdout();
  print();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

std::string framed(const std::string& inner) { return "****" + inner + "****\n"; }

}  // namespace

TEST(Banner, WholeBannerOfTheReactorProgram) {
  const std::string stars(72, '*');
  const std::string expected =
      "\n" + stars + "\n" +
      framed(std::string(25, ' ') + "QUILLAX * OSKA" + std::string(25, ' ')) +
      framed(std::string(30, ' ') + "tank" + std::string(30, ' ')) +
      framed(std::string(28, ' ') + "reactor" + std::string(29, ' ')) +
      framed(std::string(18, ' ') + "VERSION 2.7.1 ** 2018/08/01" + std::string(19, ' ')) +
      stars + "\n";
  EXPECT_EQ(captured([] { QX_header("QUILLAX * OSKA", "tank|reactor", "x", "y", " "); }), expected);
}

TEST(Banner, LinePlacement) {
  // Odd length: one blank column less on the left than on the right.
  EXPECT_EQ(captured([] { QX_header_line("abc"); }),
            framed(std::string(30, ' ') + "abc" + std::string(31, ' ')));
  // Leading blanks count towards the length.
  EXPECT_EQ(captured([] { QX_header_line("  ab  "); }),
            framed(std::string(30, ' ') + "  ab" + std::string(30, ' ')));
  // A part of 70 characters overwrites the border.
  EXPECT_EQ(captured([] { QX_header_line(std::string(70, 'x')); }), "*" + std::string(70, 'x') + "*\n");
  EXPECT_EQ(captured([] { QX_header_line(std::string(80, 'y')); }), std::string(72, 'y') + "\n");
  EXPECT_EQ(captured([] { QX_header_line("   "); }), "");
}

TEST(Banner, SplitRules) {
  // Two "|" in a row give a blank part, which prints nothing; a final "|" is kept.
  const std::string lines = captured([] { QX_header("a||b|", ""); });
  EXPECT_NE(lines.find(framed(std::string(31, ' ') + "a" + std::string(32, ' '))), std::string::npos);
  EXPECT_NE(lines.find(framed(std::string(31, ' ') + "b|" + std::string(31, ' '))), std::string::npos);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 6);
  EXPECT_NE(captured([] { QX_header("|", ""); }).find(framed(std::string(31, ' ') + "|" + std::string(32, ' '))),
            std::string::npos);
}
