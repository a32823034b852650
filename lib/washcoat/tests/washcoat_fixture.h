// Shared set-up of the washcoat and surface-model tests: a clean input
// library with a temporary folder, a small species set (three gas species,
// two surface types with three surface species) and golden text for runs
// that end with an input error.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "input/STR_proc.h"
#include "quillax/QXS.h"
#include "quillax/QXSG.h"
#include "quillax/QXSS.h"
#include "washcoat/WC_profile.h"

inline std::string regex_quote(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

inline std::string lines(std::initializer_list<std::string_view> records) {
  std::string out;
  for (std::string_view record : records) {
    out += record;
    out += '\n';
  }
  return out;
}

// The four records of an input error report; `start` is the 1-based column
// of the token under which the caret stands.
inline std::string position_report(int line_number, std::string_view file, std::string_view message,
                                   std::string_view line, int start) {
  char head[128];
  std::snprintf(head, sizeof head, " Error: line  %11d in file %s", line_number, STR_fixed(file, 32).c_str());
  return lines({head, " " + std::string(message), " " + STR_fixed(line, start > 79 ? 999 : 80),
                std::string(static_cast<size_t>(start), ' ') + "^"});
}

// 1-based column of the first occurrence of `token` in `line` at or after
// the occurrence number `nth` (1-based).
inline int column_of(std::string_view line, std::string_view token, int nth = 1) {
  size_t pos = 0;
  for (int i = 0; i < nth; ++i) {
    pos = line.find(token, i == 0 ? 0 : pos + 1);
    if (pos == std::string_view::npos) ADD_FAILURE() << token << " not in " << line;
  }
  return static_cast<int>(pos) + 1;
}

// Runs `statement` in a child with its standard output on standard error and
// expects exit status 1 with `expected` at the end of the output.
#define EXPECT_STOP(statement, expected)                                                   \
  EXPECT_EXIT(                                                                             \
      {                                                                                    \
        dup2(STDERR_FILENO, STDOUT_FILENO);                                                \
        statement;                                                                         \
        std::fflush(stdout);                                                               \
        std::_Exit(99);                                                                    \
      },                                                                                   \
      testing::ExitedWithCode(1), regex_quote(expected) + "$")

class WashcoatTest : public testing::Test {
 protected:
  void SetUp() override {
    INP_init();
    char pattern[] = "/tmp/wc_test_XXXXXX";
    dir_ = mkdtemp(pattern);
    INP_set_path(dir_.string());
    QXS_reset();
    COND_arm(QXS_ERR_SPECIES(), QXS_ERR_THERMO(), QXS_ERR_MECHANISM(), QXS_ERR_MOLDATA());
    QXS_init();
    QXS_set_autoread(false);  // no data files needed
    QXSG_add("H2");
    QXSG_add("O2");
    QXSG_add("H2O");
    if (with_surface_) {
      QXSS_define_type(1, "PT", 2.72e-5);
      QXSS_add("PT(S)", 1, 1);
      QXSS_add("O(S)", 1, 1);
      QXSS_define_type(2, "RH", 1.0e-5);
      QXSS_add("H(S)", 1, 2);
    }
    QXWC_Reset();
  }
  void TearDown() override {
    INP_reset();
    QXS_reset();
    std::filesystem::remove_all(dir_);
  }

  // Writes and opens the main input file "main.inp".
  void open_main(std::string_view content) {
    std::ofstream(dir_ / "main.inp", std::ios::binary) << content;
    ASSERT_TRUE(INP_open(INP_MAIN_FILE, "main.inp"));
  }

  // Opens `content` and reads one diffusion-model element of `model` from it.
  void read_model(std::string_view model, std::string_view content) {
    open_main(content);
    INP_next();
    QXWC_ReadModel(model);
  }

  bool with_surface_ = true;
  std::filesystem::path dir_;
};
