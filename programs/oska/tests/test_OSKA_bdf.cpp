// Whole runs of the program under the BDF integrator, compared with the
// default integrator.
#include "oska_run_support.h"

using namespace oska_run;

// ---- BDF integrator ----------------------------------------------------------------

// Adds `options` at the end of the <OSKA> section of the folder's oska.inp.
void add_reactor_options(const fs::path& dir, const std::string& options) {
  std::string input = read_file(dir / "oska.inp");
  const size_t end = input.rfind("</OSKA>");
  ASSERT_NE(end, std::string::npos);
  input.insert(end, options + "\n");
  std::ofstream(dir / "oska.inp") << input;
}

TEST(OskaBdf, H2AirIgnitionAgreesWithTheDefaultIntegrator) {
  const Folder reference(copy_example("h2o2"));
  ASSERT_EQ(run_oska(reference.path).status, 0);
  const Table limex = read_plot(reference.path);
  ASSERT_FALSE(limex.rows.empty());
  const double ignition = crossing(limex, "T", 1500.0);
  const size_t first = limex.column("T") + 1;
  const double limex_total = sum_of(limex.rows.back(), first, 10);
  for (const char* solver : {"dense", "klu"}) {
    SCOPED_TRACE(solver);
    const Folder folder(copy_example("h2o2"));
    add_reactor_options(folder.path, std::string("integrator bdf linear_solver ") + solver);
    const Outcome o = run_oska(folder.path, true);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(std::regex_search(o.err, std::regex("(^|\\n)oska: [0-9]+ records, [1-9][0-9]* steps, [1-9][0-9]* model "
                                                    "calls, [1-9][0-9]* Jacobians, [1-9][0-9]* LU factorisations\n")))
        << o.err;
    const Table plot = read_plot(folder.path);
    ASSERT_EQ(plot.names, limex.names);
    EXPECT_NEAR(crossing(plot, "T", 1500.0), ignition, 2e-3 * ignition);
    const auto& end = plot.rows.back();
    EXPECT_EQ(end[0], 1e-3);
    EXPECT_NEAR(end[plot.column("T")], limex.rows.back()[limex.column("T")], 1e-5 * 2728.854);
    const double total = sum_of(end, first, 10);
    for (const char* name : {"H2", "O2", "H2O", "H", "O", "OH", "N2"}) {
      const double x = limex.rows.back()[limex.column(name)] / limex_total;
      EXPECT_NEAR(end[plot.column(name)] / total, x, 1e-3 * x) << name;
    }
  }
}

// A liquid uptake and an adiabatic wall reaction end where the default
// integrator does, with the dense and with the sparse LU. The wall reaction
// starts at 1000 K, where the two NASA fits of H2O and O2 meet with a jump:
// no temperature solves the caloric relation within about 1e-4 K of it, and
// the Newton iteration with the model's exact Jacobian may fail there once;
// the run then goes on after the reinitialisation.
TEST(OskaBdf, LiquidAndWallRunsReachTheDefaultIntegratorsEnd) {
  const struct {
    fs::path source;
    const char* species;
    bool may_retry;
  } cases[] = {{fs::path(OSKA_EXAMPLES_DIR) / "liquid-co2", "CO2L", false},
               {fs::path(OSKA_SOURCE_DIR) / "programs/oska/tests/data/pt-h2-o2-adiabatic", "H2O", true}};
  for (const auto& [source, species, may_retry] : cases) {
    SCOPED_TRACE(source.string());
    const char* options[] = {nullptr, "integrator bdf linear_solver dense", "integrator bdf linear_solver klu"};
    Table ends[3];
    for (int run = 0; run < 3; ++run) {
      const Folder folder(fresh_folder());
      fs::copy(source, folder.path, fs::copy_options::recursive);
      if (options[run] != nullptr) add_reactor_options(folder.path, options[run]);
      const Outcome o = run_oska(folder.path);
      ASSERT_EQ(o.status, 0) << o.out << o.err;
      const auto lines = o.lines();
      const auto retries = std::count(lines.begin(), lines.end(), " Trying reinitialization");
      EXPECT_LE(retries, may_retry ? 1 : 0) << o.out;
      ends[run] = read_plot(folder.path);
      ASSERT_FALSE(ends[run].rows.empty());
    }
    const auto& limex = ends[0].rows.back();
    const size_t T = ends[0].column("T"), k = ends[0].column(species);
    for (int run = 1; run < 3; ++run) {
      const auto& bdf = ends[run].rows.back();
      EXPECT_EQ(bdf[0], limex[0]) << options[run];
      EXPECT_NEAR(bdf[T], limex[T], 1e-5 * limex[T]) << options[run];
      EXPECT_NEAR(bdf[k], limex[k], 1e-3 * limex[k]) << species << " " << options[run];
    }
  }
}

