// The reactor's exact Jacobian, dense and as sparse part plus rank one,
// against central differences of the model function, with heat exchange,
// forced temperature, inlets and each kind of outlet; and whole flowing-tank
// runs with the exact Jacobian against runs with the integrator's
// difference quotients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "EVA.h"
#include "OSKA_bdf.h"
#include "OSKA_main.h"
#include "oska_fixture.h"
#include "input/INP_basics.h"
#include "quillax/QXSL.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh folder named after the running test (and `tag`) holding the
// files of `source`, with `extra` added to the end of its <OSKA> section.
fs::path prepare_folder(const fs::path& source, const std::string& extra, const std::string& tag) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "jac_" + std::string(info->name()) + "_" + tag;
  std::replace(name.begin(), name.end(), '/', '_');
  const fs::path dir = fs::current_path() / name;
  fs::remove_all(dir);
  fs::copy(source, dir, fs::copy_options::recursive);
  std::string text = read_file(dir / "oska.inp");
  text.insert(text.rfind("</OSKA>"), extra + "\n");
  std::ofstream(dir / "oska.inp") << text;
  return dir;
}

fs::path h2o2() { return fs::path(OSKA_EXAMPLES_DIR) / "h2o2"; }
fs::path gri30() { return fs::path(OSKA_SOURCE_DIR) / "tests/data/gri30"; }

// Name of a source folder that a test writes once and removes at its end:
// `base` and the running test's name (the tests run side by side in one
// folder, and one must not remove the folder another is reading).
std::string source_folder(const std::string& base) {
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return base + "_" + name;
}
std::string ndodecane_source() { return source_folder("jac_ndodecane_source"); }
std::string h2o2_peng_robinson_source() { return source_folder("jac_h2o2_pr_source"); }

// The 100-species n-dodecane mechanism (collision partners with named
// members) in a tank at 1100 K: a folder with its files and an input made
// from its species list and tagged reactions, written once per test.

fs::path ndodecane() {
  const fs::path data = fs::path(OSKA_SOURCE_DIR) / "tests/data/ndodecane";
  const fs::path dir = fs::current_path() / ndodecane_source();
  if (fs::exists(dir / "oska.inp")) return dir;
  fs::create_directories(dir);
  for (const char* file : {"thermdata", "moldata", "ndodecane.mech"}) {
    fs::copy_file(data / file, dir / file, fs::copy_options::overwrite_existing);
  }
  std::ostringstream inp;
  inp << "<SPECIES>\n<PARAMETERS> QXSGMAX 110 QXSSMAX 50 QXSMMAX 10 </PARAMETERS>\n<GASPHASE>\n";
  std::ifstream names(data / "gas_names.txt");
  for (std::string name; std::getline(names, name);) inp << " " << name << "\n";
  inp << "</GASPHASE>\n</SPECIES>\n<MECHANISM>\n<GASPHASE>\nfile ndodecane.mech\n"
      << read_file(data / "tagged_reactions.inp") << "</GASPHASE>\n</MECHANISM>\n"
      << "<OSKA>\n p 101325.0 [Pa]\n <T-PROFILE> 0.0 [s] 1100.0 [K] 0.01 [s] 1100.0 [K] </T-PROFILE>\n"
      << " V_gas 0.001 [m3]\n <GASPHASE> c12h26 0.01122394 o2 0.20764297 n2 * </GASPHASE>\n</OSKA>\n";
  std::ofstream(dir / "oska.inp") << inp.str();
  return dir;
}

// Peng-Robinson species: the critical temperature (K), critical pressure
// (Pa) and acentric factor of H2O, O2 and CO2.
const std::string kPrH2O = "H2O 647.1 22.064e6 0.3449\n", kPrO2 = "O2 154.58 5.043e6 0.0222\n",
                  kPrCO2 = "CO2 304.13 7.3773e6 0.2239\n";

// The h2o2 tank at 50 bar with H2O (a collision partner of several
// reactions) and O2 as Peng-Robinson species: a folder written once.
fs::path h2o2_peng_robinson() {
  const fs::path dir = fs::current_path() / h2o2_peng_robinson_source();
  if (fs::exists(dir / "oska.inp")) return dir;
  fs::copy(h2o2(), dir, fs::copy_options::recursive);
  std::string text = read_file(dir / "oska.inp");
  const std::string gas = "    H2 H O O2 OH H2O HO2 H2O2\n    AR N2\n  </GASPHASE>\n";
  const std::string pressure = "p 101325.0 [Pa]";
  EXPECT_NE(text.find(gas), std::string::npos);
  EXPECT_NE(text.find(pressure), std::string::npos);
  text.replace(text.find(gas), gas.size(),
               "    H2 H O OH HO2 H2O2\n    AR N2\n  </GASPHASE>\n  <PENG-ROBINSON>\n" + kPrH2O + kPrO2 +
                   "  </PENG-ROBINSON>\n");
  text.replace(text.find(pressure), pressure.size(), "p 5.0e6 [Pa]");
  std::ofstream(dir / "oska.inp") << text;
  return dir;
}

// Flows of the h2o2 example's tank.
const std::string kInletVolume =
    "<INLET> <GASPHASE> T Textern volume_flux 1e-2 [m3/s] H2 0.3 O2 0.2 N2 0.5 </GASPHASE> </INLET>\n";
