// Shared set-up of the species library tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fstream>
#include <string>
#include <vector>

#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "quillax/QXS.h"
#include "quillax/mod_moldata.h"
#include "quillax/mod_thermdata.h"

inline std::vector<std::string> test_file_lines(const std::string& relative) {
  std::ifstream in(std::string(OSKA_TEST_DATA_DIR) + "/" + relative);
  EXPECT_TRUE(in.good()) << relative;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Loads thermdata and moldata of one data set.
inline void load_data_set(const std::string& set) {
  THERMDATA_load_lines(test_file_lines(set + "/thermdata"));
  MOLDATA_load_lines(test_file_lines(set + "/moldata"));
}

inline void arm_species_conditions() {
  COND_arm(QXS_ERR_SPECIES(), QXS_ERR_THERMO(), QXS_ERR_MECHANISM(), QXS_ERR_MOLDATA());
}

// A four-line thermdata record with the given name, composition field text
// (columns 25-44), temperatures and all coefficients set to `a`.
inline std::vector<std::string> therm_record(const std::string& name, const std::string& composition,
                                             const std::string& temps = " 300.000  5000.000 1000.00",
                                             const std::string& a = " 1.00000000E+00") {
  std::string l1 = name;
  l1.resize(24, ' ');
  l1 += composition;
  l1.resize(44, ' ');
  l1 += "G ";  // columns 45-46
  l1 += temps;
  std::string coeffs5, coeffs4;
  for (int i = 0; i < 5; ++i) coeffs5 += a;
  for (int i = 0; i < 4; ++i) coeffs4 += a;
  return {l1, coeffs5, coeffs5, coeffs4};
}

// Fresh library with default capacities, tables allocated, conditions armed.
class SpeciesTest : public testing::Test {
 protected:
  void SetUp() override {
    QXS_reset();
    arm_species_conditions();
    QXS_init();
  }
  void TearDown() override { QXS_reset(); }
};

// Input files in a scratch folder that is also the data path.
class SpeciesInputTest : public testing::Test {
 protected:
  void SetUp() override {
    QXS_reset();
    arm_species_conditions();
    INP_init();
    char pattern[] = "/tmp/qxs_input_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    INP_set_path(dir_);
  }
  void TearDown() override {
    INP_reset();
    QXS_reset();
    std::filesystem::remove_all(dir_);
  }

  // A fresh start inside one test: empty tables, no open files.
  void restart() {
    INP_reset();
    QXS_reset();
    arm_species_conditions();
    INP_set_path(dir_);
  }

  void write_file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
  }
  // Copies thermdata and moldata of a data set into the scratch folder.
  void use_data_set(const std::string& set) {
    for (const char* file : {"thermdata", "moldata"}) {
      std::filesystem::copy_file(std::string(OSKA_TEST_DATA_DIR) + "/" + set + "/" + file, dir_ + "/" + file,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  // Opens an input file with `text` and reads its <SPECIES> section.
  void read_species(const std::string& text) {
    write_file("oska.inp", text);
    ASSERT_TRUE(INP_open(INP_MAIN_FILE, "oska.inp"));
    INP_next();
    ASSERT_TRUE(INP_tag("SPECIES", 1, 1));
    QXS_read_species();
  }

  std::string dir_;
};
