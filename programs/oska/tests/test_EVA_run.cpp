// Runs of the reactor (integrator, output and recovery) on the fixture's
// chemistry with small mechanisms of the test's own. Each run ends the
// process, so it runs in a child; the parent reads the plot file.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <fstream>
#include <sstream>

#include "OSKA_main.h"
#include "oska_fixture.h"

namespace {

// Rate constants of the test mechanisms:
//   interface: CO2 -> CO2L, flux ki c_CO2;   liquid: CO2L -> PRODL, rate kl c_CO2L
double ki = 0.0, kl = 0.0;
// Bulk evaluations numbered from 1; those in [nan_from, nan_to) give NaN,
// and evaluation stop_at ends the program as a data error would.
long calls = 0, nan_from = -1, nan_to = -1, stop_at = -1;
int current_surface = 0;

size_t gas(int i) { return static_cast<size_t>(QXSG_registry_index(i) - 1); }
size_t liq(int j) { return static_cast<size_t>(QXSL_registry_index(j) - 1); }

void bulk(std::span<const double> c, double, std::span<double> w) {
  std::fill(w.begin(), w.end(), 0.0);
  ++calls;
  const double r = kl * c[liq(2)];
  w[liq(2)] = -r;
  w[liq(3)] = r;
  if (calls >= nan_from && calls < nan_to) w[gas(2)] = std::nan("");
  if (calls == stop_at) INP_stop(1);
}
void select(int id) { current_surface = id; }
void surface(std::span<const double> c, double, std::span<double> w) {
  std::fill(w.begin(), w.end(), 0.0);
  if (current_surface != 1) return;
  w[gas(1)] = -ki * c[gas(1)];
  w[liq(2)] = ki * c[gas(1)];
}
int by_name(std::string_view) { return 2; }

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> items;
  std::stringstream in(line);
  for (std::string item; std::getline(in, item, sep);) items.push_back(item);
  return items;
}

class RunTest : public OskaTest {
 protected:
  void SetUp() override {
    // The integrator's linear algebra may start threads: a run's child
    // process starts afresh.
    // The run's folder has a fixed name, so that the parent finds the
    // child's plot file.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OskaTest::SetUp();
    std::filesystem::remove_all(dir_);
    dir_ = std::filesystem::current_path() /
           (std::string("run_") + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    INP_set_path(dir_.string());
    EVA_set_rates(EvaRates{bulk, select, surface, by_name});
    ki = kl = 0.0;
    calls = 0;
    nan_from = nan_to = stop_at = std::numeric_limits<long>::max();
  }

  // Reads the body and runs the reactor in the temporary folder.
  void run(std::string_view body) {
    std::filesystem::current_path(dir_);
    read_oska(body);
    EVA_run();
  }

  // Lines of oska.plt, each split at its tabs.
  std::vector<std::vector<std::string>> plot() {
    std::ifstream in(dir_ / "oska.plt");
    std::vector<std::vector<std::string>> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(split(line, '\t'));
    return lines;
  }
  // The numbers of record r (0: t = 0).
  std::vector<double> record(size_t r) {
    const auto lines = plot();
    std::vector<double> values;
    for (const std::string& item : lines.at(3 + r)) values.push_back(std::stod(item));
    return values;
  }
  std::vector<double> last_record() { return record(plot().size() - 4); }
};

// Runs `statement` in a child and expects the exit status and the output pattern.
#define EXPECT_RUN_ENDS(statement, status, pattern)                                 \
  EXPECT_EXIT(                                                                      \
      {                                                                             \
        dup2(STDERR_FILENO, STDOUT_FILENO);                                         \
        statement;                                                                  \
      },                                                                            \
      testing::ExitedWithCode(status), pattern)
#define EXPECT_RUN(statement, pattern) EXPECT_RUN_ENDS(statement, 0, pattern)

const std::string kPureCO2 = "<GASPHASE> CO2 1 </GASPHASE>";

// Standard error, merged into the output above: the meaning that follows a
// failure line, and the run summary at the end.
const std::string kMeaning = " error -[0-9]+ means: [^\n]*\n";
const std::string kSummary = "end_state = [a-z_]+\n([^\n]+ = [^\n]*\n)*";

TEST_F(RunTest, PlotFileHeaderRecordsAndProgressLines) {
  EXPECT_RUN(run(oska_body("<GASPHASE> CO2 0.5 N2 0.5 </GASPHASE> interface_area 1 [cm2]"
                           "<PHASE> WATER volume 1e-4 H2OL 1 </PHASE> Textern yes"
                           "<SURFACE> gaschem no <WALL> surfchem yes mechanism x </WALL> </SURFACE>",
                           "0 300 2 350")),
             "\n(      [0-9.]{4}    [0-9]{3}\\.[0-9]{2}    [0-9]{3}\\.[0-9]{2}\n)+" + kSummary + "$");
  const auto lines = plot();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], std::vector<std::string>{"TITLE = \"QUILLAX_OSKA\""});
  EXPECT_EQ(lines[1], std::vector<std::string>{"VARIABLES ="});
  const std::vector<std::string> names = {
      "time",   "Textern",        "T",           "CO2",      "N2",       "H2OL",
      "CO2L",   "PRODL",          "mass",        "volume",   "V_gas",    "m_WATER",
      "m_OIL",  "Film_thick",     "cg_CO2",      "cg_N2",    "c_s_CO2",  "c_s_N2",
      "cov_X(S)", "heat_flow"};
  ASSERT_EQ(lines[2].size(), names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    EXPECT_EQ(lines[2][k], std::string(15 - names[k].size(), ' ') + names[k]);
  }
  for (size_t r = 3; r < lines.size(); ++r) {
    ASSERT_EQ(lines[r].size(), names.size()) << r;
    for (const std::string& item : lines[r]) EXPECT_EQ(item.size(), 15u);
  }
  EXPECT_EQ(lines[3][0], "  0.000000E+000");
  const auto last = last_record();
  EXPECT_EQ(last[0], 2.0);
  EXPECT_EQ(last[1], 350.0);
  EXPECT_NEAR(last[2], 350.0, 1e-6);
  EXPECT_NEAR(last[18], 1.0, 1e-12);  // the clean surface stays clean
}

