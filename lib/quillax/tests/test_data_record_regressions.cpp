// Replays the data-file inputs kept under tests/fuzz-regressions/data_records:
// each once showed a fault of the thermdata or moldata readers. Every input
// is parsed as a thermdata record and as moldata entries, and read as the
// data of a gas species, as a run would.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "quillax/QXSG.h"
#include "registry_test_support.h"

namespace {

std::vector<std::filesystem::path> regression_inputs() {
  const auto folder = std::filesystem::path(OSKA_TEST_DATA_DIR).parent_path() / "fuzz-regressions" / "data_records";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

using DataRecordRegressions = SpeciesTest;

TEST_F(DataRecordRegressions, ReadWithoutFaultAndOnlyFiniteNumbersAccepted) {
  const auto inputs = regression_inputs();
  ASSERT_FALSE(inputs.empty());
  for (const auto& file : inputs) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<std::string> lines = lines_of(file);
    if (lines.size() >= 4) {
      const ThermRecord r = THERMDATA_parse({lines[0], lines[1], lines[2], lines[3]});
      if (r.ok) {
        EXPECT_TRUE(finite({r.t_low, r.t_high, r.t_switch}));
        for (size_t n = 0; n < 7; ++n) EXPECT_TRUE(finite({r.upper[n], r.lower[n]}));
      }
    }
    for (const std::string& line : lines) {
      const MolEntry e = MOLDATA_parse(line);
      if (e.reals_ok) {
        EXPECT_TRUE(finite({e.eps_k, e.sigma, e.mu, e.alpha, e.zrot298}));
      }
    }

    // The species named by the first line, read from these lines as data files.
    QXS_reset();
    arm_species_conditions();
    QXS_init();
    THERMDATA_load_lines(lines);
    MOLDATA_load_lines(std::span(lines).subspan(std::min<size_t>(lines.size(), 4)));
    const std::string name = lines.empty() ? "X" : lines[0].substr(0, std::min<size_t>(lines[0].size(), 8));
    testing::internal::CaptureStdout();
    ASSERT_GE(QXSG_add(name), 1);
    const int k = QXS_find(name);
    for (const double T : {1.0, 300.0, 1000.0, 6000.0}) {
      (void)QXS_cp(k, T);
      (void)QXS_h(k, T);
      (void)QXS_s(k, T);
    }
    testing::internal::GetCapturedStdout();
  }
}

// The input that showed an overflowing coefficient: the record is rejected
// instead of giving the species an infinite heat capacity.
TEST_F(DataRecordRegressions, OverflowingCoefficientIsIncorrectThermdata) {
  const auto folder = std::filesystem::path(OSKA_TEST_DATA_DIR).parent_path() / "fuzz-regressions" / "data_records";
  THERMDATA_load_lines(lines_of(folder / "coefficient-overflow"));
  testing::internal::CaptureStdout();
  QXS_add("AR", 0, QXS_TYPE_SURFACE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ERROR: incorrect thermdata for species AR      \n");
  EXPECT_TRUE(COND_caught(QXS_ERR_THERMO()));
}
