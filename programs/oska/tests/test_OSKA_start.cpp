// Start of a run: the equilibrium fill (checked against the equilibrium
// constants of every reaction of the mechanism, the element totals and the
// enthalpy balance), T_start and the restart from a record.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OSKA_equilibrium.h"
#include "oska_fixture.h"
#include "oska_run_support.h"
#include "plotfile/PLT_reader.h"
#include "quillax/modQXR.h"

using namespace oska_run;

namespace {

constexpr double kAtm = 101325.0;

fs::path data(const std::string& name) { return fs::path(OSKA_SOURCE_DIR) / "tests/data" / name; }

// Loads the species and mechanism of a data set in-process, as the driver
// does, and returns to the test's folder.
void load(const std::string& name) {
  const fs::path here = fs::current_path();
  std::string folder = "start_" + name + "_" + testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(folder.begin(), folder.end(), '/', '_');
  const fs::path dir = here / folder;
  fs::remove_all(dir);
  fs::copy(data(name), dir, fs::copy_options::recursive);
  prepare_tank_in(dir);
  fs::current_path(here);
  fs::remove_all(dir);
}

std::vector<double> fractions(const std::vector<std::pair<std::string, double>>& given) {
  std::vector<double> x(static_cast<size_t>(QXSG_count()), 0.0);
  for (const auto& [name, value] : given) {
    const int i = QXSG_find(name);
    EXPECT_GT(i, 0) << name;
    if (i > 0) x[static_cast<size_t>(i - 1)] = value;
  }
  return x;
}

int registry(size_t i) { return QXSG_registry_index(static_cast<int>(i) + 1); }
double g_RT(size_t i, double T) { return (QXS_h(registry(i), T) - T * QXS_s(registry(i), T)) / (EVA_R * T); }

// Largest |sum_i nu_i (ln x_i + ln(p/p0) + g_i/(R T))| over the reactions of
// the gas mechanism whose species are all present: ln of the ratio of
// prod (x_i p/p0)^nu_i to Kp(T), 0 at equilibrium. `checked` counts them.
double worst_equilibrium_constant(const std::vector<double>& x, double T, double p, int& checked) {
  std::vector<int> gas_of(static_cast<size_t>(QXS_count()) + 1, -1);
  for (size_t i = 0; i < x.size(); ++i) gas_of[static_cast<size_t>(registry(i))] = static_cast<int>(i);
  const QXR_Mechanism& mechanism = QXR_GasMechanism();
  double worst = 0.0;
  checked = 0;
  for (int r = 1; r <= mechanism.size(); ++r) {
    const QXR_Reaction& reaction = mechanism.at(r);
    double sum = 0.0;
    bool present = true;
    const auto add = [&](const QXR_rclist& terms, double sign) {
      for (const QXR_Term& t : terms) {
        if (t.species < 1 || QXS_is_third_body(t.species)) continue;
        const int i = gas_of[static_cast<size_t>(t.species)];
        if (i < 0 || !(x[static_cast<size_t>(i)] > 1e-280)) {
          present = false;
          return;
        }
        const size_t k = static_cast<size_t>(i);
        sum += sign * t.coefficient * (std::log(x[k]) + std::log(p / kAtm) + g_RT(k, T));
      }
    };
    add(reaction.reactants, -1.0);
    add(reaction.products, 1.0);
    if (!present) continue;
    ++checked;
    worst = std::max(worst, std::fabs(sum));
  }
  return worst;
}

// Largest relative change of an element total from x0 to the equilibrium
// x (amounts per mole of x0: the mass is conserved, which fixes them).
double worst_element(const std::vector<double>& x0, const std::vector<double>& x) {
  double m0 = 0.0, m = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    m0 += x0[i] * QXSG_molar_mass(static_cast<int>(i) + 1);
    m += x[i] * QXSG_molar_mass(static_cast<int>(i) + 1);
  }
  double worst = 0.0;
  for (int j = 1; j <= QXS_ATOMMAX; ++j) {
    double b0 = 0.0, b = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
      b0 += x0[i] * QXS_natom(registry(i), j);
      b += x[i] * (m0 / m) * QXS_natom(registry(i), j);
    }
    if (b0 > 0.0) worst = std::max(worst, std::fabs(b - b0) / b0);
  }
  return worst;
}