TEST_F(RunTest, WithoutWallTheRecordEndsWithFilmAndHeatFlow) {
  EXPECT_RUN(run(oska_body(kPureCO2, "0 300")), "");
  const auto lines = plot();
  ASSERT_EQ(lines.size(), 4u);  // profile ending at 0: only the record at t = 0
  ASSERT_EQ(lines[2].size(), 15u);
  EXPECT_EQ(lines[2][13], "     Film_thick");
  EXPECT_EQ(lines[2][14], "      heat_flow");
  EXPECT_EQ(lines[3][13], "            000");  // no interface area
  EXPECT_EQ(lines[3].size(), 15u);
}

TEST_F(RunTest, ForcedTemperatureFollowsTheProfile) {
  EXPECT_RUN(run(oska_body("<GASPHASE> N2 1 </GASPHASE> Textern yes h_max 0.05", "0 300 1 [s] 600 2 400")), "");
  const auto lines = plot();
  ASSERT_GT(lines.size(), 20u);
  EVA_state().profile_t = {0, 1, 2};
  EVA_state().profile_T = {300, 600, 400};
  for (size_t r = 0; r + 3 < lines.size(); ++r) {
    const auto v = record(r);
    // The algebraic row holds T on the profile within the integration
    // error, which is largest right after the profile's kink.
    EXPECT_NEAR(v[2], v[1], 1e-4 * v[1]) << "t = " << v[0];
    EXPECT_NEAR(v[1], EVA_textern(v[0]), 1e-6 * v[1]);
  }
}

TEST_F(RunTest, AbsorptionAndLiquidReactionAgainstTheAnalyticalSolution) {
  // Pure CO2 at constant p and T: its concentration stays p / (R T), so the
  // uptake b = A ki p / (R T) is constant; dissolved CO2 reacts with kl.
  ki = 1e-4;
  kl = 0.01;
  EXPECT_RUN(run(oska_body(kPureCO2 + " interface_area 0.01 Textern yes rtol 1e-8 h_max 5 "
                                      "<PHASE> WATER volume 1e-4 H2OL 1 </PHASE>",
                           "0 298.15 500 298.15")),
             "");
  const double T = 298.15, p = 101325.0;
  const double n0 = p * 1e-3 / (EVA_R * T);
  const double b = 0.01 * ki * p / (EVA_R * T);
  const auto v = last_record();
  const double t = v[0];
  EXPECT_EQ(t, 500.0);
  const double nL = b / kl * (1 - std::exp(-kl * t));
  EXPECT_NEAR(v[3], n0 - b * t, 1e-6 * n0);
  EXPECT_NEAR(v[6], nL, 1e-6 * nL);
  EXPECT_NEAR(v[7], b * t - nL, 1e-6 * (b * t - nL));
}

TEST_F(RunTest, InflowWashesOutTheTankGas) {
  // Equal volume flows in (N2) and out at constant T: the amount stays
  // p V / (R T) and CO2 leaves with the time constant V / Vdot.
  EXPECT_RUN(run(oska_body("<GASPHASE> CO2 1 </GASPHASE> Textern yes rtol 1e-8"
                           "<INLET> <GASPHASE> T Textern volume_flux 1e-4 N2 1 </GASPHASE> </INLET>"
                           "<OUTLET> <GASPHASE> volume_flux 1e-4 </GASPHASE> </OUTLET>",
                           "0 400 100 400")),
             "");
  const double n = 101325.0 * 1e-3 / (EVA_R * 400);
  const auto v = last_record();
  EXPECT_NEAR(v[3] + v[4], n, 1e-7 * n);
  EXPECT_NEAR(v[3], n * std::exp(-0.1 * 100), 1e-4 * n * std::exp(-10.0));
  EXPECT_NEAR(v[9], 1e-3, 1e-9);  // gas volume
}

