// Whole runs of the program: the real binary in a fresh folder holding an
// example's files, judged by its exit status, its standard output and the
// plot file it leaves.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "OSKA_main.h"
#include "oska_run_support.h"

using namespace oska_run;

namespace {

// ---- example runs --------------------------------------------------------------

using H2O2Run = SpeciesData;

TEST_F(H2O2Run, AdiabaticIgnitionConservesElementsMassAndEnthalpy) {
  const Folder folder(copy_example("h2o2"));
  const fs::path& dir = folder.path;
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out;
  // Standard error ends with the run summary, the same lines as oska.summary.
  EXPECT_EQ(o.err.substr(o.err.find("end_state")), read_file(dir / "oska.summary"));
  const Table plot = read_plot(dir);
  ASSERT_GT(plot.rows.size(), 50u);

  const auto names = gas_columns(plot, 10);
  load("h2o2", names);
  ASSERT_EQ(QXSG_count(), 10);
  const size_t first = plot.column("T") + 1;
  const size_t iT = plot.column("T"), imass = plot.column("mass");

  // Element amounts, enthalpy and mass of record 0.
  auto elements = [&](const std::vector<double>& row) {
    std::vector<double> e(10, 0.0);
    for (int i = 1; i <= 10; ++i) {
      for (int j = 1; j <= 9; ++j) e[size_t(j)] += row[first + size_t(i - 1)] * QXS_natom(QXSG_registry_index(i), j);
    }
    return e;
  };
  const auto e0 = elements(plot.rows[0]);
  EXPECT_GT(e0[size_t(1)] + e0[size_t(2)], 0.0);
  double H0 = 0.0;
  for (int i = 1; i <= 10; ++i) H0 += plot.rows[0][first + size_t(i - 1)] * QXSG_h(i, plot.rows[0][iT]);

  double Tmax = 0.0;
  for (const auto& row : plot.rows) {
    // The records hold 7 significant digits: each amount is known to 5e-7
    // of itself, which bounds the sums below.
    const auto e = elements(row);
    for (size_t j = 1; j <= 9; ++j) EXPECT_NEAR(e[j], e0[j], 1e-6 * e0[j]) << "element " << j << " t = " << row[0];
    EXPECT_NEAR(row[imass], plot.rows[0][imass], 1e-6 * plot.rows[0][imass]) << "t = " << row[0];
    // Enthalpy at the recorded T; its scale is the sum of the magnitudes.
    double H = 0.0, scale = 0.0;
    for (int i = 1; i <= 10; ++i) {
      const double term = row[first + size_t(i - 1)] * QXSG_h(i, row[iT]);
      H += term;
      scale += std::fabs(term);
    }
    EXPECT_NEAR(H, H0, 2e-6 * scale) << "t = " << row[0];
    Tmax = std::max(Tmax, row[iT]);
  }
  // The run did ignite, so the sums were tested across a real change of composition.
  EXPECT_GT(Tmax, 2500.0);
  const auto v = plot.values("Textern");
  for (double T : v) EXPECT_EQ(T, 1100.0);
}

TEST(OskaRun, H2AirIgnitionDelayAndEndStateMatchTheReference) {
  const Folder folder(copy_example("h2o2"));
  const fs::path& dir = folder.path;
  ASSERT_EQ(run_oska(dir).status, 0);
  const Table plot = read_plot(dir);
  ASSERT_FALSE(plot.rows.empty());
  // Reference (data README): T passes T0 + 400 K at 8.8956e-5 s, T = 2728.854 K
  // at 1 ms. The reference model differs from this one by about 1e-5
  // relative. Between records the crossing is interpolated linearly; the
  // steps near the ignition are below 0.2 % of the delay.
  EXPECT_NEAR(crossing(plot, "T", 1500.0), 8.8956e-5, 2e-3 * 8.8956e-5);
  const auto& end = plot.rows.back();
  EXPECT_EQ(end[0], 1e-3);
  EXPECT_NEAR(end[plot.column("T")], 2728.854, 1e-4 * 2728.854);
  // End mole fractions of the main species (amounts over the gas amount);
  // the reference gives 4 to 6 digits.
  const size_t first = plot.column("T") + 1;
  const double total = sum_of(end, first, 10);
  const std::map<std::string, double> x = {{"H2", 0.038508}, {"O2", 0.014051}, {"H2O", 0.277905},
                                           {"H", 0.012432},  {"O", 0.004827},  {"OH", 0.023573},
                                           {"N2", 0.628699}};
  for (const auto& [name, ref] : x) EXPECT_NEAR(end[plot.column(name)] / total, ref, 1e-3 * ref) << name;
}

TEST(OskaRun, PlatinumWallFollowsTheReference) {
  const Folder folder(copy_example("pt-ch4"));
  const fs::path& dir = folder.path;
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out;
  const Table plot = read_plot(dir);
  ASSERT_GT(plot.rows.size(), 10u);
  // Wall chemistry on: bulk and wall-side concentrations and coverages
  // follow the film thickness; without liquid the thickness is 0.
  EXPECT_EQ(plot.names[plot.column("Film_thick") + 1], "cg_H2");
  EXPECT_EQ(plot.names.back(), "heat_flow");
  EXPECT_EQ(plot.names[plot.names.size() - 2], "cov_O(S)");
  const Table ref = read_reference("pt-ch4");
  ASSERT_FALSE(ref.rows.empty());

  const size_t ng = 32, first = plot.column("T") + 1;
  for (const auto& row : plot.rows) {
    // The temperature is forced to the profile (1000 K) at every record.
    ASSERT_EQ(row[plot.column("Textern")], 1000.0);
    ASSERT_NEAR(row[plot.column("T")], 1000.0, 1e-6 * 1000.0) << "t = " << row[0];
    EXPECT_NEAR(sum_of(row, plot.column("cov_PT(S)"), 11), 1.0, 1e-5) << "t = " << row[0];
  }
  // Mole fractions and coverages at reference times spread over the run
  // (0.0741 s is the half-conversion time of CH4). The reference differs
  // from this model by about 1e-5 relative and the run's tolerance is 1e-6,
  // so 2 % of the value is a loose bound that still catches a wrong rate
  // or a wrong film balance; the floor covers values near 0.
  for (double t : {1e-3, 1e-2, 0.0741, 0.1, 0.3, 0.5}) {
    const auto r = ref.at(t);
    const auto p = plot.at(t);
    const double total = sum_of(p, first, ng);
    for (const std::string name : {"CH4", "O2", "H2O", "CO2", "CO"}) {
      const double x = r[ref.column("X_" + name)];
      EXPECT_NEAR(p[plot.column(name)] / total, x, 0.02 * x + 1e-5) << name << " at t = " << t;
    }
    for (const std::string name : {"PT(S)", "O(S)", "CO(S)", "OH(S)"}) {
      const double c = r[ref.column("cov_" + name)];
      EXPECT_NEAR(p[plot.column("cov_" + name)], c, 0.02 * c + 1e-4) << name << " at t = " << t;
    }
  }
}

// Runs of the platinum wall that start stiff: a fresh or covered surface
// meets a feed, and the coverages settle within nanoseconds. Each run must
// reach its end and keep the surface balance: the coverages sum to 1, and
// C, H and O are conserved between the gas and the sites.
struct WallCase {
  const char* name;
  const char* feed;      // replaces the <OSKA> gas of the example
  const char* coverage;  // replaces its initial coverages
  const char* rtol;
  bool steady;           // CH4 is used up and the coverages settle by 0.5 s
  double x_h2o;          // then: mole fraction of H2O at the end
};

class WallRun : public SpeciesData, public testing::WithParamInterface<WallCase> {};

// C, H, O atoms of the site species of the example, by coverage column.
const std::map<std::string, std::array<int, 3>> kSiteAtoms = {
    {"cov_PT(S)", {0, 0, 0}},  {"cov_H(S)", {0, 1, 0}},   {"cov_H2O(S)", {0, 2, 1}},
    {"cov_OH(S)", {0, 1, 1}},  {"cov_CO(S)", {1, 0, 1}},  {"cov_CO2(S)", {1, 0, 2}},
    {"cov_CH3(S)", {1, 3, 0}}, {"cov_CH2(S)s", {1, 2, 0}}, {"cov_CH(S)", {1, 1, 0}},
    {"cov_C(S)", {1, 0, 0}},   {"cov_O(S)", {0, 0, 1}}};

void replace_once(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

TEST_P(WallRun, ReachesTheEndWithTheSurfaceBalance) {
  const WallCase& c = GetParam();
  const Folder folder(copy_example("pt-ch4"));
  const fs::path& dir = folder.path;
  std::string input = read_file(dir / "oska.inp");
  replace_once(input, "    CH4 0.05\n    O2 0.10\n    AR 0.85\n", c.feed);
  replace_once(input, "      PT(S) 1.0\n", c.coverage);
  replace_once(input, "  rtol 1.0E-6\n", std::string("  rtol ") + c.rtol + "\n");
  std::ofstream(dir / "oska.inp") << input;
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.out.find("Limex integration failed"), std::string::npos) << o.out;
  const Table plot = read_plot(dir);
  ASSERT_GT(plot.rows.size(), 10u);
  EXPECT_EQ(plot.rows.back()[0], 0.5);

  const size_t ng = 32, first = plot.column("T") + 1;
  load("pt-ch4", gas_columns(plot, ng));
  std::array<int, 3> slot{};  // atom-type slots of C, H, O
  for (int j = 1; j <= 9; ++j) {
    const std::string symbol(STR_trim(QXS_atom_type(j)));
    if (symbol == "C") slot[0] = j;
    if (symbol == "H") slot[1] = j;
    if (symbol == "O") slot[2] = j;
  }
  ASSERT_TRUE(slot[0] > 0 && slot[1] > 0 && slot[2] > 0);
  const double sites = 0.000027063 * 1.0e-2;  // mol of sites on the wall
  auto elements = [&](const std::vector<double>& row) {
    std::array<double, 3> e{};
    for (int i = 1; i <= int(ng); ++i)
      for (size_t a = 0; a < 3; ++a) e[a] += row[first + size_t(i - 1)] * QXS_natom(QXSG_registry_index(i), slot[a]);
    for (const auto& [name, atoms] : kSiteAtoms)
      for (size_t a = 0; a < 3; ++a) e[a] += row[plot.column(name)] * sites * atoms[a];
    return e;
  };
  const auto e0 = elements(plot.rows[0]);
  for (const auto& row : plot.rows) {
    // The records hold 7 significant digits.
    EXPECT_NEAR(sum_of(row, plot.column("cov_PT(S)"), 11), 1.0, 1e-6) << "t = " << row[0];
    const auto e = elements(row);
    for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(e[a], e0[a], 2e-6 * e0[a]) << "CHO"[a] << " at t = " << row[0];
    ASSERT_NEAR(row[plot.column("T")], 1000.0, 1e-6 * 1000.0) << "t = " << row[0];
  }
  if (c.steady) {
    // CH4 + 2 O2 -> CO2 + 2 H2O keeps the amount of gas: at the end the
    // CO2 takes the place of the CH4, and the coverages no longer move.
    const auto& end = plot.rows.back();
    const double total = sum_of(end, first, ng);
    EXPECT_NEAR(end[plot.column("CO2")] / total, 0.05, 1e-4 * 0.05);
    EXPECT_NEAR(end[plot.column("H2O")] / total, c.x_h2o, 1e-4 * c.x_h2o);
    const auto before = plot.at(0.45);
    for (const auto& [name, atoms] : kSiteAtoms) EXPECT_NEAR(end[plot.column(name)], before[plot.column(name)], 1e-6) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Oska, WallRun,
    testing::Values(
        // Water in the feed: the consistent initial values once failed (-49).
        WallCase{"WaterInTheFeed", "    CH4 0.05\n    O2 0.10\n    H2O 0.05\n    AR 0.80\n", "      PT(S) 1.0\n",
                 "1.0E-6", true, 0.15},
        // The dry example at a tight tolerance: once refused by the index
        // test after 6e-9 s (-44).
        WallCase{"DryTight", "    CH4 0.05\n    O2 0.10\n    AR 0.85\n", "      PT(S) 1.0\n", "1.0E-8", true, 0.10},
        // CO and water on a surface covered with O(S) and CO(S).
        WallCase{"CarbonMonoxideAndWaterOnACoveredSurface",
                 "    CH4 0.05\n    O2 0.10\n    CO 0.03\n    H2O 0.05\n    AR 0.77\n",
                 "      PT(S) 0.3\n      O(S) 0.5\n      CO(S) 0.2\n", "1.0E-4", false, 0.0}),
    [](const testing::TestParamInfo<WallCase>& info) { return std::string(info.param.name); });

// An adiabatic tank with a platinum wall that starts at the common
// temperature of the two NASA ranges: the start-up transient of the
// coverages moves T by 1e-6 K across it, where the caloric relation has no
// root, and the integrator's first increment of T stays at that size. The
// run was once refused with -44 and then -46 at t = 3.7e-16 s.
TEST(OskaRun, AdiabaticPlatinumWallStartingAtTheRangeTemperatureRunsToTheEnd) {
  const fs::path dir = fresh_folder();
  const Folder folder(dir);
  fs::copy(fs::path(OSKA_SOURCE_DIR) / "programs/oska/tests/data/pt-h2-o2-adiabatic", dir,
           fs::copy_options::recursive);
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.out.find("Limex integration failed"), std::string::npos) << o.out;
  EXPECT_NE(read_file(dir / "oska.summary").find("end_state = completed\n"), std::string::npos);
  const Table plot = read_plot(dir);
  ASSERT_GT(plot.rows.size(), 10u);
  EXPECT_EQ(plot.rows.back()[0], 1.0);

  // H and O atoms of the gas species (in the plot's order) and of the site
  // species with their occupancies; amounts in mol, sites in mol.
  const std::vector<std::pair<std::string, std::array<double, 2>>> gas = {
      {"H", {1, 0}},    {"H2", {2, 0}},   {"H2O", {2, 1}}, {"H2O2", {2, 2}},
      {"HO2", {1, 2}}, {"O", {0, 1}},    {"O2", {0, 2}},  {"OH", {1, 1}}};
  const std::vector<std::pair<std::string, std::array<double, 3>>> site = {
      {"cov__Pt_", {0, 0, 1}},   {"cov_H_Pt", {1, 0, 1}},  {"cov_O2_Pt", {0, 2, 3}},
      {"cov_H2O_Pt", {2, 1, 1}}, {"cov_OH_Pt", {1, 1, 1}}, {"cov_O_Pt", {0, 1, 1}}};
  const double sites = 2.72e-9 * 1e4 * 1.0e-2;  // mol/cm2 times the wall area
  auto atoms = [&](const std::vector<double>& row) {
    std::array<double, 2> e{};
    for (const auto& [name, a] : gas)
      for (size_t k = 0; k < 2; ++k) e[k] += row[plot.column(name)] * a[k];
    for (const auto& [name, a] : site)
      for (size_t k = 0; k < 2; ++k) e[k] += row[plot.column(name)] * sites * a[k] / a[2];
    return e;
  };
  const auto e0 = atoms(plot.rows[0]);
  for (const auto& row : plot.rows) {
    double cover = 0.0;
    for (const auto& entry : site) cover += row[plot.column(entry.first)];
    EXPECT_NEAR(cover, 1.0, 1e-6) << "t = " << row[0];
    // The records hold 7 significant digits.
    const auto e = atoms(row);
    for (size_t k = 0; k < 2; ++k) EXPECT_NEAR(e[k], e0[k], 1e-6 * e0[k]) << "HO"[k] << " at t = " << row[0];
    EXPECT_NEAR(row[plot.column("T")], 1000.0, 0.01) << "t = " << row[0];
  }
  // The wall did react: by the end oxygen holds most of the sites.
  EXPECT_GT(plot.rows.back()[plot.column("cov_O_Pt")], 0.5);
}

TEST(OskaRun, LiquidUptakeFollowsTheAnalyticalSolution) {
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  const Outcome o = run_oska(dir, true);
  ASSERT_EQ(o.status, 0) << o.out;
  const Table plot = read_plot(dir);
  ASSERT_GT(plot.rows.size(), 20u);
  EXPECT_EQ(plot.names, (std::vector<std::string>{"time", "Textern", "T", "CO2", "N2", "H2OL", "CO2L", "PRODL", "mass",
                                                  "volume", "V_gas", "m_WATER", "Film_thick", "heat_flow"}));
  // The solution of examples/liquid-co2/README.md.
  const double T = 298.15, p = 101325.0, kI = 1e-4, kL = 0.01, A = 1e-2;
  const double n0 = p * 1e-3 / (EVA_R * T), b = A * kI * p / (EVA_R * T);
  const double water = 5.5341725;  // 100 mL of H2OL
  for (const auto& row : plot.rows) {
    const double t = row[0];
    const double nL = b / kL * (1 - std::exp(-kL * t));
    // 7 significant digits in the record: 1e-6 of n0 bounds the error.
    EXPECT_NEAR(row[plot.column("CO2")], n0 - b * t, 1e-6 * n0) << "t = " << t;
    EXPECT_NEAR(row[plot.column("CO2L")], nL, 1e-6 * n0) << "t = " << t;
    EXPECT_NEAR(row[plot.column("PRODL")], b * t - nL, 1e-6 * n0) << "t = " << t;
    EXPECT_NEAR(row[plot.column("H2OL")], water, 1e-6 * water) << "t = " << t;
    EXPECT_EQ(row[plot.column("N2")], 0.0);
    EXPECT_NEAR(row[plot.column("Film_thick")], (row[plot.column("volume")] - row[plot.column("V_gas")]) / A, 1.1e-7);
  }
  EXPECT_EQ(plot.rows.back()[0], 500.0);
  EXPECT_NEAR(plot.rows.back()[plot.column("CO2L")], 0.0040598651, 1e-8);

  // The statistics asked for through the environment go to standard error.
  // The first line of standard error; the run summary follows it.
  const auto stats = split_lines(o.err);
  ASSERT_GE(stats.size(), 1u) << o.err;
  EXPECT_EQ(o.err.substr(o.err.find('\n') + 1), read_file(dir / "oska.summary"));
  long records = 0, steps = 0, calls = 0, jacobians = 0, factorisations = 0;
  ASSERT_EQ(std::sscanf(stats[0].c_str(),
                        "oska: %ld records, %ld steps, %ld model calls, %ld Jacobians, %ld LU factorisations",
                        &records, &steps, &calls, &jacobians, &factorisations),
            5)
      << stats[0];
  EXPECT_EQ(records, static_cast<long>(plot.rows.size()));
  EXPECT_EQ(steps, records - 1);
  EXPECT_GT(calls, steps);
  EXPECT_GE(jacobians, 1);
  EXPECT_GE(factorisations, steps);
}

// ---- inputs of the tests' own ------------------------------------------------

TEST(OskaRun, ForcedTemperatureFollowsTheProfileThroughIgnition) {
  // H2/air held at 1100 K while it burns, then on a ramp: the heat of
  // reaction must not move T off the profile.
  const Folder folder(copy_example("h2o2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir,
                  "<OSKA>\n<T-PROFILE> 0 1100 0.5 [ms] 1100 1 [ms] 1300 </T-PROFILE>\nV_gas 1e-3\n"
                  "<GASPHASE> H2 0.29586 O2 0.14793 N2 0.55621 </GASPHASE>\nTextern yes\n</OSKA>\n");
  ASSERT_EQ(run_oska(dir).status, 0);
  const Table plot = read_plot(dir);
  ASSERT_GT(plot.rows.size(), 20u);
  const size_t iT = plot.column("T"), iText = plot.column("Textern");
  bool kink_passed = false;
  for (const auto& row : plot.rows) {
    const double t = row[0];
    const double profile = t <= 5e-4 ? 1100 : 1100 + 4e5 * (t - 5e-4);
    // 7 significant digits of t, Textern and T.
    EXPECT_NEAR(row[iText], profile, 1e-6 * profile) << "t = " << t;
    // The step across the profile's kink ends with T between the
    // temperature of the kink and the profile: the integrator sees the
    // profile only at the inner points of its steps. Every other record is
    // on the profile.
    const bool first_after_kink = t > 5e-4 && !kink_passed;
    kink_passed = kink_passed || t > 5e-4;
    if (first_after_kink) {
      EXPECT_GE(row[iT], 1100 * (1 - 1e-6)) << "t = " << t;
      EXPECT_LE(row[iT], profile * (1 + 1e-6)) << "t = " << t;
    } else {
      EXPECT_NEAR(row[iT], profile, 1e-6 * profile) << "t = " << t;
    }
  }
  EXPECT_EQ(plot.rows.back()[0], 1e-3);
  EXPECT_GT(plot.rows.back()[plot.column("H2O")], 2e-3);  // it did burn
}

struct FlowCase {
  const char* name;
  const char* flows;   // <INLET> and <OUTLET> sections
  bool equal_volumes;  // else equal mass flows
};

class FlowTest : public testing::TestWithParam<FlowCase> {};

TEST_P(FlowTest, SteadyStateHoldsTheInletGas) {
  // CO2 washed out by N2 at 400 K. With equal volume flows the gas amount
  // stays p V / (R T); with equal mass flows the mass stays and the tank
  // ends with that mass of N2. Flows of 1/10 of the tank per second leave
  // exp(-10) of the CO2 after 100 s.
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir, std::string("<OSKA>\n<T-PROFILE> 0 400 100 400 </T-PROFILE>\nV_gas 1e-3\n"
                                   "<GASPHASE> CO2 1 </GASPHASE>\nTextern yes rtol 1e-8\n") +
                           GetParam().flows + "\n</OSKA>\n");
  ASSERT_EQ(run_oska(dir).status, 0);
  const Table plot = read_plot(dir);
  ASSERT_GT(plot.rows.size(), 10u);
  const size_t iCO2 = plot.column("CO2"), iN2 = plot.column("N2"), imass = plot.column("mass");
  const double n0 = 101325.0 * 1e-3 / (EVA_R * 400.0);
  const double m0 = plot.rows[0][imass];
  const auto& end = plot.rows.back();
  EXPECT_EQ(end[0], 100.0);
  EXPECT_LT(end[iCO2], 1e-4 * n0);
  for (const auto& row : plot.rows) {
    if (GetParam().equal_volumes) {
      EXPECT_NEAR(row[iCO2] + row[iN2], n0, 1e-6 * n0) << "t = " << row[0];
      EXPECT_NEAR(row[iCO2], n0 * std::exp(-0.1 * row[0]), 1e-5 * n0) << "t = " << row[0];
    } else {
      EXPECT_NEAR(row[imass], m0, 1e-6 * m0) << "t = " << row[0];
    }
  }
  const double M_N2 = 2 * 14.0067e-3;
  const double steady = GetParam().equal_volumes ? n0 : m0 / M_N2;
  EXPECT_NEAR(end[iN2], steady, 1e-4 * steady);
  EXPECT_NEAR(end[plot.column("V_gas")], steady * EVA_R * 400.0 / 101325.0, 1e-4 * 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Oska, FlowTest,
    testing::Values(FlowCase{"VolumeFlows",
                             "<INLET> <GASPHASE> T Textern volume_flux 1e-4 [m3/s] N2 1 </GASPHASE> </INLET>\n"
                             "<OUTLET> <GASPHASE> volume_flux 0.1 [l/s] </GASPHASE> </OUTLET>",
                             true},
                    // 0.1 of the 1.3403 g of CO2 in the tank per second.
                    FlowCase{"MassFlows",
                             "<INLET> <GASPHASE> T Textern mass_flux 1.3403e-4 [kg/s] N2 * </GASPHASE> </INLET>\n"
                             "<OUTLET> <GASPHASE> mass_flux 0.13403 [g/s] </GASPHASE> </OUTLET>",
                             false}),
    [](const testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

TEST(OskaRun, TankWithoutGasRunsItsLiquidReaction) {
  // No <GASPHASE>: the gas volume is 0 and the liquid reaction CO2L -> PRODL
  // (0.01 1/s) runs on its own.
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir,
                  "<OSKA>\n<T-PROFILE> 0 298.15 10 298.15 </T-PROFILE>\nV_gas 1e-3\n"
                  "<PHASE> WATER volume 1e-4 H2OL 0.9 CO2L 0.1 </PHASE>\nTextern yes\n</OSKA>\n");
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0);
  for (const std::string& line : after_banners(o)) EXPECT_TRUE(line.empty() || is_progress_line(line)) << line;
  const Table plot = read_plot(dir);
  ASSERT_GT(plot.rows.size(), 2u);
  // 1e-5 m3 of CO2L at 997 kg/m3 with the molar mass of CO2.
  const double n0 = plot.rows[0][plot.column("CO2L")];
  EXPECT_NEAR(n0, 1e-5 * 997.0 / 44.0098e-3, 1e-4 * n0);
  for (const auto& row : plot.rows) {
    EXPECT_NEAR(row[plot.column("CO2L")], n0 * std::exp(-0.01 * row[0]), 1e-6 * n0) << "t = " << row[0];
    EXPECT_EQ(row[plot.column("V_gas")], 0.0);
  }
  EXPECT_EQ(plot.rows.back()[0], 10.0);
}

struct FillCase {
  const char* name;
  const char* flows;  // <INLET> and <OUTLET> sections
  double net;         // mol/s that stay in the tank
};

class FillTest : public testing::TestWithParam<FillCase> {};

TEST_P(FillTest, TankThatStartsWithoutGasFillsFromItsInlet) {
  // N2 flows into a tank without gas held at 300 K, and half of it out
  // again: the amount grows from 0 as the net flow times t. The outflow
  // starts in full once the gas fills 1e-10 of V_gas, after about 1 ns;
  // the tank keeps less than 1e-11 mol more than that.
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir, std::string("<OSKA>\n<T-PROFILE> 0 300 10 300 </T-PROFILE>\nV_gas 1e-3\nTextern yes\n") +
                           GetParam().flows + "\n</OSKA>\n");
  const Outcome o = run_oska(dir);
  ASSERT_EQ(o.status, 0) << o.out;
  const Table plot = read_plot(dir);
  ASSERT_GT(plot.rows.size(), 10u);
  const double net = GetParam().net;
  for (const auto& row : plot.rows) {
    const double t = row[0];
    // 7 significant digits in the record.
    EXPECT_NEAR(row[plot.column("N2")], net * t, 1e-6 * net * t + 1e-11) << "t = " << t;
    EXPECT_EQ(row[plot.column("CO2")], 0.0);
  }
  EXPECT_EQ(plot.rows.back()[0], 10.0);
}

const double kFillRate = 101325.0 * 1e-4 / (EVA_R * 300.0);  // 0.1 l/s at 300 K

INSTANTIATE_TEST_SUITE_P(
    Oska, FillTest,
    testing::Values(
        FillCase{"Inflow", "<INLET> <GASPHASE> T Textern volume_flux 1e-4 N2 1 </GASPHASE> </INLET>", kFillRate},
        FillCase{"VolumeOutflow",
                 "<INLET> <GASPHASE> T Textern volume_flux 1e-4 N2 1 </GASPHASE> </INLET>\n"
                 "<OUTLET> <GASPHASE> volume_flux 0.05 [l/s] </GASPHASE> </OUTLET>",
                 kFillRate / 2},
        FillCase{"MassOutflow",
                 "<INLET> <GASPHASE> T Textern mass_flux 0.1 [g/s] N2 1 </GASPHASE> </INLET>\n"
                 "<OUTLET> <GASPHASE> mass_flux 0.05 [g/s] </GASPHASE> </OUTLET>",
                 0.05e-3 / (2 * 14.0067e-3)}),
    [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST(OskaRun, MoreThanTenThousandStepsKeepEveryRecordAndTheStepSize) {
  // 12000 steps of at most 1e-4 s: the integrator's step limit after the
  // 10000th step neither loses its record nor restarts the step size, and
  // the run goes on to the end without a message.
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir,
                  "<OSKA>\n<T-PROFILE> 0 300 1.2 300 </T-PROFILE>\nV_gas 1e-3\n<GASPHASE> N2 1 </GASPHASE>\n"
                  "h_max 1e-4\n</OSKA>\n");
  const Outcome o = run_oska(dir, true);
  ASSERT_EQ(o.status, 0);
  for (const std::string& line : after_banners(o)) ASSERT_TRUE(line.empty() || is_progress_line(line)) << line;
  const Table plot = read_plot(dir);
  ASSERT_GT(plot.rows.size(), 11000u);
  EXPECT_EQ(plot.rows.back()[0], 1.2);
  // Every step a record, each 1e-4 s (within the plot file's 7 digits) but
  // the first few of the start.
  const std::string counts = "oska: " + std::to_string(plot.rows.size()) + " records, " +
                             std::to_string(plot.rows.size() - 1) + " steps, ";
  EXPECT_NE(o.err.find(counts), std::string::npos) << o.err;
  int short_steps = 0;
  for (size_t r = 1; r < plot.rows.size(); ++r) {
    const double step = plot.rows[r][0] - plot.rows[r - 1][0];
    EXPECT_LT(step, 1.02e-4) << "t = " << plot.rows[r][0];
    if (step < 0.98e-4 && r > 20 && r + 1 < plot.rows.size()) ++short_steps;
  }
  EXPECT_EQ(short_steps, 0);
}

struct FailureCase {
  const char* name;
  const char* options;  // added to a tank of N2 at 300 K
  const char* profile;
  std::vector<std::string> messages;  // the lines after the last progress line
  double last_record;                 // time of the last record
  const char* meaning;                // first line on standard error
};

class IntegratorFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(IntegratorFailureTest, EndsWithItsMessagesAndTheRecordsSoFar) {
  const FailureCase& c = GetParam();
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir, std::string("<OSKA>\n<T-PROFILE> ") + c.profile +
                           " </T-PROFILE>\nV_gas 1e-3\n<GASPHASE> N2 1 </GASPHASE>\n" + c.options + "\n</OSKA>\n");
  const Outcome o = run_oska(dir);
  EXPECT_EQ(o.status, OSKA_RUN_FAILED);
  auto lines = after_banners(o);
  while (!lines.empty() && (lines.front().empty() || is_progress_line(lines.front()))) lines.erase(lines.begin());
  EXPECT_EQ(lines, c.messages);
  // The meaning of each failure on standard error, then the summary.
  const auto err = split_lines(o.err);
  ASSERT_GE(err.size(), 2u) << o.err;
  EXPECT_EQ(err[0], c.meaning);
  EXPECT_NE(std::find(err.begin(), err.end(), "end_state = stopped_abnormally"), err.end()) << o.err;
  EXPECT_EQ(read_file(dir / "oska.summary"), o.err.substr(o.err.find("end_state")));
  const Table plot = read_plot(dir);
  ASSERT_FALSE(plot.rows.empty());
  EXPECT_NEAR(plot.rows.back()[0], c.last_record, 1e-6 * c.last_record);
  for (size_t r = 1; r < plot.rows.size(); ++r) EXPECT_GT(plot.rows[r][0], plot.rows[r - 1][0]);
}

INSTANTIATE_TEST_SUITE_P(
    Oska, IntegratorFailureTest,
    testing::Values(
        // A maximum step the integrator refuses: its first call fails.
        FailureCase{"FirstCall",
                    "h_max -1 [s]",
                    "0 300 1 300",
                    {" Limex integration failed (error          -27 )", " Simulation stopped abnormally"},
                    0.0,
                    " error -27 means: the maximum step size (h_max) is out of range"},
        // A surrounding temperature that rises without bound past t = 1 s
        // through a heat-transfer coefficient: after the last good step,
        // which ends at the profile's time 1 s, no step can follow it, and
        // none after the retry.
        FailureCase{"AfterTheRetry",
                    "interface_area 1 kW 1",
                    "0 300 1 300 2 1e300",
                    {" Limex integration failed (error          -50 )", " Trying reinitialization",
                     " Limex integration failed (error          -46 )", " Simulation stopped abnormally"},
                    1.0,
                    " error -50 means: step size too small"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A plot file that cannot be created, or whose writes fail (a full device):
// the reason is reported and the run ends with its failure status.
struct PlotFailureCase {
  const char* name;
  void (*prepare)(const fs::path& plot);
  int error;  // errno of the failure
};

class PlotFailureTest : public testing::TestWithParam<PlotFailureCase> {};

TEST_P(PlotFailureTest, IsReportedAndEndsTheRun) {
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  GetParam().prepare(dir / "oska.plt");
  const Outcome o = run_oska(dir);
  EXPECT_EQ(o.status, OSKA_RUN_FAILED);
  const auto lines = o.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), std::string(" cannot write oska.plt: ") + std::strerror(GetParam().error)) << o.out;
}

INSTANTIATE_TEST_SUITE_P(
    Oska, PlotFailureTest,
    testing::Values(PlotFailureCase{"Folder", [](const fs::path& plot) { fs::create_directory(plot); }, EISDIR},
                    PlotFailureCase{"FullDevice",
                                    [](const fs::path& plot) { fs::create_symlink("/dev/full", plot); }, ENOSPC}),
    [](const testing::TestParamInfo<PlotFailureCase>& info) { return std::string(info.param.name); });

// ---- bad input -------------------------------------------------------------------

struct BadCase {
  const char* name;
  const char* reactor;  // replaces the <OSKA> section
  const char* message;
  // Where the error points: the input line (it must be unique in the file)
  // and the item under the caret (its first occurrence in that line); no
  // line for errors reported without a position.
  const char* line = nullptr;
  const char* token = nullptr;
  // An unknown item is named before the position, with the list of the
  // options that were expected; the position record then has no message.
  bool unknown_item = false;
  // Facts that follow the message on standard error.
  const char* err = "";
};

class BadReactorInputTest : public testing::TestWithParam<BadCase> {};

std::string trim_right(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// Runs the program on the liquid example's chemistry with the case's
// reactor section: status 1, no plot file, and the error as the last lines
// of the output (position, message, the input line and a caret).
TEST_P(BadReactorInputTest, IsRefusedWithItsMessage) {
  const BadCase& c = GetParam();
  const Folder folder(copy_example("liquid-co2"));
  const fs::path& dir = folder.path;
  replace_reactor(dir, c.reactor);
  const Outcome o = run_oska(dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, c.err);
  EXPECT_FALSE(fs::exists(dir / "oska.plt"));

  std::vector<std::string> expected;
  if (c.line == nullptr) {
    expected = split_lines(std::string(" ") + c.message);
  } else {
    const auto input = split_lines(read_file(dir / "oska.inp"));
    const auto at = std::find(input.begin(), input.end(), c.line);
    ASSERT_NE(at, input.end()) << c.line;
    const size_t column = std::string(c.line).find(c.token);
    ASSERT_NE(column, std::string::npos);
    char where[80];
    std::snprintf(where, sizeof where, " Error: line  %11d in file oska.inp",
                  static_cast<int>(at - input.begin()) + 1);
    expected = {where, c.unknown_item ? "" : std::string(" ") + c.message, std::string(" ") + c.line,
                std::string(1 + column, ' ') + "^"};
  }
  auto lines = o.lines();
  for (std::string& line : lines) line = trim_right(line);
  ASSERT_GE(lines.size(), expected.size()) << o.out;
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()), expected)
      << o.out;
  if (c.unknown_item) {
    const auto named = std::find(lines.begin(), lines.end(), std::string(" ") + c.message);
    ASSERT_NE(named, lines.end()) << o.out;
    ASSERT_NE(named + 1, lines.end());
    EXPECT_EQ(named[1], "        Expecting one of the following:");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Oska, BadReactorInputTest,
    testing::Values(
        BadCase{"NoReactorSection", "", "Error reading file oska.inp\n Probably, unexpected end of file"},
        BadCase{"UnclosedSection", "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n",
                "Error reading file oska.inp\n Probably, unexpected end of file"},
        BadCase{"MissingVolume", "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\n</OSKA>\n", "Missing V_gas", "</OSKA>",
                "</OSKA>"},
        BadCase{"MissingProfile", "<OSKA>\nV_gas 1\n</OSKA>\n", "Missing <T-PROFILE                       >", "</OSKA>",
                "</OSKA>"},
        BadCase{"EmptyProfile", "<OSKA>\n<T-PROFILE> </T-PROFILE> V_gas 1\n</OSKA>\n",
                "<T-PROFILE> needs at least one entry of a time and a temperature",
                "<T-PROFILE> </T-PROFILE> V_gas 1", "</T-PROFILE>"},
        BadCase{"ProfileTimeWithoutTemperature", "<OSKA>\n<T-PROFILE> 5 </T-PROFILE> V_gas 1\n</OSKA>\n",
                "<T-PROFILE> needs at least one entry of a time and a temperature",
                "<T-PROFILE> 5 </T-PROFILE> V_gas 1", "</T-PROFILE>"},
        // The caret stands under the unit that ends the entry's time.
        BadCase{"DescendingProfile", "<OSKA>\nV_gas 1\n<T-PROFILE> 0 300 2 300\n1.5 [s] 300 </T-PROFILE>\n</OSKA>\n",
                "Times of <T-PROFILE> must ascend: entry           3 has a time before that of entry           2",
                "1.5 [s] 300 </T-PROFILE>", "[s]"},
        BadCase{"UnknownOption", "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1 volume 2\n</OSKA>\n",
                "ERROR: unknown option volume", "V_gas 1 volume 2", "volume", true},
        BadCase{"UnknownSection", "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<WATER> </WATER>\n</OSKA>\n",
                "ERROR: unknown option WATER", "<WATER> </WATER>", "<WATER>", true},
        BadCase{"WrongUnit", "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1 [K]\n</OSKA>\n",
                "wrong physical unit", "V_gas 1 [K]", "[K]"},
        BadCase{"MalformedNumber", "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1e-3x\n</OSKA>\n",
                "numerical value expected", "V_gas 1e-3x", "1e-3x"},
        BadCase{"RepeatedKey", "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1 V_gas 2\n</OSKA>\n",
                "Too many occurances of this option", "V_gas 1 V_gas 2", "V_gas 2"},
        BadCase{"UnknownIntegrator", "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1 integrator rk4\n</OSKA>\n",
                "integrator must be limex or bdf", "V_gas 1 integrator rk4", "rk4"},
        BadCase{"UnknownLinearSolver",
                "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1 integrator bdf linear_solver lu\n</OSKA>\n",
                "linear_solver must be auto, dense, klu or band", "V_gas 1 integrator bdf linear_solver lu", "lu"},
        BadCase{"BandSolver",
                "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1e-3 <GASPHASE> N2 1 </GASPHASE>\n"
                "integrator bdf linear_solver band\n</OSKA>\n",
                "ERROR: linear_solver band does not fit this model: the caloric row couples T to every amount, so the "
                "Jacobian is not banded; use auto, dense or klu"},
        BadCase{"NotYesOrNo", "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1 Textern maybe\n</OSKA>\n",
                "yes or no expected", "V_gas 1 Textern maybe", "maybe"},
        BadCase{"GasFractions",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<GASPHASE> CO2 0.5 N2 0.4 </GASPHASE>\n</OSKA>\n",
                "ERROR: fractions of mole fraction  do not add up to 1", nullptr, nullptr, false,
                " The fractions add up to 0.9 (file oska.inp, line 42); give fractions that add up to 1, or * for one "
                "species.\n"
                " Error: line           42 in file oska.inp\n"
                " <GASPHASE> CO2 0.5 N2 0.4 </GASPHASE>\n"
                "                           ^\n"},
        BadCase{"UnknownGasSpecies",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<GASPHASE> CH4 1 </GASPHASE>\n</OSKA>\n",
                "ERROR: unknown option CH4", "<GASPHASE> CH4 1 </GASPHASE>", "CH4", true},
        BadCase{"PhaseFractions",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<PHASE> WATER mass 1 H2OL 0.5 CO2L 0.4 </PHASE>\n"
                "</OSKA>\n",
                "Fractions do not add up to unity", "<PHASE> WATER mass 1 H2OL 0.5 CO2L 0.4 </PHASE>", "</PHASE>", false,
                " The fractions add up to 0.9 (file oska.inp, line 42); give fractions that add up to 1, or * for one "
                "species.\n"},
        BadCase{"PhaseWithoutAmount",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<PHASE> WATER </PHASE>\n</OSKA>\n",
                "Either mass or volume must be given", "<PHASE> WATER </PHASE>", "</PHASE>"},
        // Without an amount the fraction entries are not offered.
        BadCase{"PhaseFractionsWithoutAmount",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<PHASE> WATER H2OL 1 </PHASE>\n</OSKA>\n",
                "ERROR: unknown option H2OL", "<PHASE> WATER H2OL 1 </PHASE>", "H2OL", true},
        BadCase{"UnknownPhase", "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<PHASE> OIL mass 1 </PHASE>\n</OSKA>\n",
                "ERROR: unknown option OIL", "<PHASE> OIL mass 1 </PHASE>", "OIL", true},
        BadCase{"InletTemperature",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n"
                "<INLET> <GASPHASE> T 300 volume_flux 1 N2 1 </GASPHASE> </INLET>\n</OSKA>\n",
                "Tg_in should be Textern", "<INLET> <GASPHASE> T 300 volume_flux 1 N2 1 </GASPHASE> </INLET>",
                "</GASPHASE>", false,
                " Write \"T Textern\" in <INLET> <GASPHASE> (found \"T 300\"): the inlet gas enters at the temperature "
                "of <T-PROFILE>.\n"},
        BadCase{"InletWithoutFlow",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<INLET> <GASPHASE> T Textern </GASPHASE> </INLET>\n"
                "</OSKA>\n",
                "Either mass_flux or volume_flux must be given", "<INLET> <GASPHASE> T Textern </GASPHASE> </INLET>",
                "</GASPHASE>"},
        BadCase{"InletFractions",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n"
                "<INLET> <GASPHASE> T Textern mass_flux 1 N2 0.5 </GASPHASE> </INLET>\n</OSKA>\n",
                "Fractions do not add up to unity",
                "<INLET> <GASPHASE> T Textern mass_flux 1 N2 0.5 </GASPHASE> </INLET>", "</GASPHASE>", false,
                " The fractions add up to 0.5 (file oska.inp, line 42); give fractions that add up to 1, or * for one "
                "species.\n"},
        BadCase{"ResidenceTimeNotPositive",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<OUTLET> <GASPHASE> tau 0 </GASPHASE> </OUTLET>\n"
                "</OSKA>\n",
                "tau must be positive", "<OUTLET> <GASPHASE> tau 0 </GASPHASE> </OUTLET>", "0"},
        BadCase{"TwoOutletModes",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n"
                "<OUTLET> <GASPHASE> tau 1 mass_flux 1 </GASPHASE> </OUTLET>\n</OSKA>\n",
                "<OUTLET> takes one of mass_flux, volume_flux, tau and constant_volume",
                "<OUTLET> <GASPHASE> tau 1 mass_flux 1 </GASPHASE> </OUTLET>", "</GASPHASE>"},
        BadCase{"PhiNotPositive",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n"
                "<FUEL-OXIDISER> phi 0 <FUEL> CO2 1 </FUEL> <OXIDISER> N2 1 </OXIDISER>\n</FUEL-OXIDISER>\n</OSKA>\n",
                "phi must be positive",
                "</FUEL-OXIDISER>", "</FUEL-OXIDISER>"},
        BadCase{"FuelWithoutCarbonOrHydrogen",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n"
                "<FUEL-OXIDISER> phi 1 <FUEL> CO2 1 </FUEL> <OXIDISER> N2 1 </OXIDISER>\n</FUEL-OXIDISER>\n</OSKA>\n",
                "The fuel needs no oxygen: it holds no C or H",
                "</FUEL-OXIDISER>", "</FUEL-OXIDISER>"},
        BadCase{"GasPhaseAndFuelOxidiser",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE> <GASPHASE> N2 1 </GASPHASE>\n"
                "<FUEL-OXIDISER> phi 1 </FUEL-OXIDISER>\n</OSKA>\n",
                "Give either <GASPHASE> or <FUEL-OXIDISER>, not both", "<FUEL-OXIDISER> phi 1 </FUEL-OXIDISER>",
                "<FUEL-OXIDISER>"},
        BadCase{"FuelOxidiserAfterTheFlow",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n"
                "<INLET> <GASPHASE> T Textern volume_flux 1 <FUEL-OXIDISER> </GASPHASE> </INLET>\n</OSKA>\n",
                "<FUEL-OXIDISER> must come before mass_flux and volume_flux",
                "<INLET> <GASPHASE> T Textern volume_flux 1 <FUEL-OXIDISER> </GASPHASE> </INLET>", "<FUEL-OXIDISER>"},
        BadCase{"OutletWithoutFlow",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<OUTLET> <GASPHASE> mass_flux 0 </GASPHASE> </OUTLET>\n"
                "</OSKA>\n",
                "Either mass_flux or volume_flux must be given",
                "<OUTLET> <GASPHASE> mass_flux 0 </GASPHASE> </OUTLET>", "</GASPHASE>"},
        BadCase{"SurfaceWithoutGaschem",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<SURFACE> Diff 1e-9 </SURFACE>\n</OSKA>\n",
                "Missing gaschem", "<SURFACE> Diff 1e-9 </SURFACE>", "</SURFACE>"},
        BadCase{"UnknownWallMechanism",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE> interface_area 1\n"
                "<SURFACE> gaschem no <WALL> surfchem yes mechanism wall </WALL> </SURFACE>\n</OSKA>\n",
                "unknown surface mechanism",
                "<SURFACE> gaschem no <WALL> surfchem yes mechanism wall </WALL> </SURFACE>", "wall"},
        // A time at the end of the profile that has no temperature.
        BadCase{"ProfileEndsWithATime", "<OSKA>\nV_gas 1\n<T-PROFILE> 0 300 10 </T-PROFILE>\n</OSKA>\n",
                "The last time of <T-PROFILE> has no temperature", "<T-PROFILE> 0 300 10 </T-PROFILE>",
                "</T-PROFILE>"},
        BadCase{"ProfileEndsWithATimeAfterAnEntry",
                "<OSKA>\nV_gas 1\n<T-PROFILE> 0 300 5 10 400 </T-PROFILE>\n</OSKA>\n",
                "The last time of <T-PROFILE> has no temperature", "<T-PROFILE> 0 300 5 10 400 </T-PROFILE>",
                "</T-PROFILE>"},
        // Impossible physical values, each refused where it stands; fractions
        // (a rest species that comes out negative included) at the end of
        // their section.
        BadCase{"ProfileTemperatureZero", "<OSKA>\nV_gas 1\n<T-PROFILE> 0 300 1 [s] 0.0 [K] </T-PROFILE>\n</OSKA>\n",
                "Temperature of <T-PROFILE> entry           2 must be finite and positive",
                "<T-PROFILE> 0 300 1 [s] 0.0 [K] </T-PROFILE>", "[K]"},
        BadCase{"ProfileTemperatureNegative", "<OSKA>\nV_gas 1\n<T-PROFILE> 0 -300 1 300 </T-PROFILE>\n</OSKA>\n",
                "Temperature of <T-PROFILE> entry           1 must be finite and positive",
                "<T-PROFILE> 0 -300 1 300 </T-PROFILE>", "-300"},
        BadCase{"NegativeGasVolume", "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas -1e-3\n</OSKA>\n",
                "V_gas must be finite and not negative", "V_gas -1e-3", "-1e-3"},
        BadCase{"ZeroPressure", "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1 p 0 [bar]\n</OSKA>\n",
                "p must be finite and positive", "V_gas 1 p 0 [bar]", "[bar]"},
        BadCase{"NegativePressure", "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1 p/Pa -1e5\n</OSKA>\n",
                "p/Pa must be finite and positive", "V_gas 1 p/Pa -1e5", "-1e5"},
        // A tolerance of 0 would fail at the start of the integration.
        BadCase{"ZeroAtol", "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1 atol 0 [mol]\n</OSKA>\n",
                "atol must be finite and positive", "V_gas 1 atol 0 [mol]", "[mol]"},
        BadCase{"NegativeRtol", "<OSKA>\n<T-PROFILE> 0 300 1 300 </T-PROFILE>\nV_gas 1 rtol -1e-6\n</OSKA>\n",
                "rtol must be finite and positive", "V_gas 1 rtol -1e-6", "-1e-6"},
        BadCase{"NegativeMoleFraction",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<GASPHASE> CO2 1.2 N2 -0.2 </GASPHASE>\n</OSKA>\n",
                "mole fraction of N2 must not be negative", "<GASPHASE> CO2 1.2 N2 -0.2 </GASPHASE>", "</GASPHASE>"},
        BadCase{"NegativeRestMoleFraction",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<GASPHASE> CO2 1.5 N2 * </GASPHASE>\n</OSKA>\n",
                "mole fraction of N2 must not be negative", "<GASPHASE> CO2 1.5 N2 * </GASPHASE>", "</GASPHASE>"},
        BadCase{"NegativeLiquidVolume",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\nV_liq -1e-4 <LIQUID> H2OL 1 </LIQUID>\n</OSKA>\n",
                "V_liq must be finite and not negative", "V_liq -1e-4 <LIQUID> H2OL 1 </LIQUID>", "-1e-4"},
        BadCase{"NegativeLiquidFraction",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n"
                "V_liq 1e-4 <LIQUID> H2OL 1.1 CO2L -0.1 </LIQUID>\n</OSKA>\n",
                "volume fraction of CO2L must not be negative", "V_liq 1e-4 <LIQUID> H2OL 1.1 CO2L -0.1 </LIQUID>",
                "</LIQUID>"},
        BadCase{"NegativePhaseMass",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<PHASE> WATER mass -1 [g] H2OL 1 </PHASE>\n</OSKA>\n",
                "mass must be finite and not negative", "<PHASE> WATER mass -1 [g] H2OL 1 </PHASE>", "[g]"},
        BadCase{"NegativeRestPhaseFraction",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<PHASE> WATER volume 1e-4 H2OL 1.1 CO2L * </PHASE>\n"
                "</OSKA>\n",
                "volume fraction of CO2L must not be negative", "<PHASE> WATER volume 1e-4 H2OL 1.1 CO2L * </PHASE>",
                "</PHASE>"},
        BadCase{"NegativeInletFlow",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n"
                "<INLET> <GASPHASE> T Textern mass_flux -1 N2 1 </GASPHASE> </INLET>\n</OSKA>\n",
                "mass_flux must be finite and not negative",
                "<INLET> <GASPHASE> T Textern mass_flux -1 N2 1 </GASPHASE> </INLET>", "-1"},
        BadCase{"NegativeRestInletFraction",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n"
                "<INLET> <GASPHASE> T Textern volume_flux 1 CO2 1.5 N2 * </GASPHASE> </INLET>\n</OSKA>\n",
                "volume fraction of N2 must not be negative",
                "<INLET> <GASPHASE> T Textern volume_flux 1 CO2 1.5 N2 * </GASPHASE> </INLET>", "</GASPHASE>"},
        BadCase{"NegativeOutletFlow",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n"
                "<OUTLET> <GASPHASE> volume_flux -1e-4 </GASPHASE> </OUTLET>\n</OSKA>\n",
                "volume_flux must be finite and not negative",
                "<OUTLET> <GASPHASE> volume_flux -1e-4 </GASPHASE> </OUTLET>", "-1e-4"},
        BadCase{"NegativeArea", "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\ninterface_area -1 [cm2]\n</OSKA>\n",
                "interface_area must be finite and not negative", "interface_area -1 [cm2]", "[cm2]"},
        BadCase{"NegativeHeatTransfer",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\ninterface_area 1 kW -5\n</OSKA>\n",
                "kW must be finite and not negative", "interface_area 1 kW -5", "-5"},
        BadCase{"NegativeFilmDiffusion",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n<SURFACE> gaschem no Diff -1e-9 </SURFACE>\n</OSKA>\n",
                "Diff must be finite and not negative", "<SURFACE> gaschem no Diff -1e-9 </SURFACE>", "-1e-9"},
        BadCase{"EmptyAdiabaticTank",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 1 300 </T-PROFILE>\n"
                "<INLET> <GASPHASE> T Textern volume_flux 1e-4 N2 1 </GASPHASE> </INLET>\n"
                "<OUTLET> <GASPHASE> volume_flux 1e-5 </GASPHASE> </OUTLET>\n</OSKA>\n",
                "A tank without gas or liquid needs Textern yes or a heat exchange (interface_area and kW)", "</OSKA>",
                "</OSKA>"},
        BadCase{"EmptyTankWithoutVolume",
                "<OSKA>\nV_gas 0 <T-PROFILE> 0 300 1 300 </T-PROFILE> Textern yes\n"
                "<INLET> <GASPHASE> T Textern volume_flux 1e-4 N2 1 </GASPHASE> </INLET>\n"
                "<OUTLET> <GASPHASE> volume_flux 1e-5 </GASPHASE> </OUTLET>\n</OSKA>\n",
                "A tank that fills from empty needs a positive V_gas", "</OSKA>", "</OSKA>"},
        BadCase{"WallWithoutArea",
                "<OSKA>\nV_gas 1 <T-PROFILE> 0 300 </T-PROFILE>\n"
                "<SURFACE> gaschem no <WALL> surfchem yes mechanism iface </WALL> </SURFACE>\n</OSKA>\n",
                "Wall chemistry needs a positive interface_area", "</OSKA>", "</OSKA>"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(OskaRun, WithoutInputFileStopsWithStatusOne) {
  const Folder folder(fresh_folder());
  const fs::path& dir = folder.path;
  const Outcome o = run_oska(dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, " ERROR: can't open file oska.inp\n");
  EXPECT_FALSE(fs::exists(dir / "oska.plt"));
}

// ---- several runs in one process ---------------------------------------------

struct RunEnded {
  int status;
};
[[noreturn]] void throw_run_ended(int status) { throw RunEnded{status}; }

// Runs the program in this process, in `dir`, as a driver of many runs
// does: the run's end is caught and OSKA_reset follows.
Outcome run_in_process(const fs::path& dir) {
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  INP_set_stop_handler(throw_run_ended);
  Outcome o;
  testing::internal::CaptureStdout();
  try {
    OSKA_main();
  } catch (const RunEnded& end) {
    o.status = end.status;
  }
  o.out = testing::internal::GetCapturedStdout();
  OSKA_reset();
  INP_set_stop_handler(nullptr);
  fs::current_path(back);
  return o;
}

// The fuzzing harness runs thousands of inputs in one process; each run
// after OSKA_reset must be the run a fresh process makes, whatever ran
// before it (here a run with liquids between two gas-phase ignitions, after
// a test that installed rate evaluations of its own).
TEST(OskaInProcess, RunsAfterResetMatchFreshProcesses) {
  const Folder folder(fresh_folder());
  EVA_set_rates(EvaRates{});
  OSKA_reset();
  int n = 0;
  for (const std::string example : {"h2o2", "liquid-co2", "h2o2"}) {
    SCOPED_TRACE(example);
    const fs::path fresh = folder.path / ("fresh" + std::to_string(n));
    const fs::path same = folder.path / ("same" + std::to_string(n++));
    fs::copy(fs::path(OSKA_EXAMPLES_DIR) / example, fresh, fs::copy_options::recursive);
    fs::copy(fs::path(OSKA_EXAMPLES_DIR) / example, same, fs::copy_options::recursive);
    const Outcome expected = run_oska(fresh);
    const Outcome got = run_in_process(same);
    ASSERT_EQ(expected.status, 0) << expected.out;
    EXPECT_EQ(got.status, expected.status);
    EXPECT_EQ(got.out, expected.out);
    EXPECT_EQ(read_file(same / "oska.plt"), read_file(fresh / "oska.plt"));
  }
}

// The model's exact Jacobian against central differences of the model:
// the gas-phase ignition, adiabatic and with the temperature forced.
TEST(OskaModel, JacobianAgreesWithCentralDifferences) {
  for (const std::string extra : {"Qconst 2", "Textern yes"}) {
    SCOPED_TRACE(extra);
    const Folder folder(copy_example("h2o2"));
    {
      std::string text = read_file(folder.path / "oska.inp");
      text.insert(text.rfind("</OSKA>"), extra + "\n");
      std::ofstream(folder.path / "oska.inp") << text;
    }
    const fs::path back = fs::current_path();
    prepare_tank_in(folder.path);
    EvaState& s = EVA_state();
    const int n = EVA_unknowns();
    std::vector<double> y(static_cast<size_t>(n));
    EVA_state_to_y(y);
    // A state with every gas and liquid species present, away from the kinks
    // of the model at zero amounts, and T off the caloric relation.
    double total = 0.0;
    for (int i = 0; i < s.ng + s.nl; ++i) total += y[static_cast<size_t>(i)];
    for (int i = 0; i < s.ng + s.nl; ++i) y[static_cast<size_t>(i)] += 1e-4 * total * (1 + i % 3);
    y[static_cast<size_t>(s.ng + s.nl + s.ns + 1)] += 150.0;
    const size_t m = static_cast<size_t>(n);
    std::vector<double> J(m * m, 0.0);
    int info = 0;
    EVA_jacobian(n, 0.0, y.data(), y.data(), J.data(), n, 0, 0, 1, info);
    ASSERT_EQ(info, 0);
    const std::vector<double> D = residual_differences(y);
    double worst = 0.0;
    for (size_t i = 0; i < m; ++i) {
      double scale = 0.0;
      for (size_t j = 0; j < m; ++j) scale = std::max(scale, std::fabs(D[i + j * m]));
      if (scale == 0.0) continue;
      for (size_t j = 0; j < m; ++j) worst = std::max(worst, std::fabs(J[i + j * m] - D[i + j * m]) / scale);
    }
    EXPECT_LT(worst, 1e-6);
    OSKA_reset();
    fs::current_path(back);
  }
}

// The surface terms' exact derivatives against central differences of the
// model without bulk reactions: the rows they complete (coverages, film)
// against the model's, the other rows against the model less the model
// with the surface rates 0. The
// platinum wall over methane, and the CO2 uptake example with wall
// reactions of the gas and of the liquid added under its liquid film.
TEST(OskaModel, SurfaceJacobianAgreesWithCentralDifferences) {
  struct Case {
    std::string example;
    std::vector<std::pair<std::string, std::string>> edits;  // text inserted before a marker
  };
  const Case cases[] = {
      {"pt-ch4", {}},
      {"liquid-co2",
       {{"</MECHANISM>",
         "<SURFACE> name wall <REACTION> CO2 + X(S) > CO2L + X(S) A/SIunits 5e-3 beta 0.5 Ea/J_mol 2000\n"
         "<COV> X(S) mu 0.5 epsilon/J_mol 1000 </COV> </REACTION>\n"
         "<REACTION> CO2L + X(S) > PRODL + X(S) A/SIunits 2e-7 beta 0.0 Ea/J_mol 0.0 </REACTION> </SURFACE>\n"},
        {"interface_area", "<SURFACE> gaschem no <WALL> surfchem yes mechanism wall </WALL> </SURFACE>\n"}}},
  };
  const auto zero_rates = [](std::span<const double>, double, std::span<double> w) {
    std::fill(w.begin(), w.end(), 0.0);
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.example);
    const Folder folder(copy_example(cs.example));
    {
      std::string text = read_file(folder.path / "oska.inp");
      for (const auto& [marker, insert] : cs.edits) text.insert(text.rfind(marker), insert);
      std::ofstream(folder.path / "oska.inp") << text;
    }
    const fs::path back = fs::current_path();
    prepare_tank_in(folder.path);
    EvaState& s = EVA_state();
    ASSERT_TRUE(s.surfchem);
    const int n = EVA_unknowns();
    const size_t m = static_cast<size_t>(n);
    std::vector<double> y(m);
    EVA_state_to_y(y);
    // Every gas and liquid species present, coverages inside (0, 1) (at 1
    // a coverage is held and its derivative one-sided), the wall-side gas
    // off the bulk and T off the caloric relation.
    const int ng = s.ng, nl = s.nl, ns = s.ns, ics = ng + nl + ns + 2;
    double total = 0.0;
    for (int i = 0; i < ng + nl; ++i) total += y[static_cast<size_t>(i)];
    for (int i = 0; i < ng + nl; ++i) y[static_cast<size_t>(i)] += 1e-4 * total * (1 + i % 3);
    double weights = 0.0;
    for (int k = 0; k < ns; ++k) weights += 1 + k % 4;
    for (int k = 0; k < ns; ++k) y[static_cast<size_t>(ng + nl + k)] = 0.9 * (1 + k % 4) / weights;
    y[static_cast<size_t>(ng + nl + ns + 1)] += 20.0;
    EVA_y_to_state(y);
    EVA_concentrations();
    for (int i = 0; i < ng; ++i) y[static_cast<size_t>(ics + i)] = s.cg[static_cast<size_t>(i)] * (0.9 + 0.1 * (i % 3));

    std::vector<double> J(m * m, 0.0);
    ASSERT_TRUE(EVA_jacobian_surface(n, y.data(), J.data(), n));
    const auto differences = [&] { return residual_differences(y); };
    // Bulk reactions left out of both, so that their rounding does not
    // cover the surface terms.
    EvaRates rates = EVA_library_rates();
    rates.bulk = zero_rates;
    EVA_set_rates(rates);
    const std::vector<double> full = differences();
    rates.surface = zero_rates;
    EVA_set_rates(rates);
    const std::vector<double> rest = differences();
    EVA_set_rates(EVA_library_rates());
    // Responses to relative changes of the unknowns, relative to the largest
    // of their row.
    double worst = 0.0;
    for (size_t i = 0; i < m; ++i) {
      const bool whole = i >= static_cast<size_t>(ics);
      const auto expected = [&](size_t j) { return full[i + j * m] - (whole ? 0.0 : rest[i + j * m]); };
      double scale = 0.0;
      for (size_t j = 0; j < m; ++j) scale = std::max(scale, std::fabs(expected(j) * y[j]));
      for (size_t j = 0; j < m; ++j) {
        const double error = std::fabs((J[i + j * m] - expected(j)) * y[j]);
        worst = std::max(worst, scale > 0.0 ? error / scale : (error > 0.0 ? 1.0 : 0.0));
      }
    }
    EXPECT_LT(worst, 1e-6);
    OSKA_reset();
    fs::current_path(back);
  }
}

}  // namespace