double enthalpy(const std::vector<double>& x, double T) {
  double h = 0.0;
  for (size_t i = 0; i < x.size(); ++i) h += x[i] * QXS_h(registry(i), T);
  return h;
}

struct EquilibriumCase {
  const char* name;
  const char* data;
  std::vector<std::pair<std::string, double>> mixture;
  EquilibriumKind kind;
  double T0, p;
  double T_low, T_high;  // where the equilibrium temperature must lie
};

void PrintTo(const EquilibriumCase& c, std::ostream* out) { *out << c.name; }

class EquilibriumCheck : public testing::TestWithParam<EquilibriumCase> {};

// Every reaction of the mechanism at its equilibrium constant to 1e-6, the
// element totals to 1e-12, and for HP the enthalpy of the mixture at T0;
// the adiabatic flame temperatures near the published values (H2/air
// 2390 K, CH4/air 2226 K from 300 K at 1 atm).
TEST_P(EquilibriumCheck, SatisfiesEveryReactionAndConservesElementsAndEnthalpy) {
  const EquilibriumCase& c = GetParam();
  load(c.data);
  const std::vector<double> x0 = fractions(c.mixture);
  std::vector<double> x = x0;
  double T = c.T0;
  std::string message;
  ASSERT_TRUE(EQUIL_solve(c.kind, c.p, T, x, message)) << message;
  EXPECT_GE(T, c.T_low);
  EXPECT_LE(T, c.T_high);
  double sum = 0.0;
  for (double xi : x) {
    EXPECT_TRUE(xi >= 0.0 && std::isfinite(xi));
    sum += xi;
  }
  EXPECT_NEAR(sum, 1.0, 1e-14);
  int checked = 0;
  EXPECT_LE(worst_equilibrium_constant(x, T, c.p, checked), 1e-6);
  EXPECT_GE(checked, 20);
  EXPECT_LE(worst_element(x0, x), 1e-12);
  if (c.kind == EquilibriumKind::HP) {
    double m0 = 0.0, m = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
      m0 += x0[i] * QXSG_molar_mass(static_cast<int>(i) + 1);
      m += x[i] * QXSG_molar_mass(static_cast<int>(i) + 1);
    }
    const double scale = 30.0 * T;  // about cp T per mole
    EXPECT_NEAR((m0 / m) * enthalpy(x, T), enthalpy(x0, c.T0), 1e-10 * scale);
  }
}

const std::vector<std::pair<std::string, double>> kH2Air = {{"H2", 0.29586}, {"O2", 0.14793}, {"N2", 0.55621}};
const std::vector<std::pair<std::string, double>> kCH4Air = {{"CH4", 0.09506}, {"O2", 0.19011}, {"N2", 0.71483}};

