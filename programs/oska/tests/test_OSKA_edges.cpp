// Runs at the edges: time-dependent inputs that change abruptly, a profile
// of one entry, tolerances against a tiny tank, species without
// thermodynamic data and the command line. Each runs the real binary.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "OSKA_main.h"
#include "OSKA_stops.h"
#include "oska_fixture.h"
#include "oska_run_support.h"

using namespace oska_run;

namespace {

// Profile value at t from "t T t T ..." entries, the later value at a jump.
double profile_after(const std::vector<double>& entries, double t) {
  double T = entries[1];
  for (size_t k = 0; k + 3 < entries.size(); k += 2) {
    const double t0 = entries[k], T0 = entries[k + 1], t1 = entries[k + 2], T1 = entries[k + 3];
    if (t >= t0 && t <= t1 && t1 > t0) T = T0 + (t - t0) * (T1 - T0) / (t1 - t0);
    if (t >= t1) T = T1;
  }
  return T;
}

std::string profile_text(const std::vector<double>& entries) {
  std::string text;
  char item[32];
  for (double v : entries) {
    std::snprintf(item, sizeof item, "%.17g ", v);
    text += item;
  }
  return text;
}

bool is_profile_time(const std::vector<double>& entries, double t) {
  for (size_t k = 0; k < entries.size(); k += 2) {
    if (t == entries[k]) return true;
  }
  return false;
}

// The line of `text` that starts with `key` + " = ", without the key.
std::string value_of(const std::string& text, const std::string& key) {
  for (const std::string& line : split_lines(text)) {
    if (line.rfind(key + " = ", 0) == 0) return line.substr(key.size() + 3);
  }
  return "(no " + key + ")";
}

// ---- profile times bound the steps -------------------------------------------------------

// The stops are sorted, without repeats, strictly inside the run and closed
// by its end, whatever order the inputs add them in.
TEST(OskaStops, SortedInsideTheRunAndClosedByItsEnd) {
  OskaStops stops;
  for (double t : {3.0, 0.5, -1.0, 0.0, 2.0, 0.5, 4.0, 5.0}) stops.add(t);
  stops.close(0.0, 4.0);
  EXPECT_EQ(stops.times(), (std::vector<double>{0.5, 2.0, 3.0, 4.0}));
  const double ends[][2] = {{0.0, 0.5}, {0.5, 2.0}, {1.0, 2.0}, {3.0, 4.0}, {3.5, 4.0}, {4.0, 4.0}, {9.0, 9.0}};
  for (const auto& e : ends) EXPECT_EQ(stops.segment_end(e[0]), e[1]) << e[0];
  for (double t : {0.5, 2.0, 3.0}) EXPECT_TRUE(stops.starts_segment(t)) << t;
  for (double t : {0.0, 1.0, 4.0}) EXPECT_FALSE(stops.starts_segment(t)) << t;
  OskaStops none;
  none.close(0.0, 0.0);
  EXPECT_EQ(none.segment_end(0.0), 0.0);
  EXPECT_FALSE(none.starts_segment(0.0));
}

class ProfileTimesTest : public testing::TestWithParam<const char*> {};

// A 0.1 s pulse of the surroundings from 300 K to 600 K heats a tank of
// N2 through its wall (kW A = 1 W/K). Steps that reach across the pulse
// never see it; with the profile's times as step boundaries the tank
// takes its heat: T - 300 K = 300 K (1 - exp(-0.1 s / tau)), tau = n cp / (kW A)
// (cp of N2 varies by 0.1 % over these 25 K).
TEST_P(ProfileTimesTest, AShortPulseOfTheSurroundingsIsSeen) {
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir, std::string("<OSKA>\n<T-PROFILE> 0 300 1 300 1 600 1.1 600 1.1 300 3 300 </T-PROFILE>\n"
                                   "V_gas 1e-3 <GASPHASE> N2 1 </GASPHASE>\n"
                                   "kW 100 [W/m2/K] interface_area 0.01 [m2]\nintegrator ") +
                           GetParam() + "\n</OSKA>\n");
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const Table plot = read_plot(dir);
  const auto time = plot.values("time");
  for (double t : {1.0, 1.1, 3.0}) EXPECT_NE(std::find(time.begin(), time.end(), t), time.end()) << t;
  const double n = 101325.0 * 1e-3 / (EVA_R * 300.0), cp = 29.12;
  const double rise = 300.0 * (1.0 - std::exp(-0.1 / (n * cp)));
  const auto T = plot.values("T");
  const size_t end_of_pulse = static_cast<size_t>(std::find(time.begin(), time.end(), 1.1) - time.begin());
  ASSERT_LT(end_of_pulse, T.size());
  EXPECT_NEAR(T[end_of_pulse] - 300.0, rise, 2e-3 * rise);
  EXPECT_EQ(*std::max_element(T.begin(), T.end()), T[end_of_pulse]);
}

