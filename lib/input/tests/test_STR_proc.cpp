/*
 * Tests the string helpers and the line builder. The builder keeps one buffer between calls and
 * writes either to a text of a given width (STR_to_text, read back with STR_get) or to standard
 * output, where it wraps lines (STR_to_stdout, ended by STR_end_line). The fixture resets it
 * before and after each test, so that indentation, target and continuation mark set by one test do
 * not carry over.
 */
#include "input/STR_proc.h"

#include <gtest/gtest.h>

#include "input_fixture.h"

TEST(StrCompare, CaseAndTrailingBlanks) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Case and trailing blanks are ignored, but leading blanks are not. An empty string equals
  // blanks. Each pair is checked both ways round.
  for (const Case& c : {Case{"Species", "SPECIES   ", true}, Case{"SPECIE", "SPECIES", false},
                        Case{"gasphase", "GASPHASE", true}, Case{"a b", "A B ", true}, Case{" a", "a", false},
                        Case{"", "   ", true}, Case{"[", "{", false}}) {
    EXPECT_EQ(STR_equal_nocase(c.a, c.b), c.equal) << c.a << "|" << c.b;
    EXPECT_EQ(STR_equal_nocase(c.b, c.a), c.equal) << c.b << "|" << c.a;
  }
  EXPECT_TRUE(STR_in_set_nocase('Y', "y"));
  EXPECT_FALSE(STR_in_set_nocase('x', "yn"));
  // Bytes outside ASCII letters pass through unchanged.
  EXPECT_EQ(STR_upper("aZ_9é"), "AZ_9é");
  // Each part is trimmed at both ends before joining.
  EXPECT_EQ(STR_concat_trimmed("  ab ", " cd  "), "abcd");
}

class LineBuilder : public testing::Test {
 protected:
  void SetUp() override { STR_reset(); }
  void TearDown() override { STR_reset(); }
};

TEST_F(LineBuilder, CompactNumbers) {
  struct Case {
    double x;
    const char* text;
  };
  // Values from the single-precision 0.001 up to 1000 are written in fixed form with trailing
  // zeros dropped down to the point. Other values get an exponent of three digits.
  for (const Case& c : {Case{300.0, "300."}, Case{0.5, "0.5"}, Case{-2.50, "-2.5"}, Case{999.5, "999.5"},
                        Case{1000.0, "1000."}, Case{0.0, "0."}, Case{1.25e-5, "1.2500000000000001E-005"},
                        Case{1e-4, "1.E-004"}, Case{0.0011, "0.0011"},
                        // the lower bound is the single-precision 0.001, just above the double 0.001
                        Case{0.001, "1.E-003"}, Case{2.5e20, "2.5E+020"}}) {
    STR_to_text(120);
    STR_real(c.x);
    EXPECT_EQ(STR_get(), c.text) << c.x;
  }
  STR_to_text(120);
  STR_int(-42);
  STR_real_fmt(3.14159, "%8.3f");
  STR_words("  a   bc ");
  EXPECT_EQ(STR_get(), "-42 3.142 a bc");
  // An argument pads the text with blanks to that length.
  EXPECT_EQ(STR_get(20), "-42 3.142 a bc      ");
}

TEST_F(LineBuilder, StdoutWrapsAtWidthWithIndentationAndMark) {
  testing::internal::CaptureStdout();
  STR_to_stdout();
  STR_set_continuation('&');
  STR_indent(4);
  for (int i = 0; i < 12; ++i) STR_word("abcdefghi" + std::to_string(i % 10));
  STR_end_line();
  const std::string out = testing::internal::GetCapturedStdout();
  // Six words of 11 columns fill 4 + 66 = 70 columns; the seventh would reach 72.
  const std::string six = "abcdefghi0 abcdefghi1 abcdefghi2 abcdefghi3 abcdefghi4 abcdefghi5 ";
  EXPECT_EQ(out, "    " + six + "&\n    abcdefghi6 abcdefghi7 abcdefghi8 abcdefghi9 abcdefghi0 abcdefghi1\n");
}

TEST_F(LineBuilder, IndentationIsClampedAndTextWidthIsSoft) {
  STR_to_text(20);
  STR_indent(-100);
  STR_word("x");
  EXPECT_EQ(STR_get(), "x");
  STR_indent(100);  // clamped to 10; the line is longer than that but within the width: kept
  EXPECT_EQ(STR_get(), "x");
  STR_clear();
  // Clearing leaves the 10-column indentation, which is then padded to 12.
  EXPECT_EQ(STR_get(12), std::string(12, ' '));
  STR_word("01234567");  // columns 11-18
  STR_word("next");      // would reach the width: on a text it runs beyond
  EXPECT_EQ(STR_get(), "          01234567 next");
  STR_word("more");      // the buffer already exceeds the width: emptied to the indentation
  EXPECT_EQ(STR_get(), "          more");

  testing::internal::CaptureStdout();
  STR_to_stdout();
  STR_indent(100);
  STR_word("a");
  STR_end_line();
  // On standard output the same request of 100 gives 36 columns of indentation.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(36, ' ') + "a\n");
}