INSTANTIATE_TEST_SUITE_P(
    Mixtures, EquilibriumCheck,
    testing::Values(EquilibriumCase{"H2_air_HP", "h2o2", kH2Air, EquilibriumKind::HP, 300.0, kAtm, 2380.0, 2400.0},
                    EquilibriumCase{"CH4_air_HP", "gri30", kCH4Air, EquilibriumKind::HP, 300.0, kAtm, 2216.0, 2236.0},
                    EquilibriumCase{"H2_air_2000K", "h2o2", kH2Air, EquilibriumKind::TP, 2000.0, kAtm, 2000.0, 2000.0},
                    EquilibriumCase{"CH4_air_2000K", "gri30", kCH4Air, EquilibriumKind::TP, 2000.0, kAtm, 2000.0,
                                    2000.0},
                    // Rich, at 10 atm: C2 species and NO come in at traces.
                    EquilibriumCase{"CH4_rich_10atm_2000K",
                                    "gri30",
                                    {{"CH4", 0.15}, {"O2", 0.18}, {"N2", 0.67}},
                                    EquilibriumKind::TP,
                                    2000.0,
                                    10 * kAtm,
                                    2000.0,
                                    2000.0},
                    // At 700 K most species are far below 1e-30 or vanish.
                    EquilibriumCase{"CH4_air_700K", "gri30", kCH4Air, EquilibriumKind::TP, 700.0, kAtm, 700.0, 700.0},
                    // From a mixture that already holds products and radicals.
                    EquilibriumCase{"H2_radicals_HP",
                                    "h2o2",
                                    {{"H2", 0.2}, {"H", 0.05}, {"OH", 0.05}, {"H2O", 0.1}, {"O2", 0.1}, {"AR", 0.5}},
                                    EquilibriumKind::HP,
                                    1000.0,
                                    kAtm,
                                    2500.0,
                                    4000.0}),
    [](const testing::TestParamInfo<EquilibriumCase>& info) { return std::string(info.param.name); });

// ---- whole runs -----------------------------------------------------------------

// A folder with the h2o2 data and the <OSKA> section `reactor`.
fs::path h2o2_run(const fs::path& dir, const std::string& reactor) {
  fs::create_directories(dir);
  for (const char* file : {"thermdata", "moldata", "h2o2.mech", "oska.inp"}) {
    fs::copy_file(data("h2o2") / file, dir / file, fs::copy_options::overwrite_existing);
  }
  replace_reactor(dir, reactor);
  return dir;
}

std::string reactor(const std::string& extra, const std::string& gas = "H2 0.29586 O2 0.14793 N2 0.55621",
                    double t_end = 2e-4) {
  return "<OSKA>\n  <T-PROFILE> 0 [s] 1100 [K] " + std::to_string(t_end) +
         " [s] 1100 [K] </T-PROFILE>\n  V_gas 1e-3 [m3]\n  <GASPHASE> " + gas + " </GASPHASE>\n" + extra +
         "\n</OSKA>\n";
}

double total_gas(const Table& plot, size_t row) {
  double n = 0.0;
  for (const char* name : {"H2", "H", "O", "O2", "OH", "H2O", "HO2", "H2O2", "AR", "N2"}) n += plot.rows[row][plot.column(name)];
  return n;
}

TEST(StartTemperature, FillsVolumeAtStartTemperature) {
  Folder folder(fresh_folder());
  const fs::path dir = h2o2_run(folder.path / "run", reactor("T_start 600 [K]", "N2 1", 1e-3));
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const Table plot = read_plot(dir);
  EXPECT_DOUBLE_EQ(plot.rows[0][plot.column("T")], 600.0);
  EXPECT_DOUBLE_EQ(plot.rows[0][plot.column("Textern")], 1100.0);
  EXPECT_NEAR(total_gas(plot, 0), kAtm * 1e-3 / (EVA_R * 600.0), 1e-7 * total_gas(plot, 0));
  // Closed and adiabatic: inert N2 keeps its temperature.
  EXPECT_NEAR(plot.rows.back()[plot.column("T")], 600.0, 1e-6);
}