INSTANTIATE_TEST_SUITE_P(Oska, ProfileTimesTest, testing::Values("limex", "bdf"));

// ---- a forced temperature that jumps ---------------------------------------------------

struct JumpCase {
  const char* name;
  const char* integrator;
  std::vector<double> profile;
};

class ForcedJumpTest : public testing::TestWithParam<JumpCase> {};

// Under Textern yes every record between profile times holds T on the
// profile (the later value after a jump), and the run completes.
TEST_P(ForcedJumpTest, RecordsFollowTheProfileAndTheRunCompletes) {
  const JumpCase& c = GetParam();
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir, "<OSKA>\n<T-PROFILE> " + profile_text(c.profile) +
                           "</T-PROFILE>\nV_gas 1e-3 <GASPHASE> CO2 0.5 N2 0.5 </GASPHASE>\n"
                           "Textern yes\nintegrator " + c.integrator + "\n</OSKA>\n");
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(value_of(o.err, "end_state"), "completed");
  const Table plot = read_plot(dir);
  ASSERT_GT(plot.rows.size(), 10u);
  EXPECT_EQ(plot.rows.back()[0], c.profile[c.profile.size() - 2]);
  int between = 0;
  for (const auto& row : plot.rows) {
    const double t = row[0];
    if (is_profile_time(c.profile, t)) continue;
    ++between;
    // The plot file's 7 digits of t move the profile's value on a ramp.
    const double expected = profile_after(c.profile, t);
    const double t_rounding = 5e-7 * t, slope = 3e8;  // K/s of the steepest ramp
    EXPECT_NEAR(row[1], expected, 5e-7 * expected + slope * t_rounding) << "Textern at t = " << t;
    EXPECT_NEAR(row[2], row[1], 1e-6 * row[1]) << "T at t = " << t;
  }
  EXPECT_GT(between, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Oska, ForcedJumpTest,
    testing::Values(JumpCase{"LimexStepOf300K", "limex", {0, 1000, 5e-4, 1000, 5e-4, 1300, 1e-3, 1300}},
                    JumpCase{"LimexStepOf10K", "limex", {0, 1000, 5e-4, 1000, 5e-4, 1010, 1e-3, 1010}},
                    JumpCase{"LimexRampOf1us", "limex", {0, 1000, 5e-4, 1000, 5.01e-4, 1300, 1e-3, 1300}},
                    JumpCase{"BdfStepOf300K", "bdf", {0, 1000, 5e-4, 1000, 5e-4, 1300, 1e-3, 1300}},
                    JumpCase{"BdfRampOf1us", "bdf", {0, 1000, 5e-4, 1000, 5.01e-4, 1300, 1e-3, 1300}}),
    [](const testing::TestParamInfo<JumpCase>& info) { return std::string(info.param.name); });

// The platinum wall (wall chemistry: coverages and wall-side
// concentrations) under a forced step of 100 K: the restart takes the
// profile's later value, and both integrators reach the end.
TEST(OskaEdges, PlatinumWallFollowsAForcedStep) {
  for (const char* integrator : {"limex", "bdf"}) {
    const Folder folder(copy_example("pt-ch4"));
    const fs::path& dir = folder.path;
    std::string input = read_file(dir / "oska.inp");
    const size_t from = input.find("<T-PROFILE>"), to = input.find("</T-PROFILE>");
    ASSERT_NE(to, std::string::npos);
    input.replace(from, to - from, "<T-PROFILE> 0 1000 0.1 1000 0.1 1100 0.2 1100 ");
    input.insert(input.rfind("</OSKA>"), std::string("integrator ") + integrator + "\n");
    std::ofstream(dir / "oska.inp") << input;
    const Outcome o = run_oska(dir);
    ASSERT_EQ(o.status, 0) << integrator << "\n" << o.err;
    const Table plot = read_plot(dir);
    for (const auto& row : plot.rows) {
      if (row[0] == 0.1) continue;
      const double expected = row[0] < 0.1 ? 1000.0 : 1100.0;
      ASSERT_NEAR(row[2], expected, 1e-6 * expected) << integrator << " t = " << row[0];
    }
    EXPECT_EQ(plot.rows.back()[0], 0.2);
  }
}

