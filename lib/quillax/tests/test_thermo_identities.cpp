// Thermodynamic identities of every species of the example data sets:
// cp = dh/dT and ds/dT = cp/T inside both temperature ranges and in the
// continued regions below and above them, h and s continuous where the
// evaluation leaves the data range, and the Gibbs energy that the reaction
// library uses for equilibrium constants equal to h - T s.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "quillax/QXSG.h"
#include "quillax/modQXR.h"
#include "registry_test_support.h"

namespace {

struct Species {
  int k;             // registry index
  std::string name;
  double Tl, Tm, Th;  // lower bound (file value - 20 K), switch, upper bound
};

// Central differences with a step of 0.01 K are compared with cp and cp/T
// to kRelative of max(|cp|, 1 J/(mol K)) and of max(|cp|/T, 1e-3 J/(mol K2)).
// Error budget of the differences:
// - truncation, delta^2/6 times the third derivative: for h that is cp''
//   (below about 1e-2 J/(mol K3) for the largest species here, 0 in the
//   continued regions), under 2e-7 J/(mol K); for s in the continued region
//   below the data, s = s(Tl) + cp ln(T/Tl), it is delta^2/(3 T^2) relative,
//   8.3e-8 at the lowest sampled temperature of 20 K;
// - rounding, a few ulp of the largest term of h (|h| + T |cp| < 1e8 J/mol
//   up to 1e4 K) over 2 delta, under 1e-7 J/(mol K).
// The worst deviation over all species of the example data is 3e-10 for h
// and 8.3e-8 for s; kRelative leaves a factor of twelve above it, while a
// wrong coefficient, a missing factor or a term of the wrong range changes
// a slope by percents.
constexpr double kDelta = 0.01;  // K
constexpr double kRelative = 1e-6;

constexpr double kEps = std::numeric_limits<double>::epsilon();

// Temperatures inside the lower and upper range, below the lower bound
// (down to 20 K: below 1 K the entropy is held constant by design) and
// above the upper bound; each at least 10 delta away from a bound.
std::vector<double> sample_temperatures(const Species& sp) {
  std::vector<double> T;
  for (const double f : {0.02, 0.3, 0.6, 0.98}) {
    T.push_back(sp.Tl + f * (sp.Tm - sp.Tl));
    T.push_back(sp.Tm + f * (sp.Th - sp.Tm));
  }
  for (const double t : {sp.Tl - 0.5, sp.Tl - 100.0, 0.5 * sp.Tl, 20.0}) T.push_back(t);
  for (const double t : {sp.Th + 0.5, sp.Th + 1000.0, 10000.0}) T.push_back(t);
  return T;
}

class ThermoIdentities : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    QXS_reset();
    QXR_Reset();
    arm_species_conditions();
    QXS_set_capacities(200, 10, 10, 3);
    QXS_init();
    const std::string set = GetParam();
    const std::vector<std::string> lines = test_file_lines(set + "/thermdata");
    THERMDATA_load_lines(lines);
    MOLDATA_load_lines(test_file_lines(set + "/moldata"));

    // Every record of the file once (the first of a name is the one read).
    std::set<std::string> seen;
    testing::internal::CaptureStdout();  // moldata warnings of data sets without moldata
    for (size_t i = 0; i + 4 <= lines.size(); i += 4) {
      const std::string name = lines[i].substr(0, 8);
      if (!seen.insert(name).second) continue;
      const ThermRecord r = THERMDATA_parse(*THERMDATA_find(name));
      ASSERT_TRUE(r.ok) << name;
      ASSERT_GE(QXSG_add(name), 1) << name;
      species_.push_back({QXS_find(name), name, r.t_low - 20.0, r.t_switch, r.t_high});
    }
    testing::internal::GetCapturedStdout();
    COND_caught(QXS_ERR_MOLDATA());
    ASSERT_FALSE(COND_caught(QXS_ERR_SPECIES(), QXS_ERR_THERMO()));
    ASSERT_FALSE(species_.empty());
  }
  void TearDown() override {
    QXR_Reset();
    QXS_reset();
  }

  std::vector<Species> species_;
};

