// Shared set-up of the reaction library tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "quillax/QXRG_ReadGasinp.h"
#include "quillax/QXS.h"
#include "quillax/QXSG.h"
#include "quillax/QXSM.h"
#include "quillax/modQXR.h"
#include "registry_test_support.h"
#include "stop_expectations.h"

inline std::string shared_data(const std::string& relative) { return std::string(OSKA_TEST_DATA_DIR) + "/" + relative; }

// Lines of a file, as a line source over a shared position.
class LineFeed {
 public:
  explicit LineFeed(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  static LineFeed from_file(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return LineFeed(std::move(lines));
  }
  QXR_LineSource source() {
    return [this](std::string& line) {
      if (pos_ >= lines_.size()) return false;
      line = lines_[pos_++];
      return true;
    };
  }
  size_t position() const { return pos_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  size_t pos_ = 0;
};

// Test-side reading of the collision-efficiency block that follows END
// (cells of 9 columns: names on one line, efficiencies on the next).
inline void apply_coll_block(LineFeed& feed) {
  const auto& lines = feed.lines();
  size_t i = feed.position();
  while (i < lines.size() && lines[i].substr(0, 4) != "COLL") ++i;
  for (++i; i + 1 < lines.size() && lines[i].substr(0, 3) != "END"; i += 2) {
    std::string names = lines[i], values = lines[i + 1];
    names.resize(80, ' ');
    values.resize(80, ' ');
    const int m = QXSM_find(names.substr(0, 8));
    for (size_t cell = 0; cell < 7; ++cell) {
      std::string sp = names.substr(9 + 9 * cell, 8);
      if (sp.find_first_not_of(' ') == std::string::npos) continue;
      QXSM_set_efficiency(m, QXSG_find(sp), std::stod(values.substr(9 + 9 * cell, 9)));
    }
  }
}

// Asserts that no error condition was raised while reading.
inline void expect_no_reading_errors() {
  EXPECT_FALSE(QXS_ERR_MECHANISM().raised()) << QXS_ERR_MECHANISM().message();
  EXPECT_FALSE(QXS_ERR_SPECIES().raised()) << QXS_ERR_SPECIES().message();
  EXPECT_FALSE(QXS_ERR_THERMO().raised()) << QXS_ERR_THERMO().message();
}

// Species of a data set's gas phase, a fresh reaction library, and the
// set's thermodynamic data.
class ReactionTest : public testing::Test {
 protected:
  void SetUp() override {
    QXS_reset();
    QXR_Reset();
    arm_species_conditions();
    QXS_set_capacities(110, 50, 15, 3);
    QXS_init();
    QXR_Init();
  }
  void TearDown() override {
    QXR_Reset();
    QXS_reset();
  }

  void load_shared(const std::string& set) {
    THERMDATA_load_lines(read_lines(shared_data(set + "/thermdata")));
    MOLDATA_load_lines(read_lines(shared_data(set + "/moldata")));
  }
  static std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void add_gas(const std::vector<std::string>& names) {
    for (const auto& n : names) QXSG_add(n);
  }
  // Reads a shared mechanism file with its collision block.
  void read_shared_mechanism(const std::string& set, const std::string& file) {
    LineFeed feed = LineFeed::from_file(shared_data(set + "/" + file));
    QXRG_ReadGasinp(feed.source());
    apply_coll_block(feed);
  }
  // Registry concentrations from gas concentrations (third bodies filled).
  static std::vector<double> registry_conc(const std::vector<double>& cg) {
    std::vector<double> cr(static_cast<size_t>(QXS_count()), 0.0);
    QXSG_scatter(cr, cg);
    return cr;
  }
  static void expect_no_errors() { expect_no_reading_errors(); }
};

// Captures standard output (C stdio) of a block.
template <class F>
std::string captured(F&& f) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Relative closeness with an absolute floor.
inline bool close(double a, double b, double rel, double abs_floor) {
  return std::fabs(a - b) <= rel * std::fabs(b) + abs_floor;
}

// <SPECIES> and <MECHANISM> read from an input file in a scratch folder
// that holds the data files of the platinum set: gas species, a platinum
// surface and the third body M.
class MechanismInputTest : public SpeciesInputTest {
 protected:
  static constexpr const char* kSpecies =
      "<SPECIES>\n"
      "  <GASPHASE> H2 H O O2 OH H2O HO2 H2O2 CH4 CO CO2 AR </GASPHASE>\n"
      "  <SURFACE> name PT mol/m2 2.7063e-5 PT(S) H(S) O(S) OH(S) H2O(S) CO(S) CH3(S)\n"
      "    <INITIAL> PT(S) 1 </INITIAL> </SURFACE>\n"
      "  <THIRD-BODY> M 1 AR </THIRD-BODY>\n"
      "</SPECIES>\n";

  void SetUp() override {
    SpeciesInputTest::SetUp();
    QXR_Reset();
    use_data_set("pt-ch4");
  }
  void TearDown() override {
    QXR_Reset();
    SpeciesInputTest::TearDown();
  }
  // Reads the species above and a <MECHANISM> section with `body`; the
  // species take lines 1 to 6, <MECHANISM> line 7 and the body starts on
  // line 8.
  void read_mechanism(const std::string& body) {
    write_file("oska.inp", std::string(kSpecies) + "<MECHANISM>\n" + body + "\n</MECHANISM>\n");
    ASSERT_TRUE(INP_open(INP_MAIN_FILE, "oska.inp"));
    INP_next();
    ASSERT_TRUE(INP_tag("SPECIES", 1, 1));
    QXS_read_species();
    INP_next();
    ASSERT_TRUE(INP_tag("MECHANISM", 1, 1));
    QXR_ReadMechanism();
  }
  // The same with standard output captured and returned.
  std::string read_mechanism_output(const std::string& body) {
    return captured([&] { read_mechanism(body); });
  }
  static int sp(const char* name) { return QXS_find(name); }
  static void expect_no_errors() { expect_no_reading_errors(); }
};

// The four records of an input error report in the file "oska.inp"; the
// caret stands under the `nth` occurrence of `token` in `line`.
inline std::string input_report(int line_number, std::string_view message, std::string_view line,
                                std::string_view token, int nth = 1) {
  return position_report(line_number, "oska.inp", message, line, column_of(line, token, nth));
}