// ---- a profile of one entry ---------------------------------------------------------------

// A run of length zero writes the record of its start and a summary, under
// either integrator.
TEST(OskaEdges, OneEntryProfileWritesItsRecordUnderBothIntegrators) {
  for (const char* integrator : {"limex", "bdf"}) {
    const Folder folder(copy_example("liquid-co2"));
    const fs::path& dir = folder.path;
    replace_reactor(dir, std::string("<OSKA>\n<T-PROFILE> 0 350 </T-PROFILE>\nV_gas 1e-3 <GASPHASE> N2 1 </GASPHASE>\n"
                                     "integrator ") +
                             integrator + "\n</OSKA>\n");
    const Outcome o = run_oska(dir);
    EXPECT_EQ(o.status, 0) << integrator << "\n" << o.out << o.err;
    const Table plot = read_plot(dir);
    ASSERT_EQ(plot.rows.size(), 1u) << integrator;
    EXPECT_EQ(plot.rows[0][0], 0.0);
    EXPECT_EQ(plot.rows[0][2], 350.0);
    const std::string summary = read_file(dir / "oska.summary");
    EXPECT_EQ(value_of(summary, "end_state"), "completed") << integrator;
    EXPECT_EQ(value_of(summary, "records"), "1");
    EXPECT_EQ(value_of(summary, "steps"), "0");
  }
}

// ---- tolerance against the tank's content -----------------------------------------------

struct ToleranceCase {
  const char* name;
  const char* reactor;  // the <OSKA> section
  const char* warning;  // expected text, "" for none
};

class ToleranceTest : public testing::TestWithParam<ToleranceCase> {};

// An atol that is not small against the tank's amounts is named, with a
// value that would be, on standard error and in oska.summary; the run keeps
// the given value and completes.
TEST_P(ToleranceTest, WarnsWhenAtolIsNotSmallAgainstTheTank) {
  const ToleranceCase& c = GetParam();
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir, c.reactor);
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const std::string summary = read_file(dir / "oska.summary");
  if (*c.warning == '\0') {
    EXPECT_EQ(o.err.find("WARNING"), std::string::npos) << o.err;
    EXPECT_EQ(summary.find("warning"), std::string::npos) << summary;
    return;
  }
  EXPECT_EQ(split_lines(o.err).at(0), std::string(" WARNING: ") + c.warning);
  EXPECT_EQ(value_of(summary, "warning_atol"), c.warning);
  EXPECT_EQ(value_of(summary, "end_state"), "completed");
}

INSTANTIATE_TEST_SUITE_P(
    Oska, ToleranceTest,
    testing::Values(
        // 4.06e-11 mol of gas: atol 1e-20 is 2.5e-10 of it.
        ToleranceCase{"TinyTank",
                      "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1e-12 <GASPHASE> N2 1 </GASPHASE>\n</OSKA>\n",
                      "atol 1e-20 mol is not small against the tank's initial amounts (4.06e-11 mol in all, "
                      "4.06e-11 mol the smallest): the integration may not resolve them; atol 1e-23 [mol] or less "
                      "would be small enough"},
        // A trace of 1e-12 in a litre: 4.06e-14 mol, of which atol 1e-20 is 2.5e-7.
        ToleranceCase{"TinyTrace",
                      "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1e-3 <GASPHASE> CO2 1e-12 N2 * "
                      "</GASPHASE>\n</OSKA>\n",
                      "atol 1e-20 mol is not small against the tank's initial amounts (0.0406 mol in all, "
                      "4.06e-14 mol the smallest): the integration may not resolve them; atol 1e-23 [mol] or less "
                      "would be small enough"},
        ToleranceCase{"TinyTankWithSmallAtol",
                      "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1e-12 <GASPHASE> N2 1 </GASPHASE>\n"
                      "atol 1e-23 [mol]\n</OSKA>\n",
                      ""},
        ToleranceCase{"LitreTank",
                      "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1e-3 <GASPHASE> CO2 0.1 N2 * </GASPHASE>\n"
                      "</OSKA>\n",
                      ""}),
    [](const testing::TestParamInfo<ToleranceCase>& info) { return std::string(info.param.name); });

// ---- species without thermodynamic data ------------------------------------------------

