// "steady yes": the steady state of a flowing tank against long transient
// runs, the pseudo-transient fallback from a far start, the record and the
// summary lines it adds, the refusal of a closed tank and a failure to converge.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "oska_run_support.h"

using namespace oska_run;

namespace {

// psr-h2-air's <OSKA> with `extra` after its pressure and the profile
// ending at `t_end` (one entry, no integration, when 0).
void psr_input(const fs::path& dir, const std::string& extra, const std::string& t_end) {
  std::string input = read_file(dir / "oska.inp");
  const std::string pressure = "  p 1 [atm]\n";
  const size_t at = input.find(pressure);
  ASSERT_NE(at, std::string::npos);
  input.insert(at + pressure.size(), extra);
  const std::string last = "    1.0 [s]  900.0 [K]\n";
  const size_t end = input.find(last);
  ASSERT_NE(end, std::string::npos);
  input.replace(end, last.size(), t_end == "0" ? "" : "    " + t_end + " [s]  900.0 [K]\n");
  std::ofstream(dir / "oska.inp") << input;
}

// pt-ch4's tank (platinum wall, T forced to 1000 K) fed with its own
// mixture and emptied with a residence time of 0.1 s.
void wall_input(const fs::path& dir, const std::string& extra, const std::string& t_end) {
  replace_reactor(dir, "<OSKA>\n p 101325.0 [Pa]\n <T-PROFILE> 0.0 [s] 1000.0 [K]" +
                           (t_end == "0" ? std::string() : " " + t_end + " [s] 1000.0 [K]") +
                           " </T-PROFILE>\n V_gas 0.0001 [m3]\n"
                           " <GASPHASE> CH4 0.05 O2 0.10 AR 0.85 </GASPHASE>\n"
                           " <SURFACE> gaschem no <WALL> surfchem yes mechanism wall </WALL> </SURFACE>\n"
                           " interface_area 1.0e-2 [m2]\n Textern yes\n atol 1.0E-20 [mol]\n csv yes\n" +
                           extra +
                           " <INLET> <GASPHASE> T Textern volume_flux 1.0e-3 [m3/s]"
                           " CH4 0.05 O2 0.10 AR 0.85 </GASPHASE> </INLET>\n"
                           " <OUTLET> <GASPHASE> tau 0.1 [s] </GASPHASE> </OUTLET>\n</OSKA>\n");
}

// The last row of oska.csv by column name.
std::vector<std::pair<std::string, double>> last_csv_row(const fs::path& dir) {
  const auto lines = split_lines(read_file(dir / "oska.csv"));
  std::vector<std::pair<std::string, double>> row;
  if (lines.size() < 2) {
    ADD_FAILURE() << "oska.csv has " << lines.size() << " lines";
    return row;
  }
  const auto names = split_items(lines.front(), ',');
  const auto values = split_items(lines.back(), ',');
  EXPECT_EQ(names.size(), values.size());
  for (size_t k = 0; k < names.size() && k < values.size(); ++k) row.emplace_back(names[k], std::stod(values[k]));
  return row;
}

// T, the mole fractions above 1e-10 and the coverages above 1e-10 agree to
// `tolerance` relative.
void expect_same_state(const fs::path& steady, const fs::path& transient, double tolerance) {
  const auto a = last_csv_row(steady), b = last_csv_row(transient);
  ASSERT_EQ(a.size(), b.size());
  int compared = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    const std::string& name = a[k].first;
    const bool state = name == "T [K]" || name.rfind("x_", 0) == 0 || name.rfind("cov_", 0) == 0;
    if (!state || !(std::fabs(b[k].second) > 1e-10)) continue;
    EXPECT_NEAR(a[k].second, b[k].second, tolerance * std::fabs(b[k].second)) << name;
    ++compared;
  }
  EXPECT_GT(compared, 5);
}

std::string summary_value(const fs::path& dir, const std::string& key) {
  for (const std::string& line : split_lines(read_file(dir / "oska.summary"))) {
    if (line.rfind(key + " = ", 0) == 0) return line.substr(key.size() + 3);
  }
  return "(missing)";
}

// Two runs in their own folders under the test's folder.
struct Pair {
  Folder folder{fresh_folder()};
  fs::path steady = folder.path / "steady", transient = folder.path / "transient";
  explicit Pair(const std::string& example) {
    for (const fs::path& dir : {steady, transient}) {
      fs::copy(fs::path(OSKA_EXAMPLES_DIR) / example, dir, fs::copy_options::recursive);
    }
  }
  // Runs both (inputs written) and compares their last states.
  void expect_same_end(double tolerance) const {
    const Outcome a = run_oska(steady), b = run_oska(transient);
    ASSERT_EQ(a.status, 0) << a.out << a.err;
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    expect_same_state(steady, transient, tolerance);
    EXPECT_EQ(summary_value(steady, "steady_state"), "converged");
  }
};

}  // namespace

// From the feed itself (no integration: the profile ends at 0) the solver
// must take pseudo-transient steps through ignition; its state is that of a
// transient run of 50 residence times at a tight tolerance.
TEST(Steady, StirredTankFromFarAgreesWithLongTransient) {
  Pair runs("psr-h2-air");
  psr_input(runs.steady, "  steady yes\n  csv yes\n", "0");
  psr_input(runs.transient, "  rtol 1e-10\n  csv yes\n", "5.0");
  runs.expect_same_end(1e-6);
  EXPECT_GT(std::stoi(summary_value(runs.steady, "steady_pseudo_transient_steps")), 0);
  EXPECT_LT(std::stod(summary_value(runs.steady, "steady_residual_norm")), 0.01);
  EXPECT_GT(std::stod(summary_value(runs.steady, "T_final_K")), 2000.0);
  // The start and the steady state, both at the end time.
  const Table plot = read_plot(runs.steady);
  ASSERT_EQ(plot.rows.size(), 2u);
  EXPECT_EQ(plot.rows[1][0], 0.0);
  EXPECT_NEAR(plot.rows[1][plot.column("T")], std::stod(summary_value(runs.steady, "T_final_K")), 0.01);
  EXPECT_EQ(split_lines(read_file(runs.steady / "oska.csv")).size(), 3u);
}

