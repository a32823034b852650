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

#include "stop_expectations.h"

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