struct MissingCase {
  const char* name;
  const char* from;  // text of the example's <SPECIES> replaced ...
  const char* to;    // ... by this
  const char* kind;
};

class MissingThermoTest : public testing::TestWithParam<MissingCase> {};

// The library's warning stays; the run then stops before it integrates,
// naming the species and the file searched, with status 1.
TEST_P(MissingThermoTest, StopsTheRunNamingTheSpeciesAndTheFile) {
  const MissingCase& c = GetParam();
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  std::string input = read_file(dir / "oska.inp");
  const size_t at = input.find(c.from);
  ASSERT_NE(at, std::string::npos);
  input.replace(at, std::string(c.from).size(), c.to);
  std::ofstream(dir / "oska.inp") << input;
  const Outcome o = run_oska(dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_FALSE(fs::exists(dir / "oska.plt"));
  const auto lines = o.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), " WARNING: species XYZ9     not found in thermdata"), lines.end())
      << o.out;
  // The data path of oska.inp is its folder.
  EXPECT_EQ(lines.back(), std::string(" ERROR: ") + c.kind +
                              " species XYZ9 has no record in ./thermdata: its molar mass, enthalpy and heat "
                              "capacity would count as 0 in the balances");
}

INSTANTIATE_TEST_SUITE_P(
    Oska, MissingThermoTest,
    testing::Values(MissingCase{"Gas", "CO2 N2\n", "CO2 N2 XYZ9\n", "gas"},
                    MissingCase{"Liquid", "PRODL 997.0 [kg/m3]\n", "PRODL 997.0 [kg/m3]\n    XYZ9 997.0 [kg/m3]\n",
                                "liquid"}),
    [](const testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

// ---- the command line -------------------------------------------------------------------

const char* const kUsage =
    "Usage: oska [--help | -h | --version]\n"
    "\n"
    "Simulates the well-mixed tank reactor described in oska.inp in the current\n"
    "folder. The program takes no other arguments.\n"
    "\n"
    "Reads:  oska.inp, and the data files it names (thermdata, moldata, the\n"
    "        mechanism files), found through its data path; species.map, when\n"
    "        present, for the mechanism's own species names.\n"
    "Writes: oska.plt (one record per accepted step), oska.summary, oska.csv\n"
    "        when asked for (csv yes), oska.rop.csv and oska.elements.csv with\n"
    "        rop_times; progress and messages on standard output, the summary\n"
    "        again on standard error.\n"
    "\n"
    "Exit status:\n"
    "  0  the run reached the last time of <T-PROFILE>\n"
    "  1  an input error: the message names the file, the line and the item\n"
    "  2  the integration stopped abnormally, steady yes found no steady state,\n"
    "     oska.plt could not be written, or the command line was refused\n"
    "\n"
    "Manual: docs/input-reference.md\n";

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out, err;
};

class CommandLineTest : public testing::TestWithParam<ArgumentCase> {};

// Help and version answer and end; anything else is refused with the usage.
// Neither runs the oska.inp of the folder nor touches a file in it.
TEST_P(CommandLineTest, AnswersOrRefusesWithoutTouchingAFile) {
  const ArgumentCase& c = GetParam();
  const Folder folder(copy_example("h2o2"));
  const fs::path& dir = folder.path;
  std::ofstream(dir / "oska.plt") << "an earlier run's records\n";
  const Outcome o = run_oska(dir, false, c.args);
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(o.out, c.out);
  EXPECT_EQ(o.err, c.err);
  EXPECT_EQ(read_file(dir / "oska.plt"), "an earlier run's records\n");
  EXPECT_FALSE(fs::exists(dir / "oska.summary"));
}

INSTANTIATE_TEST_SUITE_P(
    Oska, CommandLineTest,
    testing::Values(ArgumentCase{"Help", {"--help"}, 0, kUsage, ""}, ArgumentCase{"H", {"-h"}, 0, kUsage, ""},
                    ArgumentCase{"Version", {"--version"}, 0, std::string("oska ") + OSKA_TEST_VERSION + "\n", ""},
                    ArgumentCase{"Unknown", {"--halp"}, 2, "", std::string("oska: refused argument \"--halp\"\n\n") + kUsage},
                    ArgumentCase{"InputFile", {"oska.inp"}, 2, "",
                                 std::string("oska: refused argument \"oska.inp\"\n\n") + kUsage},
                    ArgumentCase{"AfterHelp", {"--help", "x"}, 2, "", std::string("oska: refused argument \"x\"\n\n") + kUsage}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

}  // namespace