// An HP fill of a flowing tank fed at 900 K: T_start 300 K is the fill's
// temperature before it burns, so it starts at the adiabatic temperature
// from 300 K (from 900 K it would be above 2600 K) and burns from the start.
TEST(EquilibriumFill, FlowingTankBurnsFromTheStart) {
  Folder folder(fresh_folder());
  const std::string flows =
      "  T_start 300 [K]\n"
      "  <INLET> <GASPHASE> T Textern volume_flux 1e-2 [m3/s] H2 0.29586 O2 0.14793 N2 0.55621 </GASPHASE> </INLET>\n"
      "  <OUTLET> <GASPHASE> constant_volume yes </GASPHASE> </OUTLET>";
  std::string section = reactor(flows, "H2 0.29586 O2 0.14793 N2 0.55621 equilibrium HP", 0.05);
  section.replace(section.find("1100 [K] 0.05"), 8, "900 [K] ");
  section.replace(section.find("1100 [K] </T"), 8, "900 [K] ");
  const fs::path dir = h2o2_run(folder.path / "run", section);
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find(" Equilibrium fill (HP): T 2"), std::string::npos) << o.out;
  const Table plot = read_plot(dir);
  const double T0 = plot.rows[0][plot.column("T")];
  EXPECT_GT(T0, 2380.0);
  EXPECT_LT(T0, 2400.0);
  for (const auto& row : plot.rows) EXPECT_GT(row[plot.column("T")], 2000.0) << "at t = " << row[0];
}

// The option in <FUEL-OXIDISER>: a TP fill at the profile's 1100 K holds
// the products of the stoichiometric mixture, H2O far above H2 and O2.
TEST(EquilibriumFill, FuelOxidiserTakesTheOption) {
  Folder folder(fresh_folder());
  std::string section = reactor("", "N2 1");
  section.replace(section.find("<GASPHASE> N2 1 </GASPHASE>"), 27,
                  "<FUEL-OXIDISER> phi 1 <FUEL> H2 1 </FUEL> <OXIDISER> O2 0.21 N2 0.79 </OXIDISER> equilibrium TP "
                  "</FUEL-OXIDISER>");
  const fs::path dir = h2o2_run(folder.path / "run", section);
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find(" Equilibrium fill (TP): T 1100 K"), std::string::npos) << o.out;
  const Table plot = read_plot(dir);
  EXPECT_EQ(plot.rows[0][plot.column("T")], 1100.0);
  EXPECT_GT(plot.rows[0][plot.column("H2O")], 1e5 * plot.rows[0][plot.column("H2")]);
  EXPECT_NEAR(total_gas(plot, 0), kAtm * 1e-3 / (EVA_R * 1100.0), 1e-6 * total_gas(plot, 0));
}

// A record of run 1 in the middle of its ignition, restarted in run 2:
// run 2 starts from the record's state, from oska.csv when it is there and
// from the plot file otherwise.
class Restart : public testing::Test {
 protected:
  void SetUp() override {
    run1 = h2o2_run(folder.path / "run1", reactor("csv yes"));
    const Outcome o = run_oska(run1);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    std::string error;
    ASSERT_TRUE(PLT_read_csv_file((run1 / "oska.csv").string(), csv1, error)) << error;
    row = csv1.rows.size() / 2;
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", csv1.rows[row][0]);
    time = text;
  }
  // Run 2 with <RESTART> `options` (after the file when they name none).
  Outcome restart(const std::string& options, const std::string& extra = "csv yes") {
    const std::string file = options.starts_with("file") ? "" : "file ../run1/oska.plt ";
    run2 = h2o2_run(folder.path / "run2", reactor("<RESTART> " + file + options + " </RESTART>\n" + extra));
    return run_oska(run2);
  }
  Folder folder{fresh_folder()};
  fs::path run1, run2;
  PlotTable csv1;
  size_t row = 0;
  std::string time;
};

TEST_F(Restart, StartsFromTheRecordsFullState) {
  const Outcome o = restart("time " + time + " [s]");
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find(" Restart from ../run1/oska.csv (full precision): record at time " + time + " s"),
            std::string::npos)
      << o.out;
  PlotTable csv2;
  std::string error;
  ASSERT_TRUE(PLT_read_csv_file((run2 / "oska.csv").string(), csv2, error)) << error;
  EXPECT_EQ(csv2.rows[0][0], 0.0);  // the new run's clock starts at 0
  for (const char* name : {"T [K]", "x_H2 [-]", "x_OH [-]", "x_H2O2 [-]", "x_N2 [-]", "V_gas [m3]", "mass [kg]"}) {
    const double a = csv1.rows[row][static_cast<size_t>(csv1.column(name))];
    EXPECT_NEAR(csv2.rows[0][static_cast<size_t>(csv2.column(name))], a, 2e-9 * std::fabs(a)) << name;
  }
}