// The other examples end where the default integrator ends them under
// both linear solvers: the state at the end (temperature, gas amounts,
// coverages) and, for an ignition, the time at which T passes T0 + 400 K.
TEST(OskaBdf, ExamplesAgreeWithTheDefaultIntegrator) {
  const struct {
    fs::path source;
    std::vector<const char*> columns;
  } cases[] = {{fs::path(OSKA_EXAMPLES_DIR) / "pt-ch4", {"CH4", "CO2", "H2O", "cov_PT(S)", "cov_O(S)"}},
               {fs::path(OSKA_EXAMPLES_DIR) / "psr-h2-air", {"H2", "O2", "H2O"}},
               {fs::path(OSKA_SOURCE_DIR) / "tests/data/gri30", {"CH4", "O2", "CO2", "H2O", "CO", "OH"}}};
  const auto ignition = [](const Table& plot) {
    const std::vector<double> t = plot.values("time"), T = plot.values("T");
    for (size_t k = 1; k < T.size(); ++k) {
      if (T[k] >= T[0] + 400.0) return t[k - 1] + (t[k] - t[k - 1]) * (T[0] + 400.0 - T[k - 1]) / (T[k] - T[k - 1]);
    }
    return -1.0;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.string());
    Table plots[3];
    const char* options[] = {nullptr, "integrator bdf linear_solver dense", "integrator bdf linear_solver klu"};
    for (int run = 0; run < 3; ++run) {
      const Folder folder(fresh_folder());
      fs::copy(c.source, folder.path, fs::copy_options::recursive);
      if (options[run] != nullptr) add_reactor_options(folder.path, options[run]);
      const Outcome o = run_oska(folder.path);
      ASSERT_EQ(o.status, 0) << o.out << o.err;
      plots[run] = read_plot(folder.path);
      ASSERT_FALSE(plots[run].rows.empty());
    }
    const Table& limex = plots[0];
    for (int run = 1; run < 3; ++run) {
      SCOPED_TRACE(options[run]);
      const Table& bdf = plots[run];
      EXPECT_EQ(bdf.rows.back()[0], limex.rows.back()[0]);
      const double T = limex.values("T").back();
      EXPECT_NEAR(bdf.values("T").back(), T, 1e-5 * T);
      EXPECT_NEAR(ignition(bdf), ignition(limex), 1e-4 * std::fabs(ignition(limex)));
      for (const char* name : c.columns) {
        const double x = limex.values(name).back();
        double largest = 0.0;  // the column's scale along the run
        for (double v : limex.values(name)) largest = std::max(largest, std::fabs(v));
        EXPECT_NEAR(bdf.values(name).back(), x, 1e-3 * std::fabs(x) + 1e-6 * largest) << name;
      }
    }
  }
}

// The sparse LU needs the model's exact Jacobian: a tank with a
// Peng-Robinson species runs with it; OSKA_DIFFERENCE_JACOBIAN, which
// leaves the Jacobian to the integrator, has it refused before the run.
TEST(OskaBdf, SparseSolverNeedsTheModelsJacobian) {
  for (const bool differences : {false, true}) {
    SCOPED_TRACE(differences ? "OSKA_DIFFERENCE_JACOBIAN" : "exact");
    const Folder folder(copy_example("liquid-co2"));
    const fs::path& dir = folder.path;
    std::string input = read_file(dir / "oska.inp");
    const std::string gas = "  <GASPHASE>\n    CO2 N2\n  </GASPHASE>\n";
    const size_t at = input.find(gas);
    ASSERT_NE(at, std::string::npos);
    input.replace(at, gas.size(),
                  "  <GASPHASE>\n    N2\n  </GASPHASE>\n  <PENG-ROBINSON>\n    CO2 304.13 7.3773e6 0.2239\n  "
                  "</PENG-ROBINSON>\n");
    std::ofstream(dir / "oska.inp") << input;
    replace_reactor(dir, "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1e-3 <GASPHASE> N2 1 </GASPHASE>\n"
                         "integrator bdf linear_solver klu\n</OSKA>\n");
    if (differences) setenv("OSKA_DIFFERENCE_JACOBIAN", "1", 1);
    const Outcome o = run_oska(dir);
    unsetenv("OSKA_DIFFERENCE_JACOBIAN");
    if (!differences) {
      EXPECT_EQ(o.status, 0) << o.out;
      EXPECT_TRUE(fs::exists(dir / "oska.plt"));
      continue;
    }
    EXPECT_EQ(o.status, 1);
    const auto lines = o.lines();
    ASSERT_FALSE(lines.empty()) << o.out;
    EXPECT_EQ(lines.back(),
              " ERROR: linear_solver klu needs the model's exact Jacobian, which this run lacks "
              "(OSKA_DIFFERENCE_JACOBIAN set); use auto or dense")
        << o.out;
    EXPECT_FALSE(fs::exists(dir / "oska.plt"));
  }
}

// The recovery rule with the BDF integrator's failure line: a surrounding
// temperature that overflows past t = 1 s fails the step, the retry from
// the last good state fails again.
TEST(OskaBdf, FailureIsRetriedOnceThenStopsTheRun) {
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir, "<OSKA>\n<T-PROFILE> 0 300 1 300 2 1e300 </T-PROFILE>\nV_gas 1e-3\n<GASPHASE> N2 1 </GASPHASE>\n"
                       "interface_area 1 kW 1 integrator bdf\n</OSKA>\n");
  const Outcome o = run_oska(dir);
  EXPECT_EQ(o.status, OSKA_RUN_FAILED);
  auto lines = after_banners(o);
  while (!lines.empty() && (lines.front().empty() || is_progress_line(lines.front()))) lines.erase(lines.begin());
  ASSERT_EQ(lines.size(), 4u) << o.out;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(" BDF integration failed \\(IDA error -[0-9]+ IDA_[A-Z_]+\\)")))
      << lines[0];
  EXPECT_EQ(lines[1], " Trying reinitialization");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(" BDF integration failed \\(IDA error -[0-9]+ IDA_[A-Z_]+\\)")))
      << lines[2];
  EXPECT_EQ(lines[3], " Simulation stopped abnormally");
  EXPECT_NE(o.err.find("end_state = stopped_abnormally"), std::string::npos) << o.err;
  EXPECT_TRUE(std::regex_search(o.err, std::regex("end_reason = integrator error -[0-9]+: IDA_[A-Z_]+: ."))) << o.err;
  const Table plot = read_plot(dir);
  ASSERT_FALSE(plot.rows.empty());
  EXPECT_LE(plot.rows.back()[0], 1.1);
  EXPECT_GE(plot.rows.back()[0], 1.0);
}