TEST_F(RunTest, OneFailureIsRetriedFromTheLastGoodState) {
  nan_from = 200;  // the first evaluation of a step: one failed call
  nan_to = 201;
  EXPECT_RUN(run(oska_body("<GASPHASE> N2 1 </GASPHASE> Textern yes h_max 0.01", "0 300 1 300")),
             "\n Limex integration failed \\(error +-[0-9]+ \\)\n" + kMeaning + " Trying reinitialization\n"
             "( +[0-9.]+ +300\\.00 +300\\.00\n)+ +1\\.00 +300\\.00 +300\\.00\n" + kSummary + "$");
  EXPECT_EQ(last_record()[0], 1.0);
}

TEST_F(RunTest, SecondFailureWithoutSuccessStopsTheRun) {
  nan_from = 200;
  EXPECT_RUN_ENDS(run(oska_body("<GASPHASE> N2 1 </GASPHASE> Textern yes h_max 0.01", "0 300 1 300")),
                  OSKA_RUN_FAILED,
             "\n Limex integration failed \\(error +-[0-9]+ \\)\n" + kMeaning + " Trying reinitialization\n"
             " Limex integration failed \\(error +-[0-9]+ \\)\n" + kMeaning + " Simulation stopped abnormally\n" +
                 kSummary + "$");
  const auto lines = plot();
  EXPECT_GT(lines.size(), 4u);
  EXPECT_LT(last_record()[0], 1.0);
}

TEST_F(RunTest, FailureInTheFirstCallStopsAtOnce) {
  nan_from = 1;
  EXPECT_RUN_ENDS(run(oska_body("<GASPHASE> N2 1 </GASPHASE>", "0 300 1 300")), OSKA_RUN_FAILED,
             "\n +0\\.00 +300\\.00 +300\\.00\n Limex integration failed \\(error +-[0-9]+ \\)\n" + kMeaning +
                 " Simulation stopped abnormally\n" + kSummary + "$");
  EXPECT_EQ(plot().size(), 4u);
}

// A batch of records that the file takes only in part (a full disk, here a
// file-size limit) ends the run with the reason at the record that sent the
// batch; the plot file keeps whole records only.
TEST_F(RunTest, PlotFileFullInTheMiddleOfTheRun) {
  EXPECT_RUN_ENDS(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 100000;
        setrlimit(RLIMIT_FSIZE, &limit);
        run(oska_body("<GASPHASE> N2 1 </GASPHASE> Textern yes h_max 0.001", "0 300 1 300"));
      },
      OSKA_RUN_FAILED, "\n +0\\.[0-9]{2} +300\\.00 +300\\.00\n cannot write oska.plt: File too large\n" + kSummary + "$");
  const auto lines = plot();
  ASSERT_GT(lines.size(), 100u);
  for (size_t r = 3; r < lines.size(); ++r) ASSERT_EQ(lines[r].size(), lines[2].size()) << "line " << r + 1;
  EXPECT_LT(last_record()[0], 1.0);
}

// A run that ends early keeps in oska.plt every record whose progress line
// was printed: one that the integrator's failures stop (the plot file is
// closed) and one that the program ends in the middle of a step.
struct StopCase {
  const char* name;
  long* trigger;  // set to the evaluation at which the run ends
  int status;
};

class StoppedRunTest : public RunTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StoppedRunTest, KeepsEveryRecordWrittenBeforeTheStop) {
  *GetParam().trigger = 300;
  const std::string out = (dir_ / "stdout.txt").string();
  EXPECT_EXIT(
      {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        run(oska_body("<GASPHASE> N2 1 </GASPHASE> Textern yes h_max 0.001", "0 300 1 300"));
      },
      testing::ExitedWithCode(GetParam().status), "");
  std::ifstream printed(out);
  std::vector<std::string> progress;
  for (std::string line; std::getline(printed, line);) {
    if (line.size() == 30 && line.find_first_not_of(" 0123456789.") == std::string::npos) progress.push_back(line);
  }
  const auto lines = plot();
  ASSERT_GT(progress.size(), 10u);
  ASSERT_EQ(lines.size(), progress.size() + 3);
  char t[16];
  std::snprintf(t, sizeof t, "%10.2f", record(progress.size() - 1)[0]);
  EXPECT_EQ(progress.back().substr(0, 10), t);
}

INSTANTIATE_TEST_SUITE_P(Oska, StoppedRunTest,
                         testing::Values(StopCase{"IntegratorFailure", &nan_from, OSKA_RUN_FAILED},
                                         StopCase{"ProgramStop", &stop_at, 1}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
