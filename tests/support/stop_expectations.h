// Golden text for runs that end through the input library: standard output
// lines, the position report of an input error, and a death-test macro that
// expects exit status 1 with given closing lines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "input/STR_proc.h"

// Escapes `text` for a death-test regular expression.
inline std::string regex_quote(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Output lines as written to standard output.
inline std::string lines(std::initializer_list<std::string_view> records) {
  std::string out;
  for (std::string_view record : records) {
    out += record;
    out += '\n';
  }
  return out;
}

// The four records of the position report of an input error; `start` is the
// 1-based column of the token under which the caret stands.
inline std::string position_report(int line_number, std::string_view file, std::string_view message,
                                   std::string_view line, int start) {
  char head[128];
  std::snprintf(head, sizeof head, " Error: line  %11d in file %s", line_number, STR_fixed(file, 32).c_str());
  return lines({head, " " + std::string(message), " " + STR_fixed(line, start > 79 ? 999 : 80),
                std::string(static_cast<size_t>(start), ' ') + "^"});
}

// 1-based column of the occurrence number `nth` of `token` in `line`.
inline int column_of(std::string_view line, std::string_view token, int nth = 1) {
  size_t pos = 0;
  for (int i = 0; i < nth; ++i) {
    pos = line.find(token, i == 0 ? 0 : pos + 1);
    if (pos == std::string_view::npos) ADD_FAILURE() << token << " not in " << line;
  }
  return static_cast<int>(pos) + 1;
}

// Runs `statement` in a child with its standard output on standard error and
// expects exit status 1 with `expected` (plain text, not a pattern) at the
// end of the output.
#define EXPECT_STOP(statement, expected)                                                   \
  EXPECT_EXIT(                                                                             \
      {                                                                                    \
        dup2(STDERR_FILENO, STDOUT_FILENO);                                                \
        statement;                                                                         \
        std::fflush(stdout);                                                               \
        std::_Exit(99);                                                                    \
      },                                                                                   \
      testing::ExitedWithCode(1), regex_quote(expected) + "$")
