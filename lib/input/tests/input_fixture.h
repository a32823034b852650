// Shared helpers of the input library tests: a clean library state, a
// temporary folder for input files, and golden text for error exits.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "input/INP_basics.h"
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

// The four records of the position report of an input error.
inline std::string position_report(int line_number, std::string_view file, std::string_view message,
                                   std::string_view line, int start) {
  char head[128];
  std::snprintf(head, sizeof head, " Error: line  %11d in file %s", line_number, STR_fixed(file, 32).c_str());
  return lines({head, " " + std::string(message), " " + STR_fixed(line, start > 79 ? 999 : 80),
                std::string(static_cast<size_t>(start), ' ') + "^"});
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

class InputTest : public testing::Test {
 protected:
  void SetUp() override {
    INP_init();
    char pattern[] = "/tmp/inp_test_XXXXXX";
    dir_ = mkdtemp(pattern);
    INP_set_path(dir_.string());
  }
  void TearDown() override {
    INP_reset();
    std::filesystem::remove_all(dir_);
  }

  // Writes a file into the temporary folder; returns its name.
  std::string write(const std::string& name, std::string_view content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return name;
  }

  // Writes and opens the main input file "main.inp".
  void open_main(std::string_view content) {
    write("main.inp", content);
    ASSERT_TRUE(INP_open(INP_MAIN_FILE, "main.inp"));
  }

  std::filesystem::path dir_;
};