const std::string kInletMass =
    "<INLET> <GASPHASE> T Textern mass_flux 2e-3 [kg/s] H2 0.05 O2 0.45 N2 0.5 </GASPHASE> </INLET>\n";
const std::string kOutletVolume = "<OUTLET> <GASPHASE> volume_flux 1e-2 [m3/s] </GASPHASE> </OUTLET>\n";
const std::string kOutletMass = "<OUTLET> <GASPHASE> mass_flux 3e-3 [kg/s] </GASPHASE> </OUTLET>\n";
const std::string kOutletTau = "<OUTLET> <GASPHASE> tau 0.05 [s] </GASPHASE> </OUTLET>\n";
const std::string kOutletHold = "<OUTLET> <GASPHASE> constant_volume yes </GASPHASE> </OUTLET>\n";

struct Case {
  const char* name;
  fs::path (*source)();
  std::string extra;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The model's Jacobians at one state.
struct Jacobians {
  size_t n = 0;
  std::vector<double> dense, sparse, differences;  // column-major n x n
  // Rounding error of each difference quotient: 1e-14 of the row's value
  // over the step (rows that hold large constants, such as the enthalpy
  // flow of an inlet, are resolved only that far).
  std::vector<double> noise;
  std::vector<bool> in_pattern;
};

// Central differences with steps of 1e-6 of each component, and of at
// least 1e-6 `least_amount` for the gas amounts.
Jacobians jacobians_at(const std::vector<double>& y, double t, double least_amount = 0.0) {
  Jacobians r;
  const size_t n = y.size();
  r.n = n;
  const int ni = static_cast<int>(n);
  int info = 0, nz = 0;
  r.dense.assign(n * n, 0.0);
  EVA_jacobian(ni, t, y.data(), y.data(), r.dense.data(), ni, 0, 0, 1, info);
  EXPECT_EQ(info, 0);
  const EvaSparsePattern& P = EVA_sparse_pattern();
  EXPECT_EQ(P.n, ni);
  EXPECT_EQ(P.colptr.size(), n + 1);
  std::vector<double> values(P.rowind.size()), u(n), v(n);
  EVA_sparse_jacobian(t, y.data(), values.data(), u.data(), v.data(), info);
  EXPECT_EQ(info, 0);
  r.sparse.assign(n * n, 0.0);
  r.in_pattern.assign(n * n, false);
  for (size_t k = 0; k < n; ++k) {
    for (int q = P.colptr[k]; q < P.colptr[k + 1]; ++q) {
      const size_t i = static_cast<size_t>(P.rowind[static_cast<size_t>(q)]);
      if (q > P.colptr[k]) {
        EXPECT_LT(P.rowind[static_cast<size_t>(q) - 1], P.rowind[static_cast<size_t>(q)]);
      }
      r.sparse[i + k * n] = values[static_cast<size_t>(q)];
      r.in_pattern[i + k * n] = true;
    }
    for (size_t i = 0; i < n; ++i) r.sparse[i + k * n] += u[i] * v[k];
  }
  std::vector<double> fp(n), fm(n), B(n), yp = y, ym = y;
  std::vector<int> ir(n), ic(n);
  r.differences.assign(n * n, 0.0);
  r.noise.assign(n * n, 0.0);
  for (size_t j = 0; j < n; ++j) {
    // Relative steps: the states include an almost empty tank.
    const bool amount = j < static_cast<size_t>(EVA_state().ng);
    const double size = amount ? std::max(std::fabs(y[j]), least_amount) : std::fabs(y[j]);
    const double h = size != 0.0 ? 1e-6 * size : 1e-14;
    yp[j] = y[j] + h;
    ym[j] = y[j] - h;
    EVA_residual(ni, nz, t, yp.data(), fp.data(), B.data(), ir.data(), ic.data(), info);
    EVA_residual(ni, nz, t, ym.data(), fm.data(), B.data(), ir.data(), ic.data(), info);
    yp[j] = ym[j] = y[j];
    for (size_t i = 0; i < n; ++i) {
      r.differences[i + j * n] = (fp[i] - fm[i]) / (2.0 * h);
      r.noise[i + j * n] = 1e-14 * std::max(std::fabs(fp[i]), std::fabs(fm[i])) / h;
    }
  }
  return r;
}

// Largest deviation of `J` from the differences beyond their rounding
// error, relative to the largest difference quotient of its row.
double deviation(const Jacobians& r, const std::vector<double>& J) {
  const size_t n = r.n;
  double worst = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double scale = 0.0;
    for (size_t j = 0; j < n; ++j) scale = std::max(scale, std::fabs(r.differences[i + j * n]));
    if (scale == 0.0) continue;
    for (size_t j = 0; j < n; ++j) {
      const size_t e = i + j * n;
      worst = std::max(worst, (std::fabs(J[e] - r.differences[e]) - r.noise[e]) / scale);
    }
  }
  return worst;
}