TEST_F(Restart, TakesThePlotFileWithoutCsvAndTheLastRecordWithoutTime) {
  fs::remove(run1 / "oska.csv");
  const Outcome o = restart("", "");
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find(" Restart from ../run1/oska.plt (the plot file's digits: no oska.csv beside it): record at time "
                       "0.0002 s"),
            std::string::npos)
      << o.out;
  const Table plot1 = read_plot(run1), plot2 = read_plot(run2);
  EXPECT_EQ(plot2.rows[0][plot2.column("T")], plot1.rows.back()[plot1.column("T")]);
  EXPECT_EQ(plot2.rows[0][plot2.column("H2O")], plot1.rows.back()[plot1.column("H2O")]);
}

// Under the forced temperature the record's amounts start at the profile's
// temperature, not at the record's (which is above it, during ignition).
TEST_F(Restart, ForcedTemperatureStartsOnTheProfile) {
  const Outcome o = restart("time " + time + " [s]", "csv yes Textern yes");
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  PlotTable csv2;
  std::string error;
  ASSERT_TRUE(PLT_read_csv_file((run2 / "oska.csv").string(), csv2, error)) << error;
  EXPECT_GT(csv1.rows[row][static_cast<size_t>(csv1.column("T [K]"))], 1101.0);
  EXPECT_EQ(csv2.rows[0][static_cast<size_t>(csv2.column("T [K]"))], 1100.0);
  const double x = csv1.rows[row][static_cast<size_t>(csv1.column("x_OH [-]"))];
  EXPECT_NEAR(csv2.rows[0][static_cast<size_t>(csv2.column("x_OH [-]"))], x, 2e-9 * x);
}

// A negative rounding remainder in the record starts as 0, not refused.
TEST_F(Restart, ClipsNegativeAmountsToZero) {
  fs::remove(run1 / "oska.csv");
  std::vector<std::string> lines = split_lines(read_file(run1 / "oska.plt"));
  std::vector<std::string> items = split_items(lines.back(), '\t');
  items[static_cast<size_t>(read_plot(run1).column("H2O2"))] = "     -5.500E-35";
  std::string last;
  for (const std::string& item : items) last += (last.empty() ? "" : "\t") + item;
  lines.back() = last;
  std::ofstream out(run1 / "oska.plt");
  for (const std::string& line : lines) out << line << "\n";
  out.close();
  const Outcome o = restart("", "");
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(read_plot(run2).rows[0][read_plot(run2).column("H2O2")], 0.0);
}

// Restarted from the last record of an example, run 2 starts in the state
// that run 1 ended in: every column of oska.csv but the time, Textern, the
// heat flow (the integrator's rates) and the bulk concentrations at the
// wall (those of the latest model evaluation), with liquids, an interface
// and wall chemistry (coverages, wall-side concentrations).
class RestartExample : public testing::TestWithParam<const char*> {};

