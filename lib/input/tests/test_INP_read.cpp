#include "input/INP_read.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "input_fixture.h"

namespace {

using Tokens = std::vector<std::pair<std::string, int>>;

// Reads `count` tokens from the top of the stack.
Tokens read_tokens(int count) {
  Tokens tokens;
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int kind = INP_next_token(text);
    tokens.emplace_back(text, kind);
  }
  return tokens;
}

}  // namespace

using TokenReader = InputTest;

TEST_F(TokenReader, SplitsAndClassifiesTokens) {
  open_main(
      "<OSKA>\n"
      "  <GASPHASE >   ! inlet\n"
      "    T = 300 [K]\n"
      "T=300 T,300,T 300\n"
      "H2 0.1, N2 *\n"
      "300!note # more\n"
      "\"a ! b\" \"\" yes Y NO yesno\n"
      "1.5d-3 1.5.3 1e 1eX -3. .5 + 3a e5\n"
      "a\tb\r\n"
      "</GASPHASE>\n");
  const Tokens expected = {
      {"OSKA", INP_OPEN_TAG}, {"GASPHASE", INP_OPEN_TAG},
      {"T", INP_WORD}, {"300", INP_NUMBER}, {"[K]", INP_WORD},
      {"T", INP_WORD}, {"300", INP_NUMBER}, {"T", INP_WORD}, {"300", INP_NUMBER},
      {"T", INP_WORD}, {"300", INP_NUMBER},
      {"H2", INP_WORD}, {"0.1", INP_NUMBER}, {"N2", INP_WORD}, {"*", INP_WORD},
      {"300", INP_NUMBER},
      {"a ! b", INP_WORD}, {"", INP_WORD}, {"yes", INP_YESNO}, {"Y", INP_YESNO}, {"NO", INP_YESNO},
      {"yesno", INP_WORD},
      {"1.5d-3", INP_NUMBER}, {"1.5.3", INP_WORD}, {"1e", INP_NUMBER}, {"1eX", INP_WORD},
      {"-3.", INP_NUMBER}, {".5", INP_NUMBER}, {"+", INP_WORD}, {"3a", INP_WORD}, {"e5", INP_WORD},
      {"a", INP_WORD}, {"b", INP_WORD},
      {"GASPHASE", INP_CLOSE_TAG}};
  EXPECT_EQ(read_tokens(static_cast<int>(expected.size())), expected);
}

TEST_F(TokenReader, NumberValues) {
  struct Case {
    const char* token;
    bool ok;
    double value;
  };
  for (const Case& c : {Case{"5", true, 5}, Case{"-3.", true, -3}, Case{".5", true, 0.5}, Case{"1e5", true, 1e5},
                        Case{"2.5D-3", true, 2.5e-3}, Case{"1e", true, 1}, Case{"1E+", true, 1},
                        Case{"+7d2", true, 700}, Case{"1e999", false, 0}, Case{"x", false, 0},
                        Case{"1.2.3", false, 0}}) {
    double value = -1;
    EXPECT_EQ(INP_number_value(c.token, value), c.ok) << c.token;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.token;
    }
  }
}

TEST_F(TokenReader, SeparatorAndUnitFollowsFlag) {
  open_main("a = b c, d 300 [K]\n300\n[K] 5 ! [K]\n");
  std::string text;
  INP_next_token(text);
  EXPECT_EQ(INP_last_separator(), ' ');
  INP_next_token(text);
  EXPECT_EQ(INP_last_separator(), '=');
  INP_next_token(text);
  EXPECT_EQ(INP_last_separator(), ' ');
  INP_next_token(text);
  EXPECT_EQ(INP_last_separator(), ',');
  INP_next_token(text);
  EXPECT_EQ(text, "300");
  EXPECT_TRUE(INP_unit_follows());
  INP_next_token(text);
  EXPECT_EQ(text, "[K]");
  // A bracket group on the next line does not belong to the number.
  INP_next_token(text);
  EXPECT_EQ(text, "300");
  EXPECT_FALSE(INP_unit_follows());
  INP_next_token(text);
  EXPECT_EQ(text, "[K]");
  INP_next_token(text);
  EXPECT_EQ(text, "5");
  EXPECT_FALSE(INP_unit_follows());
}

TEST_F(TokenReader, LongLinesAreCutAt999Columns) {
  std::string line(990, ' ');
  line += "abcdefghijklmnop";  // columns 991-1006
  open_main(line + "\nnext\n");
  std::string text;
  INP_next_token(text);
  EXPECT_EQ(text, "abcdefghi");
  INP_next_token(text);
  EXPECT_EQ(text, "next");
}

TEST_F(TokenReader, TakeLineAndNthToken) {
  open_main("rate = k1 * c(H2) ! comment \"x\"\nnext\n");
  std::string text;
  INP_next_token(text);
  EXPECT_EQ(INP_take_line(), "rate = k1 * c(H2)");
  INP_next_token(text);
  EXPECT_EQ(text, "next");

  std::string token;
  EXPECT_EQ(INP_nth_token("DEFINE T2 = Tin + 50", 3, token), INP_WORD);
  EXPECT_EQ(token, "Tin");
  EXPECT_EQ(INP_nth_token("INCLUDE \"my file.inp\" 3", 2, token), INP_WORD);
  EXPECT_EQ(token, "my file.inp");
  EXPECT_EQ(INP_nth_token("a 3", 2, token), INP_NUMBER);
  EXPECT_EQ(INP_nth_token("a 3", 3, token), 0);
  EXPECT_EQ(INP_nth_token("", 1, token), 0);
}

TEST_F(TokenReader, SyntaxErrorsShowTheLine) {
  struct Case {
    const char* line;
    const char* message;
  };
  for (const Case& c : {Case{"x <A<B>", " Error: no < inside a tag allowed"}, Case{"x {GET a", " Error: missing }"},
                        Case{"\"open", " Error: missing \""}, Case{"3 [m", " Error: missing ]"},
                        Case{"{a {b}}", " Error: brackets {} and [] cannot be nested"},
                        Case{"3 [m[s]]", " Error: brackets {} and [] cannot be nested"},
                        Case{"3 [m{s}]", " Error: brackets {} and [] cannot be nested"}}) {
    write("bad.inp", std::string(c.line) + "\n");
    EXPECT_STOP(
        {
          INP_open(INP_MAIN_FILE, "bad.inp");
          std::string text;
          while (true) INP_next_token(text);
        },
        lines({c.message, std::string(" ") + c.line}));
  }
}

TEST_F(TokenReader, EndOfMainFileWhileReading) {
  open_main("<OSKA>\n");
  EXPECT_STOP(
      {
        std::string text;
        while (true) INP_next_token(text);
      },
      lines({" Error reading file main.inp" + std::string(24, ' '), " Probably, unexpected end of file"}));
}