// Entries outside the pattern: what the rank-one part does not explain must
// be zero in the differences too.
void expect_pattern_holds(const Jacobians& r, double t, const std::vector<double>& y) {
  const size_t n = r.n;
  std::vector<double> u(n), v(n), values(EVA_sparse_pattern().rowind.size());
  int info = 0;
  EVA_sparse_jacobian(t, y.data(), values.data(), u.data(), v.data(), info);
  for (size_t i = 0; i < n; ++i) {
    double scale = 0.0;
    for (size_t j = 0; j < n; ++j) scale = std::max(scale, std::fabs(r.differences[i + j * n]));
    for (size_t j = 0; j < n; ++j) {
      const size_t e = i + j * n;
      if (r.in_pattern[e]) continue;
      EXPECT_LE(std::fabs(r.differences[e] - u[i] * v[j]), 1e-6 * scale + r.noise[e])
          << "row " << i << " column " << j;
    }
  }
}

class ReactorJacobian : public testing::TestWithParam<Case> {};

// At states with every gas species present and T off the caloric relation
// (several compositions and temperatures): the dense Jacobian and the
// sparse part plus rank one agree with the differences, the dense one is
// the sparse part plus rank one exactly, and every entry of the sparse part
// that differs from zero lies in the pattern (the rank-one factors cover
// the rest).
TEST_P(ReactorJacobian, AgreesWithCentralDifferences) {
  const Case& c = GetParam();
  const fs::path back = fs::current_path();
  const fs::path dir = prepare_folder(c.source(), c.extra, c.name);
  prepare_tank_in(dir);
  ASSERT_TRUE(EVA_exact_jacobian());
  const EvaState& s = EVA_state();
  std::vector<double> y0(static_cast<size_t>(EVA_unknowns()));
  EVA_state_to_y(y0);
  double total = 0.0;
  for (int i = 0; i < s.ng; ++i) total += y0[static_cast<size_t>(i)];
  const size_t iT = static_cast<size_t>(s.ng + s.ns + 1);
  // The last state is an almost empty tank, whose gas is spread over the
  // least volume.
  struct State {
    double share, dT;
    int seed;
    double amounts;
  };
  for (const State& st : {State{1e-4, 150.0, 0, 1.0}, State{1e-2, 700.0, 1, 1.0}, State{0.3, -200.0, 2, 1.0},
                          State{1e-2, 300.0, 0, 1e-11}}) {
    SCOPED_TRACE(testing::Message() << "state " << st.seed << " amounts x " << st.amounts);
    std::vector<double> y = y0;
    for (int i = 0; i < s.ng; ++i) {
      double& n = y[static_cast<size_t>(i)];
      n = st.amounts * (n + st.share * total * (1 + (i + st.seed) % 3));
    }
    y[iT] += st.dT;
    // H off the caloric relation by 1 % of the contents' enthalpy, so that
    // the caloric row's differences resolve the contents.
    EVA_y_to_state(y);
    y[iT - 1] = 1.01 * EVA_enthalpy(y[iT]);
    const Jacobians r = jacobians_at(y, 0.0);
    EXPECT_LT(deviation(r, r.dense), 1e-6);
    EXPECT_LT(deviation(r, r.sparse), 1e-6);
    for (size_t e = 0; e < r.n * r.n; ++e) EXPECT_EQ(r.sparse[e], r.dense[e]) << e;
    expect_pattern_holds(r, 0.0, y);
  }
  OSKA_reset();
  fs::current_path(back);
  fs::remove_all(dir);
  fs::remove_all(back / ndodecane_source());
  fs::remove_all(back / h2o2_peng_robinson_source());
}