// After the integration the transient is a close guess: a few Newton
// iterations, no pseudo-transient step, and one more record at the end time.
// The summary's lines stand in a fixed order after the steadiness.
TEST(Steady, AfterTheTransientNewtonAloneConverges) {
  const Folder dir(copy_example("psr-h2-air"));
  psr_input(dir.path, "  steady yes\n", "1.0");
  const Outcome o = run_oska(dir.path);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const Table plot = read_plot(dir.path);
  ASSERT_GE(plot.rows.size(), 3u);
  const auto& last = plot.rows.back();
  const auto& before = plot.rows[plot.rows.size() - 2];
  EXPECT_EQ(last[0], 1.0);
  EXPECT_EQ(before[0], 1.0);
  EXPECT_NEAR(last[plot.column("T")], before[plot.column("T")], 1e-3);

  const auto lines = split_lines(read_file(dir.path / "oska.summary"));
  std::vector<std::string> keys;
  for (const std::string& line : lines) keys.push_back(line.substr(0, line.find(" = ")));
  const auto at = std::find(keys.begin(), keys.end(), "steady_state");
  ASSERT_NE(at, keys.end());
  EXPECT_EQ(*(at - 1), "fastest_change_last_10pct");
  const std::vector<std::string> expected = {"steady_state", "steady_residual_norm", "steady_newton_iterations",
                                             "steady_pseudo_transient_steps", "steady_jacobians", "records"};
  EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(summary_value(dir.path, "steady_state"), "converged");
  EXPECT_EQ(summary_value(dir.path, "steady_pseudo_transient_steps"), "0");
  EXPECT_LE(std::stoi(summary_value(dir.path, "steady_newton_iterations")), 3);
}

// A wall with coverages (their sum is kept by the reactions, so one of
// their rows is dependent at a steady state): from the clean surface at
// t = 0 against a transient of 60 residence times.
TEST(Steady, WallTankFromFarAgreesWithLongTransient) {
  Pair runs("pt-ch4");
  wall_input(runs.steady, " steady yes\n", "0");
  wall_input(runs.transient, " rtol 1e-9\n", "6.0");
  runs.expect_same_end(1e-6);
}

// A tank without an inlet or an outlet has no steady state but its
// equilibrium: refused after <OSKA>, naming steady and where it stands.
TEST(Steady, ClosedTankIsRefused) {
  const struct {
    const char* flows;
    const char* missing;
  } cases[] = {
      {"", "neither <INLET> nor <OUTLET>"},
      {" <OUTLET> <GASPHASE> tau 0.1 [s] </GASPHASE> </OUTLET>\n", "no <INLET>"},
      {" <INLET> <GASPHASE> T Textern volume_flux 1e-3 [m3/s] CH4 0.05 O2 0.10 AR 0.85 </GASPHASE> </INLET>\n",
       "no <OUTLET>"},
  };
  for (const auto& c : cases) {
    const Folder dir(copy_example("pt-ch4"));
    replace_reactor(dir.path, std::string("<OSKA>\n <T-PROFILE> 0 [s] 1000 [K] 1 [s] 1000 [K] </T-PROFILE>\n"
                                          " V_gas 1e-4 [m3]\n <GASPHASE> CH4 0.05 O2 0.10 AR 0.85 </GASPHASE>\n"
                                          " steady yes\n") +
                                  c.flows + "</OSKA>\n");
    const Outcome o = run_oska(dir.path);
    EXPECT_EQ(o.status, 1) << c.missing;
    const std::string message = std::string("steady yes (file oska.inp, line ");
    EXPECT_NE(o.out.find(message), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(std::string(") needs a flowing tank with an <INLET> and an <OUTLET>; this tank has ") +
                         c.missing + ": a closed tank has no steady state other than its equilibrium"),
              std::string::npos)
        << o.out;
    EXPECT_FALSE(fs::exists(dir.path / "oska.plt"));
  }
}

// A tolerance that no double can meet: the solver gives up after its
// pseudo-transient steps; status 2, the records written before are kept,
// no steady record, and the summary says why.
TEST(Steady, FailureKeepsTheRecordsAndEndsWithStatus2) {
  const Folder dir(copy_example("psr-h2-air"));
  psr_input(dir.path, "  steady yes\n  rtol 1e-30\n", "0");
  const Outcome o = run_oska(dir.path);
  EXPECT_EQ(o.status, 2);
  const auto lines = after_banners(o);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), " Steady state not found: no convergence after 2000 pseudo-transient steps");
  EXPECT_EQ(read_plot(dir.path).rows.size(), 1u);
  EXPECT_EQ(summary_value(dir.path, "end_state"), "steady_not_converged");
  EXPECT_EQ(summary_value(dir.path, "end_reason"),
            "no steady state found from the state at the last time of <T-PROFILE>");
  EXPECT_EQ(summary_value(dir.path, "steady_state"), "not_converged");
  EXPECT_EQ(summary_value(dir.path, "steady_failure"), "no convergence after 2000 pseudo-transient steps");
}
