// Shared set-up of the species library tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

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