INSTANTIATE_TEST_SUITE_P(
    Tanks, ReactorJacobian,
    testing::Values(Case{"h2o2_heat", h2o2, "Qconst 2"}, Case{"h2o2_forced", h2o2, "Textern yes"},
                    Case{"gri30", gri30, "Qconst 5"},
                    Case{"volume_in_volume_out", h2o2, kInletVolume + kOutletVolume},
                    Case{"mass_in_mass_out", h2o2, kInletMass + kOutletMass},
                    Case{"volume_in_tau", h2o2, kInletVolume + kOutletTau},
                    Case{"forced_mass_out", h2o2, "Textern yes\n" + kInletVolume + kOutletMass},
                    Case{"volume_in_hold", h2o2, "Qconst 2\n" + kInletVolume + kOutletHold},
                    Case{"forced_mass_in_hold", h2o2, "Textern yes\n" + kInletMass + kOutletHold},
                    Case{"gri30_volume_out", gri30, kInletVolume + kOutletVolume},
                    Case{"ndodecane", ndodecane, "Qconst 5"},
                    Case{"ndodecane_mass_out", ndodecane, kOutletMass},
                    Case{"peng_robinson_heat", h2o2_peng_robinson, "Qconst 2"},
                    Case{"peng_robinson_volume_in_hold", h2o2_peng_robinson, "Qconst 2\n" + kInletVolume + kOutletHold}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A heat-exchange area without interface reactions keeps a gas tank's
// Jacobian sparse (a dense tank takes every entry; GRI-Mech 3.0 leaves a
// sixth of them empty).
TEST(ReactorJacobianPattern, HeatExchangeAreaKeepsAGasTankSparse) {
  const fs::path back = fs::current_path();
  const fs::path dir = prepare_folder(gri30(), "interface_area 1e-2 [m2]\nkW 20 [W/m2/K]", "gri30_exchange");
  prepare_tank_in(dir);
  ASSERT_TRUE(EVA_exact_jacobian());
  const size_t n = static_cast<size_t>(EVA_unknowns());
  EXPECT_LT(EVA_sparse_pattern().rowind.size(), n * n * 9 / 10);
  OSKA_reset();
  fs::current_path(back);
  fs::remove_all(dir);
}

// Tanks with liquids, an interface or wall chemistry: edits of the files of
// an example (the first occurrence of `from` in `file` becomes `to`).
struct Edit {
  const char* file;
  std::string from, to;
};
struct SurfaceCase {
  const char* name;
  fs::path (*source)();
  std::vector<Edit> edits;
};
void PrintTo(const SurfaceCase& c, std::ostream* os) { *os << c.name; }

fs::path pt_ch4() { return fs::path(OSKA_EXAMPLES_DIR) / "pt-ch4"; }
fs::path liquid_co2() { return fs::path(OSKA_EXAMPLES_DIR) / "liquid-co2"; }
fs::path pt_h2_o2() { return fs::path(OSKA_SOURCE_DIR) / "programs/oska/tests/data/pt-h2-o2-adiabatic"; }

fs::path prepare_edited(const fs::path& source, const std::vector<Edit>& edits, const std::string& tag) {
  const fs::path dir = prepare_folder(source, "", tag);
  for (const Edit& e : edits) {
    std::string text = read_file(dir / e.file);
    const size_t at = text.find(e.from);
    EXPECT_NE(at, std::string::npos) << e.from;
    if (at != std::string::npos) text.replace(at, e.from.size(), e.to);
    std::ofstream(dir / e.file) << text;
  }
  return dir;
}

// Water as a liquid of the Pt/H2/O2 tank: a film over the wall.
const std::string kWaterThermo =
    "H2OL    cantera-yaml    H   2O   1          G    200.000  3500.000 1000.00     1\n"
    " 3.03399249E+00 2.17691804E-03-1.64072518E-07-9.70419870E-11 1.68200992E-14    2\n"
    "-3.00042971E+04 4.96677010E+00 4.19864056E+00-2.03643410E-03 6.52040211E-06    3\n"
    "-5.48797062E-09 1.77197817E-12-3.02937267E+04-8.49032208E-01                   4\n";
const std::vector<Edit> kWaterFilm = {
    {"thermdata", "H2O2 ", kWaterThermo + "H2O2 "},
    {"oska.inp", "  <SURFACE>\n    name PT_SURFA",
     "  <PHASE> WATER H2OL 997.0 [kg/m3] </PHASE>\n  <SURFACE>\n    name PT_SURFA"},
    {"oska.inp", "  <SURFACE>\n    gaschem",
     "  <PHASE> WATER volume 2.0e-6 [m3] H2OL 1.0 </PHASE>\n  <SURFACE>\n    gaschem"}};
// The CO2 tank with heat exchange and flows instead of the forced temperature.
const std::vector<Edit> kCo2Flows = {
    {"oska.inp", "Textern yes",
     "kW 20 [W/m2/K]\n Qconst 0.5\n"
     "<INLET> <GASPHASE> T Textern volume_flux 1e-5 [m3/s] CO2 0.6 N2 0.4 </GASPHASE> </INLET>\n"
     "<OUTLET> <GASPHASE> volume_flux 1e-5 [m3/s] </GASPHASE> </OUTLET>"}};
// The CO2 tank with heat exchange, an inlet and an outlet that holds the
// gas volume; the Pt/CH4 wall with an inlet and that outlet.
const std::vector<Edit> kCo2Hold = {
    {"oska.inp", "Textern yes",
     "kW 20 [W/m2/K]\n Qconst 0.5\n"
     "<INLET> <GASPHASE> T Textern volume_flux 1e-5 [m3/s] CO2 0.6 N2 0.4 </GASPHASE> </INLET>\n"
     "<OUTLET> <GASPHASE> constant_volume yes </GASPHASE> </OUTLET>"}};
const std::vector<Edit> kPtCh4Hold = {
    {"oska.inp", "  Textern yes\n  rtol",
     "  Textern yes\n<INLET> <GASPHASE> T Textern volume_flux 1e-4 [m3/s] CH4 0.05 O2 0.1 AR 0.85 </GASPHASE> "
     "</INLET>\n<OUTLET> <GASPHASE> constant_volume yes </GASPHASE> </OUTLET>\n  rtol"}};
// Product in a second liquid phase, made by the reaction in the first.
const std::vector<Edit> kCo2TwoPhases = {
    {"oska.inp", "    PRODL 997.0 [kg/m3]\n  </PHASE>",
     "  </PHASE>\n  <PHASE> OIL\n    PRODL 800.0 [kg/m3]\n  </PHASE>"},
    {"oska.inp", "    H2OL 1.0\n  </PHASE>",
     "    H2OL 1.0\n  </PHASE>\n  <PHASE> OIL\n    volume 5.0e-5 [m3]\n    PRODL 1.0\n  </PHASE>"},
    {"oska.inp", "Textern yes", "Textern yes\n<OUTLET> <GASPHASE> mass_flux 1e-6 [kg/s] </GASPHASE> </OUTLET>"}};

// CO2 as a Peng-Robinson species of the CO2 tank at 30 bar; H2O (a
// collision partner) and O2 as Peng-Robinson species of the Pt/H2/O2 tank
// at 50 bar.
const std::vector<Edit> kCo2PengRobinson = {
    {"oska.inp", "  <GASPHASE>\n    CO2 N2\n  </GASPHASE>\n",
     "  <GASPHASE>\n    N2\n  </GASPHASE>\n  <PENG-ROBINSON>\n" + kPrCO2 + "  </PENG-ROBINSON>\n"},
    {"oska.inp", "p 101325.0 [Pa]", "p 3.0e6 [Pa]"}};
const std::vector<Edit> kPtH2O2PengRobinson = {
    {"oska.inp", "    H        H2       H2O      H2O2     HO2      O        O2       OH\n  </GASPHASE>\n",
     "    H        H2       H2O2     HO2      O        OH\n  </GASPHASE>\n  <PENG-ROBINSON>\n" + kPrH2O + kPrO2 +
         "  </PENG-ROBINSON>\n"},
    {"oska.inp", "p 101325.0 [Pa]", "p 5.0e6 [Pa]"}};
std::vector<Edit> joined(std::vector<Edit> a, const std::vector<Edit>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SurfaceTankJacobian : public testing::TestWithParam<SurfaceCase> {};

// At states with every unknown off its start value (gas amounts, liquids,
// coverages, wall-side concentrations, T, and H off the caloric relation;
// the last one with almost no gas, spread over the least volume): the dense
// Jacobian and the sparse form agree with the differences and with each
// other.
TEST_P(SurfaceTankJacobian, AgreesWithCentralDifferences) {
  const SurfaceCase& c = GetParam();
  const fs::path back = fs::current_path();
  const fs::path dir = prepare_edited(c.source(), c.edits, c.name);
  prepare_tank_in(dir);
  ASSERT_TRUE(EVA_exact_jacobian());
  EvaState& s = EVA_state();
  const size_t ng = static_cast<size_t>(s.ng), nl = static_cast<size_t>(s.nl), ns = static_cast<size_t>(s.ns);
  const size_t iT = ng + nl + ns + 1;
  std::vector<double> y0(static_cast<size_t>(EVA_unknowns()));
  EVA_state_to_y(y0);
  double gas = 0.0, liquid = 0.0;
  for (size_t i = 0; i < ng; ++i) gas += y0[i];
  for (size_t j = 0; j < nl; ++j) liquid += y0[ng + j];
  for (const int seed : {0, 1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "state " << seed);
    std::vector<double> y = y0;
    const auto spread = [&](size_t k) { return 1.0 + static_cast<double>((k + static_cast<size_t>(seed)) % 3); };
    const double amounts = seed == 3 ? 1e-11 : 1.0;
    for (size_t i = 0; i < ng; ++i) y[i] = amounts * (y[i] + 0.01 * gas * spread(i));
    for (size_t j = 0; j < nl; ++j) y[ng + j] += 0.02 * liquid * spread(j);
    double covered = 0.0;
    for (size_t k = 0; k < ns; ++k) covered += y[ng + nl + k] += 0.05 * spread(k);
    for (size_t k = 0; k < ns; ++k) y[ng + nl + k] /= covered;
    y[iT] += 20.0 * seed - 10.0;
    EVA_y_to_state(y);
    EVA_concentrations();
    for (size_t i = 0; i < static_cast<size_t>(EVA_wall_unknowns()); ++i) {
      y[iT + 1 + i] = s.cg[i] * (1.0 - 0.1 * spread(i));
    }
    y[iT - 1] = 1.01 * EVA_enthalpy(y[iT]);
    const Jacobians r = jacobians_at(y, 0.0);
    EXPECT_LT(deviation(r, r.dense), 1e-6);
    EXPECT_LT(deviation(r, r.sparse), 1e-6);
    for (size_t e = 0; e < r.n * r.n; ++e) {
      EXPECT_NEAR(r.sparse[e], r.dense[e], 1e-12 * (std::fabs(r.dense[e]) + 1e-300)) << e;
    }
  }
  OSKA_reset();
  fs::current_path(back);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Tanks, SurfaceTankJacobian,
    testing::Values(SurfaceCase{"pt_ch4_wall", pt_ch4, {}}, SurfaceCase{"pt_h2_o2_wall", pt_h2_o2, {}},
                    SurfaceCase{"pt_h2_o2_film", pt_h2_o2, kWaterFilm},
                    SurfaceCase{"co2_interface_liquid", liquid_co2, {}},
                    SurfaceCase{"co2_heat_and_flows", liquid_co2, kCo2Flows},
                    SurfaceCase{"co2_two_phases", liquid_co2, kCo2TwoPhases},
                    SurfaceCase{"co2_heat_and_hold", liquid_co2, kCo2Hold},
                    SurfaceCase{"pt_ch4_wall_hold", pt_ch4, kPtCh4Hold},
                    SurfaceCase{"peng_robinson_co2_interface", liquid_co2, kCo2PengRobinson},
                    SurfaceCase{"peng_robinson_co2_hold", liquid_co2, joined(kCo2Hold, kCo2PengRobinson)},
                    SurfaceCase{"peng_robinson_pt_h2_o2_film", pt_h2_o2, joined(kWaterFilm, kPtH2O2PengRobinson)}),
    [](const testing::TestParamInfo<SurfaceCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The records of a plot file: every line of numbers only.
std::vector<std::vector<double>> plot_records(const fs::path& path) {
  std::vector<std::vector<double>> records;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<double> record;
    std::string field;
    bool numbers = true;
    while (fields >> field) {
      char* end = nullptr;
      const double x = std::strtod(field.c_str(), &end);
      if (end == field.c_str() || *end != '\0') {
        numbers = false;
        break;
      }
      record.push_back(x);
    }
    if (numbers && !record.empty()) records.push_back(record);
  }
  return records;
}

// Largest deviation of the records of `a` from `b` interpolated linearly in
// time (column 0), relative to the largest magnitude of each column.
double curve_deviation(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
  const size_t columns = a.front().size();
  std::vector<double> scale(columns, 0.0);
  for (const auto& r : b) {
    for (size_t j = 0; j < columns; ++j) scale[j] = std::max(scale[j], std::fabs(r[j]));
  }
  double worst = 0.0;
  size_t k = 0;
  for (const auto& r : a) {
    const double t = r[0];
    while (k + 2 < b.size() && b[k + 1][0] < t) ++k;
    const auto& lo = b[k];
    const auto& hi = b[std::min(k + 1, b.size() - 1)];
    const double w = hi[0] > lo[0] ? std::clamp((t - lo[0]) / (hi[0] - lo[0]), 0.0, 1.0) : 0.0;
    for (size_t j = 1; j < columns; ++j) {
      if (scale[j] == 0.0) continue;
      const double x = lo[j] + w * (hi[j] - lo[j]);
      worst = std::max(worst, std::fabs(r[j] - x) / scale[j]);
    }
  }
  return worst;
}

using Records = std::vector<std::vector<double>>;

// The plot records of a run with the exact Jacobian and of one with the
// integrator's difference quotients, each in a folder that `prepare` makes
// from a tag ("exact", "differences").
void run_exact_and_differences(const std::function<fs::path(const std::string&)>& prepare, Records& exact,
                               Records& differences) {
  for (const bool with_exact : {true, false}) {
    const fs::path dir = prepare(with_exact ? "exact" : "differences");
    const std::string command = "cd '" + dir.string() + "' && " +
                                (with_exact ? "" : "OSKA_DIFFERENCE_JACOBIAN=1 ") + "'" + OSKA_BINARY +
                                "' > stdout.txt 2> stderr.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir / "stderr.txt");
    (with_exact ? exact : differences) = plot_records(dir / "oska.plt");
    ASSERT_GT((with_exact ? exact : differences).size(), 10u);
    fs::remove_all(dir);
  }
}

// Whole runs of flowing tanks that ignite: with the exact Jacobian the plot
// file follows the run with the integrator's difference quotients, column
// by column, and ends in the same state.
TEST(ReactorJacobianRun, FlowingTankFollowsDifferenceQuotientRun) {
  const std::string profile =
      "<T-PROFILE> 0.0 [s] 1100.0 [K] 0.003 [s] 1100.0 [K] </T-PROFILE>\n";
  for (const std::string& outlet : {kOutletVolume, kOutletMass, kOutletTau, kOutletHold}) {
    SCOPED_TRACE(outlet);
    Records exact, differences;
    run_exact_and_differences(
        [&](const std::string& tag) {
          const fs::path dir = prepare_folder(h2o2(), kInletVolume + outlet, tag);
          std::string text = read_file(dir / "oska.inp");
          text.replace(text.find("<T-PROFILE>"), text.find("</T-PROFILE>") + 12 - text.find("<T-PROFILE>"), profile);
          std::ofstream(dir / "oska.inp") << text;
          return dir;
        },
        exact, differences);
    if (HasFatalFailure()) return;
    // The tank ignites: T rises by more than 400 K.
    double T_max = 0.0;
    for (const auto& r : exact) T_max = std::max(T_max, r[2]);
    EXPECT_GT(T_max, 1500.0);
    EXPECT_LT(curve_deviation(exact, differences), 1e-4);
    EXPECT_LT(curve_deviation(differences, exact), 1e-4);
    ASSERT_EQ(exact.back().size(), differences.back().size());
    for (size_t j = 0; j < exact.back().size(); ++j) {
      EXPECT_NEAR(exact.back()[j], differences.back()[j], 1e-5 * std::fabs(differences.back()[j]) + 1e-20) << j;
    }
  }
}

// A whole run of the tank of `source` with `edits`: with the exact Jacobian
// the plot file follows the run with the integrator's difference
// quotients, column by column, and ends in the same state.
void expect_follows_difference_quotient_run(const fs::path& source, const std::vector<Edit>& edits) {
  Records exact, differences;
  run_exact_and_differences([&](const std::string& tag) { return prepare_edited(source, edits, tag); }, exact,
                            differences);
  if (testing::Test::HasFatalFailure()) return;
  // The curves of the state columns. The last column, heat_flow, comes
  // from the integrator's derivative estimates, which in the first steps
  // of a forced-temperature run differ between the two (by 2 % of its
  // largest value, at t < 1e-8 s).
  const auto states = [](std::vector<std::vector<double>> records) {
    for (auto& r : records) r.pop_back();
    return records;
  };
  EXPECT_LT(curve_deviation(states(exact), states(differences)), 1e-4);
  EXPECT_LT(curve_deviation(states(differences), states(exact)), 1e-4);
  ASSERT_EQ(exact.back().size(), differences.back().size());
  // The end states, heat_flow included: every column within 1e-5 of its
  // largest value.
  const auto& last = differences.back();
  for (size_t j = 0; j < last.size(); ++j) {
    double scale = 0.0;
    for (const auto& r : differences) scale = std::max(scale, std::fabs(r[j]));
    EXPECT_NEAR(exact.back()[j], last[j], 1e-5 * scale) << j;
  }
}

// Records of the CO2 tank at most 0.5 s apart: the curves are compared by
// linear interpolation between records.
std::vector<Edit> short_records(std::vector<Edit> edits) {
  edits.push_back({"oska.inp", "h_max 5.0 [s]", "h_max 0.5 [s]"});
  return edits;
}

// Whole runs of a wall tank (Pt/CH4) and of a liquid tank with an interface
// and flows (volume-flux outlet, outlet that holds the volume).
TEST(ReactorJacobianRun, SurfaceAndLiquidTanksFollowDifferenceQuotientRuns) {
  struct Run {
    const char* name;
    fs::path (*source)();
    std::vector<Edit> edits;
  };
  for (const Run& run : {Run{"pt_ch4", pt_ch4, {}}, Run{"co2_flows", liquid_co2, short_records(kCo2Flows)},
                         Run{"co2_hold", liquid_co2, short_records(kCo2Hold)}}) {
    SCOPED_TRACE(run.name);
    expect_follows_difference_quotient_run(run.source(), run.edits);
  }
}

// Whole runs with Peng-Robinson species: the flowing h2o2 tank at 10 bar
// (a gas tank; at 50 bar its ignition front is so steep that the printed
// times alone part the curves by more than the tolerance) and the flowing
// CO2 tank at 30 bar (interface and liquid).
TEST(ReactorJacobianRun, PengRobinsonTanksFollowDifferenceQuotientRuns) {
  {
    SCOPED_TRACE("h2o2");
    const fs::path back = fs::current_path();
    expect_follows_difference_quotient_run(h2o2_peng_robinson(),
                                           {{"oska.inp", "p 5.0e6 [Pa]", "p 1.0e6 [Pa]"},
                                            {"oska.inp", "  rtol", kInletVolume + kOutletVolume + "  rtol"}});
    fs::remove_all(back / h2o2_peng_robinson_source());
  }
  SCOPED_TRACE("co2");
  expect_follows_difference_quotient_run(liquid_co2(), short_records(joined(kCo2Flows, kCo2PengRobinson)));
}

// States along a run of a flowing GRI-Mech 3.0 tank (from its plot file:
// before, during and after ignition, with many species still absent): the
// exact Jacobian agrees with the differences and the pattern holds every
// entry that the rank-one part does not explain.
TEST(ReactorJacobianRun, PatternHoldsAlongARun) {
  const std::string flows = kInletVolume + kOutletVolume;
  const fs::path run = prepare_folder(gri30(), flows, "run");
  const std::string command = "cd '" + run.string() + "' && '" + OSKA_BINARY + "' > stdout.txt 2> stderr.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_file(run / "stderr.txt");
  const auto records = plot_records(run / "oska.plt");
  ASSERT_GT(records.size(), 20u);
  const fs::path back = fs::current_path();
  const fs::path dir = prepare_folder(gri30(), flows, "states");
  prepare_tank_in(dir);
  const EvaState& s = EVA_state();
  const size_t ng = static_cast<size_t>(s.ng), iT = ng + static_cast<size_t>(s.ns) + 1;
  double T_first = 0.0, T_last = 0.0;
  const size_t m = records.size();
  for (const size_t k : {size_t{1}, m / 4, m / 2, 3 * m / 4, m - 1}) {
    SCOPED_TRACE(testing::Message() << "t = " << records[k][0]);
    std::vector<double> y(static_cast<size_t>(EVA_unknowns()));
    EVA_state_to_y(y);
    // Columns: t, Textern, T, the gas amounts.
    for (size_t i = 0; i < ng; ++i) y[i] = records[k][3 + i];
    y[iT] = records[k][2];
    EVA_y_to_state(y);
    y[iT - 1] = 1.01 * EVA_enthalpy(y[iT]);  // off the caloric relation, as above
    (k == 1 ? T_first : T_last) = y[iT];
    // Steps of at least 1e-6 of a millionth of the gas: the differences of
    // absent species resolve their columns (the rate laws are smooth
    // through zero amounts).
    double total = 0.0;
    for (size_t i = 0; i < ng; ++i) total += std::fabs(y[i]);
    const Jacobians r = jacobians_at(y, records[k][0], 1e-6 * total);
    EXPECT_LT(deviation(r, r.sparse), 1e-6);
    expect_pattern_holds(r, records[k][0], y);
  }
  EXPECT_GT(T_last, T_first + 400.0);  // the states span the ignition
  OSKA_reset();
  fs::current_path(back);
  fs::remove_all(dir);
  fs::remove_all(run);
}

}  // namespace

// linear_solver auto: the sparse LU from 100 unknowns on for a tank whose
// exact Jacobian leaves entries out, the dense LU below.
TEST(ReactorJacobianPattern, AutomaticSolverTakesTheSparseLUForLargeGasTanks) {
  const struct {
    const char* name;
    fs::path (*source)();
    EvaLinearSolver expected;
  } cases[] = {{"auto_h2o2", h2o2, EvaLinearSolver::dense},
               {"auto_gri30", gri30, EvaLinearSolver::dense},
               {"auto_ndodecane", ndodecane, EvaLinearSolver::klu}};
  const fs::path back = fs::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = prepare_folder(c.source(), "", c.name);
    prepare_tank_in(dir);
    EvaLinearSolver choice = EvaLinearSolver::automatic;
    std::string refusal;
    EXPECT_TRUE(OSKA_bdf_linear_solver(choice, refusal)) << refusal;
    EXPECT_EQ(choice, c.expected);
    OSKA_reset();
    fs::current_path(back);
    fs::remove_all(dir);
  }
  fs::remove_all(back / ndodecane_source());
}

// The iteration matrix of the sparse LU: the exact sparse part on a pattern
// without the collision partners' spread. Every entry it keeps (every
// diagonal one among them) is the exact entry and the rank-one factors are
// the exact ones, up to the rounding of sums taken in another order; it
// leaves entries out only where a third body spreads a row over the
// mechanism.
TEST(ReactorJacobianPattern, IterationMatrixKeepsExactEntriesWithoutThirdBodySpread) {
  const struct {
    const char* name;
    fs::path (*source)();
    std::string extra;
  } cases[] = {{"iteration_gri30", gri30, kInletVolume + kOutletVolume},
               {"iteration_ndodecane", ndodecane, "Qconst 5"}};
  const fs::path back = fs::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = prepare_folder(c.source(), c.extra, c.name);
    prepare_tank_in(dir);
    ASSERT_TRUE(EVA_exact_jacobian());
    const int ni = EVA_unknowns();
    const size_t n = static_cast<size_t>(ni);
    const size_t ng = static_cast<size_t>(EVA_state().ng);
    std::vector<double> y(n);
    EVA_state_to_y(y);
    double total = 0.0;
    for (size_t i = 0; i < ng; ++i) total += y[i];
    for (size_t i = 0; i < ng; ++i) y[i] += 1e-3 * total * static_cast<double>(1 + i % 7) / static_cast<double>(ng);
    const EvaSparsePattern& E = EVA_sparse_pattern();
    const EvaSparsePattern& I = EVA_iteration_pattern();
    ASSERT_EQ(I.colptr.size(), n + 1);
    EXPECT_LT(I.rowind.size(), E.rowind.size() * 3 / 4);
    std::vector<double> exact(E.rowind.size()), kept(I.rowind.size()), u(n), v(n), ui(n), vi(n);
    int info = 0;
    EVA_sparse_jacobian(0.0, y.data(), exact.data(), u.data(), v.data(), info);
    ASSERT_EQ(info, 0);
    EVA_iteration_jacobian(0.0, y.data(), kept.data(), ui.data(), vi.data(), info);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(v, vi);
    // u sums dw/dc c over the columns, with cancellation: its rounding is
    // that of the largest sums.
    double u_scale = 0.0;
    for (const double x : u) u_scale = std::max(u_scale, std::fabs(x));
    for (size_t i = 0; i < n; ++i) EXPECT_NEAR(ui[i], u[i], 1e-10 * u_scale) << i;
    size_t nonzero = 0;
    for (size_t k = 0; k < n; ++k) {
      bool diagonal = false;
      double largest = 0.0;  // of the column: the rank-one sums reach S in another order
      for (int q = E.colptr[k]; q < E.colptr[k + 1]; ++q) largest = std::max(largest, std::fabs(exact[static_cast<size_t>(q)]));
      int e = E.colptr[k];
      for (int q = I.colptr[k]; q < I.colptr[k + 1]; ++q) {
        const int i = I.rowind[static_cast<size_t>(q)];
        diagonal = diagonal || static_cast<size_t>(i) == k;
        while (e < E.colptr[k + 1] && E.rowind[static_cast<size_t>(e)] < i) ++e;
        ASSERT_TRUE(e < E.colptr[k + 1] && E.rowind[static_cast<size_t>(e)] == i) << "row " << i << " column " << k;
        EXPECT_NEAR(kept[static_cast<size_t>(q)], exact[static_cast<size_t>(e)], 1e-13 * largest)
            << "row " << i << " column " << k;
        nonzero += kept[static_cast<size_t>(q)] != 0.0;
      }
      EXPECT_TRUE(diagonal) << "column " << k;
    }
    EXPECT_GT(nonzero, I.rowind.size() / 2);
    OSKA_reset();
    fs::current_path(back);
    fs::remove_all(dir);
  }
  fs::remove_all(back / ndodecane_source());
}