TEST_P(RestartExample, StartsWhereTheFirstRunEnded) {
  Folder folder(fresh_folder());
  const auto prepared = [&](const std::string& name, const std::string& extra) {
    const fs::path dir = folder.path / name;
    fs::copy(fs::path(OSKA_EXAMPLES_DIR) / GetParam(), dir, fs::copy_options::recursive);
    std::string text = read_file(dir / "oska.inp");
    text.insert(text.rfind("</OSKA>"), extra + "\n  csv yes\n");
    std::ofstream(dir / "oska.inp") << text;
    return dir;
  };
  const fs::path run1 = prepared("run1", ""), run2 = prepared("run2", "  <RESTART> file ../run1/oska.plt </RESTART>");
  const Outcome first = run_oska(run1);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const Outcome second = run_oska(run2);
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  PlotTable a, b;
  std::string error;
  ASSERT_TRUE(PLT_read_csv_file((run1 / "oska.csv").string(), a, error)) << error;
  ASSERT_TRUE(PLT_read_csv_file((run2 / "oska.csv").string(), b, error)) << error;
  ASSERT_EQ(a.names, b.names);
  for (size_t k = 0; k < a.names.size(); ++k) {
    const std::string& name = a.names[k];
    if (name.starts_with("time") || name.starts_with("Textern") || name.starts_with("heat_flow") ||
        name.starts_with("cg_")) {
      continue;
    }
    const double x = a.rows.back()[k], y = b.rows.front()[k];
    if (std::isnan(x)) {
      EXPECT_TRUE(std::isnan(y)) << name;
    } else {
      EXPECT_NEAR(y, x, 1e-8 * std::fabs(x) + 1e-25) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, RestartExample, testing::Values("h2o2", "pt-ch4", "liquid-co2"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

struct BadRestart {
  const char* name;
  const char* options;
  const char* expected;  // in standard output
};

void PrintTo(const BadRestart& c, std::ostream* out) { *out << c.name; }

class RestartRefused : public Restart, public testing::WithParamInterface<BadRestart> {};

TEST_P(RestartRefused, NamesFileAndItem) {
  // The plot file of run 1 with another gas species in place of AR, alone
  // in a folder.
  std::string plot = read_file(run1 / "oska.plt");
  plot.replace(plot.find("             AR"), 15, "             HE");
  fs::create_directories(run1 / "other");
  std::ofstream(run1 / "other" / "oska.plt") << plot;
  const Outcome o = restart(GetParam().options, "");
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.out.find(GetParam().expected), std::string::npos) << o.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestartRefused,
    testing::Values(BadRestart{"MissingFile", "file ../run1/none.plt",
                               "ERROR: <RESTART> ../run1/none.plt: cannot be opened"},
                    BadRestart{"TimeOutside", "time 1 [s]",
                               "ERROR: <RESTART> ../run1/oska.csv: time 1 s lies outside its records (0 to 0.0002 s)"},
                    BadRestart{"OtherSpecies", "file ../run1/other/oska.plt",
                               "ERROR: <RESTART> ../run1/other/oska.plt: the record does not fit this input: columns only "
                               "in the file: HE; columns only in this input: AR"}),
    [](const testing::TestParamInfo<BadRestart>& info) { return std::string(info.param.name); });

// Options that are refused at the item, with the input's position.
TEST(StartOptions, RefusesWhatDoesNotCombine) {
  Folder folder(fresh_folder());
  const struct {
    std::string extra, gas, expected;
  } cases[] = {
      {"T_start 0 [K]", "N2 1", "T_start must be finite and positive"},
      {"Textern yes T_start 600 [K]", "N2 1", "T_start cannot be used with Textern yes"},
      {"Textern yes", "H2 0.29586 O2 0.14793 N2 0.55621 equilibrium HP", "equilibrium HP cannot be used with Textern yes"},
      {"", "N2 1 equilibrium XY", "equilibrium must be HP or TP"},
      {"<RESTART> file x.plt </RESTART> T_start 600 [K]", "N2 1", "T_start cannot be used with <RESTART>"},
      {"<RESTART> file x.plt </RESTART>", "N2 1 equilibrium TP", "equilibrium cannot be used with <RESTART>"},
      {"<RESTART> time 1 [s] </RESTART>", "N2 1", "file"},
  };
  int k = 0;
  for (const auto& c : cases) {
    const fs::path dir = h2o2_run(folder.path / ("case" + std::to_string(k++)), reactor(c.extra, c.gas));
    const Outcome o = run_oska(dir);
    EXPECT_EQ(o.status, 1) << c.extra;
    EXPECT_NE(o.out.find(c.expected), std::string::npos) << c.extra << "\n" << o.out;
  }
}

}  // namespace