TEST_P(ThermoIdentities, HeatCapacityIsTheSlopeOfEnthalpyAndEntropy) {
  for (const Species& sp : species_) {
    ASSERT_LT(sp.Tl + 20 * kDelta, sp.Tm) << sp.name;
    ASSERT_LT(sp.Tm + 20 * kDelta, sp.Th) << sp.name;
    for (const double T : sample_temperatures(sp)) {
      const double cp = QXS_cp(sp.k, T);
      const double dh = (QXS_h(sp.k, T + kDelta) - QXS_h(sp.k, T - kDelta)) / (2 * kDelta);
      const double ds = (QXS_s(sp.k, T + kDelta) - QXS_s(sp.k, T - kDelta)) / (2 * kDelta);
      const double scale_h = std::max(std::fabs(cp), 1.0);
      const double scale_s = std::max(std::fabs(cp) / T, 1e-3);
      EXPECT_NEAR(dh, cp, kRelative * scale_h) << sp.name << " T = " << T;
      EXPECT_NEAR(ds, cp / T, kRelative * scale_s) << sp.name << " T = " << T;
    }
  }
}

// At the lower bound the lower range meets its continuation below, at the
// upper bound the upper range meets its continuation above: the values on
// both sides differ only by the slope over the gap.
TEST_P(ThermoIdentities, EnthalpyAndEntropyContinuousAtTheBoundsOfTheData) {
  constexpr double gap = 1e-6;  // K on each side
  for (const Species& sp : species_) {
    for (const double B : {sp.Tl, sp.Th}) {
      const double below = B - gap, above = B + gap;
      const double cp = std::max(std::fabs(QXS_cp(sp.k, below)), std::fabs(QXS_cp(sp.k, above)));
      const double h = std::fabs(QXS_h(sp.k, B));
      const double s = std::fabs(QXS_s(sp.k, B));
      // Slope over the gap, and rounding of the terms of h and s (a few ulp
      // of their largest term).
      EXPECT_NEAR(QXS_h(sp.k, below), QXS_h(sp.k, above), 2 * gap * cp * 1.01 + 16 * kEps * (h + B * cp))
          << sp.name << " at " << B << " K";
      EXPECT_NEAR(QXS_s(sp.k, below), QXS_s(sp.k, above), 2 * gap * cp / B * 1.01 + 16 * kEps * (s + cp))
          << sp.name << " at " << B << " K";
    }
  }
}

// The reaction library evaluates h - T s of all species itself, in one pass
// per state, for its equilibrium constants; the enthalpies of that pass,
// which the energy balance takes, are the species' own to the bit.
TEST_P(ThermoIdentities, GibbsEnergyOfEquilibriumConstantsIsEnthalpyMinusTTimesEntropy) {
  const std::vector<double> c(static_cast<size_t>(QXS_count()), 0.0);
  for (const Species& sp : species_) {
    std::vector<double> temperatures = sample_temperatures(sp);
    for (const double T : {0.5, sp.Tl, sp.Tm, sp.Th}) temperatures.push_back(T);
    for (const double T : temperatures) {
      const QXR_Env env = QXR_MakeEnv(c, T);
      const double h = QXS_h(sp.k, T), s = QXS_s(sp.k, T);
      EXPECT_NEAR(env.g[sp.k - 1], h - T * s, 8 * kEps * (std::fabs(h) + T * std::fabs(s)))
          << sp.name << " T = " << T;
      const size_t at = static_cast<size_t>(sp.k - 1);
      EXPECT_EQ(QXR_SpeciesEnthalpies(T)[at], h) << sp.name << " T = " << T;
      // At another temperature, without disturbing the environment at T.
      const double g = env.g[at];
      EXPECT_EQ(QXR_SpeciesEnthalpies(T + 1.0)[at], QXS_h(sp.k, T + 1.0)) << sp.name << " T = " << T + 1.0;
      EXPECT_EQ(env.g[at], g) << sp.name << " T = " << T;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ExampleData, ThermoIdentities,
                         testing::Values("gri30", "h2o2", "pt-ch4", "liquid-co2", "ndodecane"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

}  // namespace
