// The sweep picture: which columns make its lines, and the data each line
// gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "SWEEP_plot.h"

namespace fs = std::filesystem;

namespace {

// T0 x phi x p, with phi written once as "1" and once as "1.0".
SweepTable grid() {
  SweepTable table{{"T0", "phi", "p", "fuel"}, {}};
  for (const char* p : {"1e5", "2e5"})
    for (const char* phi : {"1", "2"})
      for (const char* T0 : {"1000", "1100"})
        table.rows.push_back({T0, std::string(phi) == "1" && std::string(p) == "2e5" ? "1.0" : phi, p, "H2"});
  return table;
}

TEST(SweepPlot, LinesStandForEveryOtherVariedColumn) {
  const SweepTable table = grid();
  struct Case {
    std::string x, first;
    std::vector<std::string> columns;
  };
  const std::vector<Case> cases = {
      {"T0", "", {"phi", "p"}},       {"T0", "p", {"p", "phi"}},   {"T0", "phi", {"phi", "p"}},
      {"phi", "", {"T0", "p"}},       {"p", "fuel", {"T0", "phi"}}, {"T_final_K", "", {"T0", "phi", "p"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SWEEP_line_columns(table, c.x, c.first), c.columns) << c.x << " " << c.first;
  const SweepTable single{{"T0", "phi"}, {{"1000", "1"}, {"1100", "1"}}};
  EXPECT_TRUE(SWEEP_line_columns(single, "T0", "").empty());
}

// With two varied columns besides x, no line joins points of different
// pressures: one line per (phi, p), its points in the order of x.
TEST(SweepPlot, OneLinePerCombinationOfTheOtherVariedColumns) {
  char pattern[] = "/tmp/oska_sweep_plot_XXXXXX";
  const std::string sweep = mkdtemp(pattern);
  const SweepTable table = grid();
  {
    std::ofstream summary(sweep + "/summary.csv");
    summary << "row,T0,phi,p,fuel,state,exit,ignition_time_T0_plus_400K_s\n";
    for (size_t k = 0; k < table.rows.size(); ++k) {
      const auto& r = table.rows[k];
      summary << k + 1 << ',' << r[0] << ',' << r[1] << ',' << r[2] << ',' << r[3] << ",ok,0," << k + 1 << "e-4\n";
    }
  }
  PlotRequest request;
  std::string error;
  ASSERT_TRUE(SWEEP_parse_plot("ignition_time_T0_plus_400K_s,1000/T0", request, error)) << error;
  request.png = sweep + "/picture.png";
  const bool drawn = SWEEP_plot(sweep, table, request, error);
  std::ifstream in(sweep + "/plot.dat");
  std::ostringstream data;
  data << in.rdbuf();
  EXPECT_EQ(data.str(),
            "# phi = 1, p = 1e5\n0.9090909091 0.0002\n1 0.0001\n\n\n"
            "# phi = 2, p = 1e5\n0.9090909091 0.0004\n1 0.0003\n\n\n"
            "# phi = 1.0, p = 2e5\n0.9090909091 0.0006\n1 0.0005\n\n\n"
            "# phi = 2, p = 2e5\n0.9090909091 0.0008\n1 0.0007\n\n\n");
  EXPECT_TRUE(drawn) << error;
  fs::remove_all(sweep);
}

}  // namespace
