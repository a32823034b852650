/*
 * Checks the analytic Jacobian of the selected surface mechanism against its production rates
 * through jacobian_deviation, requiring a concentration deviation below 1e-6 and a temperature
 * deviation below 1e-5. Each test builds the reactions inside a section, selects the mechanism
 * with QXRS_SetMechanism, and sets the Motz-Wise flag and area factor. It then fills a
 * registry-sized concentration vector and compares. Covered are platinum sticking and Arrhenius
 * forms, a held coverage, gas-liquid interface reactions, global reactions and a UDF reaction.
 * Settings are global, so each case sets them again before it compares.
 */
#include "quillax/QXRSJ.h"

#include "global_test_support.h"
#include "jacobian_test_support.h"
#include "quillax/QXSL.h"
#include "surface_test_support.h"

namespace {

// Pairs the production-rate and Jacobian functions of whichever surface mechanism
// QXRS_SetMechanism last selected, so each test differs only in state and temperature.
JacobianDeviation surface_deviation(const std::vector<double>& c, double T) {
  return jacobian_deviation(QXRS_ProductionRates, QXRS_Jacobian, c, T);
}

// Takes the slots by value and returns the sorted copy, so a braced slot list can be handed
// straight to QXRSA_Add. The sticking reactions below pass their slots unsorted.
QXR_Slots sorted(QXR_Slots slots) {
  QXR_SortSlots(slots);
  return slots;
}

// Registry concentrations: gas species `gas` mol/m3 each (scaled by their
// position, so that no two are alike) and the surface species at the
// coverages `theta` in the order of `surface`.
std::vector<double> state_of(const std::vector<std::string>& gas, double level, const std::vector<std::string>& surface,
                             const std::vector<double>& theta, double gamma) {
  // Species indices from QXS_find are 1-based, hence the -1. Unlisted species stay at zero. With
  // level 0.4 the third gas species gets 0.4 * 1.2 = 0.48.
  std::vector<double> c(static_cast<size_t>(QXS_count()), 0.0);
  for (size_t i = 0; i < gas.size(); ++i) {
    c[static_cast<size_t>(QXS_find(gas[i]) - 1)] = level * (1.0 + 0.1 * static_cast<double>(i));
  }
  // A coverage times the site density gamma gives the surface concentration, so theta must have at
  // least as many entries as surface.
  for (size_t i = 0; i < surface.size(); ++i) c[static_cast<size_t>(QXS_find(surface[i]) - 1)] = theta[i] * gamma;
  return c;
}

}  // namespace

using SurfaceJacobianTest = SurfaceMechanismTest;

// The platinum wall: sticking reactions, coverage exponents (mu = -1, 0.3,
// 1) and activation energies lowered by coverages, with and without the
// Motz-Wise correction and an area factor, at coverage states from nearly
// bare to nearly covered.
TEST_F(SurfaceJacobianTest, PlatinumWallAgreesWithCentralDifferences) {
  captured([&] { read_platinum(); });
  expect_no_errors();
  QXRS_SetMechanism(2);
  const std::vector<std::vector<double>> coverages = {
      {0.3, 0.1, 0.05, 0.05, 0.15, 0.02, 0.03, 0.04, 0.06, 0.05, 0.15},
      {0.9, 0.02, 0.01, 0.01, 0.02, 0.005, 0.005, 0.005, 0.005, 0.005, 0.02},
      {0.01, 0.05, 0.02, 0.08, 0.4, 0.01, 0.01, 0.01, 0.01, 0.05, 0.35}};
  struct Case {
    bool motz_wise;
    double fcat;
    double T;
  };
  // Three settings, each run over all three coverage rows, give nine comparisons spanning 700 to
  // 1300 K and area factors 1 and 4.
  const Case cases[] = {{false, 1.0, 900.0}, {true, 1.0, 1300.0}, {false, 4.0, 700.0}};
  for (const Case& cs : cases) {
    // Both settings persist between iterations, so each case sets both before it differences.
    QXRS_SetMotzWise(cs.motz_wise);
    QXSS_set_area_factor_all(cs.fcat);
    for (size_t s = 0; s < coverages.size(); ++s) {
      const auto c = state_of(kPlatinumGas, 0.4, kPlatinumSurface, coverages[s], kPlatinumGamma);
      const JacobianDeviation d = surface_deviation(c, cs.T);
      EXPECT_LT(d.dc, 1e-6) << "state " << s << " Motz-Wise " << cs.motz_wise << " fcat " << cs.fcat;
      EXPECT_LT(d.dT, 1e-5) << "state " << s << " Motz-Wise " << cs.motz_wise << " fcat " << cs.fcat;
    }
  }
}

// One small mechanism per reaction form, each alone in the wall mechanism.
TEST_F(SurfaceJacobianTest, EachTableReactionFormAgreesWithCentralDifferences) {
  // The ids are 1-based registry indices, 0 marking an empty slot.
  const auto k = [](const char* name) { return QXS_find(name); };
  const int pt = k("PT(S)"), h = k("H(S)"), o = k("O(S)"), oh = k("OH(S)");
  struct Case {
    const char* name;
    bool motz_wise;
    std::function<void()> add;
  };
  const Case cases[] = {
      {"sticking on two sites, reversible, coverage-dependent, Motz-Wise", true,
       [&] {
         // The fifth argument is 1 in the cases named reversible and 0 in the others. The gas
         // species leads the sticking slots.
         QXRSS_Add({k("O2"), pt, pt, o, o, 0}, 0.3, 0.2, 5e3, 1, ' ');
         // Arguments follow the dependency listing: species, coverage exponent mu, then energy
         // epsilon.
         QXRSS_AddDependency(o, 0.5, 8e3);
       }},
      {"sticking on one site with a negative coverage exponent", false,
       [&] {
         QXRSS_Add({k("H"), pt, 0, h, 0, 0}, 0.8, 0.0, 0.0, 0, ' ');
         QXRSS_AddDependency(pt, -0.5, 0.0);
       }},
      {"reversible Arrhenius with exponents and energies of two coverages", false,
       [&] {
         // O(S) gets two dependencies, one with exponent 0.5 and one with exponent 0, beside the
         // H(S) one with a negative energy. A species appearing twice must therefore still
         // difference correctly.
         QXRSA_Add(sorted({h, o, 0, oh, pt, 0}), 3.7e17, 0.0, 1.15e4, 1, ' ');
         QXRSA_AddDependency(o, 0.5, 2e4);
         QXRSA_AddDependency(h, 1.0, -1e4);
         QXRSA_AddDependency(o, 0.0, 5e3);
       }},
      {"desorption of a pair with a coverage-lowered energy", false,
       [&] {
         QXRSA_Add(sorted({o, o, 0, k("O2"), pt, pt}), 3.7e17, 0.0, 2.132e5, 0, ' ');
         QXRSA_AddDependency(o, 0.0, 6e4);
       }},
  };
  // All four cases are compared at this one state.
  const auto c = state_of(kPlatinumGas, 0.4, kPlatinumSurface,
                          {0.3, 0.1, 0.05, 0.05, 0.15, 0.02, 0.03, 0.04, 0.06, 0.05, 0.15}, kPlatinumGamma);
  for (const Case& cs : cases) {
    // Reset and Init clear the previous case, so each reaction is the only one in section 2. The
    // mechanism is selected only after the reaction is added.
    QXR_Reset();
    QXR_Init();
    QXRS_BeginSection(2, "SURFACE");
    captured(cs.add);
    expect_no_errors();
    QXRS_SetMotzWise(cs.motz_wise);
    QXSS_set_area_factor_all(2.5);
    QXRS_SetMechanism(2);
    const JacobianDeviation d = surface_deviation(c, 1100.0);
    EXPECT_LT(d.dc, 1e-6) << cs.name;
    EXPECT_LT(d.dT, 1e-5) << cs.name;
  }
}

// Coverages are held within [0, 1]: a sticking reaction on a site covered
// beyond 1 no longer responds to that site's concentration.
TEST_F(SurfaceJacobianTest, HeldCoverageHasNoDerivative) {
  const int pt = QXS_find("PT(S)"), h = QXS_find("H(S)"), h_gas = QXS_find("H");
  captured([&] { QXRSS_Add({h_gas, pt, 0, h, 0, 0}, 0.8, 0.0, 0.0, 0, ' '); });
  QXRS_SetMechanism(1);
  std::vector<double> c(static_cast<size_t>(QXS_count()), 0.0);
  c[static_cast<size_t>(h_gas - 1)] = 0.2;
  const size_t n = c.size();
  std::vector<double> J(n * n), dwdT(n);
  // 0.5 is inside [0, 1], while 1.2 is beyond it and is held.
  for (double theta : {0.5, 1.2}) {
    c[static_cast<size_t>(pt - 1)] = theta * kPlatinumGamma;
    QXRS_Jacobian(c, 800.0, J, dwdT);
    // The flat J is read at (pt-1)*n + (h-1), which the test treats as the derivative of the H(S)
    // rate in the PT(S) concentration.
    const double dw_dpt = J[static_cast<size_t>(pt - 1) * n + static_cast<size_t>(h - 1)];
    if (theta < 1.0) {
      EXPECT_GT(dw_dpt, 0.0);
    } else {
      // Exactly zero, not small, because the held coverage cuts the PT(S) path entirely.
      EXPECT_EQ(dw_dpt, 0.0);
    }
    // The derivative in the gas H concentration stays positive at both coverages, so holding
    // affects only the covered site.
    EXPECT_GT(J[static_cast<size_t>(h_gas - 1) * n + static_cast<size_t>(h - 1)], 0.0) << theta;
  }
}

// Gas-liquid interface: uptake of gas CO2 into the liquid (reversible) and
// a conversion in the liquid that the gas drives.
TEST_F(ReactionTest, InterfaceReactionsAgreeWithCentralDifferences) {
  load_shared("liquid-co2");
  QXSL_enable();
  add_gas({"CO2", "N2"});
  QXSL_add_phase("WATER");
  for (const char* name : {"H2OL", "CO2L", "PRODL"}) QXSL_add(name, 997.0);
  QXSS_define_type(1, "X", 2e-5);
  QXRS_BeginSection(1, "INTERPHASE");
  const auto k = [](const char* name) { return QXS_find(name); };
  captured([&] {
    // The fifth argument 1 marks the uptake as reversible.
    QXRSA_Add(sorted({k("CO2"), 0, 0, k("CO2L"), 0, 0}), 1e-4, 0.5, 2e3, 1, ' ');
    // CO2 appears on both sides, so it drives the liquid conversion without being consumed.
    QXRSA_Add(sorted({k("CO2L"), k("CO2"), 0, k("PRODL"), k("CO2"), 0}), 3e-6, 0.0, 1e4, 0, ' ');
  });
  expect_no_errors();
  QXRS_SetMechanism(1);
  std::vector<double> c(static_cast<size_t>(QXS_count()), 0.0);
  c[static_cast<size_t>(k("CO2") - 1)] = 40.0;
  c[static_cast<size_t>(k("N2") - 1)] = 2.0;
  c[static_cast<size_t>(k("H2OL") - 1)] = 5.5e4;
  c[static_cast<size_t>(k("CO2L") - 1)] = 30.0;
  c[static_cast<size_t>(k("PRODL") - 1)] = 3.0;
  // Both area factors must agree, so the factor's own derivative terms are checked.
  for (double fcat : {1.0, 3.0}) {
    QXSS_set_area_factor_all(fcat);
    const JacobianDeviation d = surface_deviation(c, 310.0);
    EXPECT_LT(d.dc, 1e-6) << fcat;
    EXPECT_LT(d.dT, 1e-5) << fcat;
  }
}

using GlobalJacobianTest = GlobalTest;

// Global surface reactions: fractional orders, an order of a species that is
// neither made nor used, a reversible elementary reaction, an inhibition
// factor.
TEST_F(GlobalJacobianTest, GlobalReactionsAgreeWithCentralDifferences) {
  struct Case {
    const char* name;
    std::vector<std::string> species;
    std::vector<int> stoic;
    std::vector<double> order;
    int reversible, inhibition;
  };
  // Negative stoic entries are used and positive ones made. H2O has stoic 0 but order 0.25, so it
  // only scales the rate. The third case swaps the sides of the second.
  const Case cases[] = {
      {"fractional orders", {"CO", "O(S)", "CO2", "PT(S)", "H2O"}, {-1, -1, 1, 1, 0}, {0.7, 1.5, 0, 0, 0.25}, 0, 0},
      {"reversible elementary", {"CO", "O(S)", "CO2", "PT(S)"}, {-1, -1, 1, 1}, {1, 1, 0, 0}, 1, 0},
      {"reversible elementary, run backwards", {"CO2", "PT(S)", "CO", "O(S)"}, {-1, -1, 1, 1}, {1, 1, 0, 0}, 1, 0},
      {"inhibition factor", {"CO", "O2", "CO2"}, {-2, -1, 2}, {1.0, 0.5, 0.0}, 0, 1},
  };
  for (const Case& cs : cases) {
    QXR_Reset();
    QXR_Init();
    // The reference inhibition data is reread after each reset, before the section is opened.
    read(kReferenceInhibition);
    QXRS_BeginSection(1, "SURFACE");
    std::vector<int> species;
    for (const auto& name : cs.species) species.push_back(sp(name));
    captured([&] {
      QXRSG_Add(static_cast<int>(species.size()), species, cs.stoic, cs.order, 2e3, 0.3, 3e4, cs.reversible, 0,
                cs.inhibition);
    });
    expect_no_errors();
    QXRS_SetMechanism(1);
    QXSS_set_area_factor_all(1.7);
    auto c = reference_state();
    // Adds a 0.1 H2O(S) coverage on top of the reference state.
    c[static_cast<size_t>(sp("H2O(S)") - 1)] = 0.1 * kGlobalGamma;
    const JacobianDeviation d = surface_deviation(c, kGlobalT);
    EXPECT_LT(d.dc, 1e-6) << cs.name;
    EXPECT_LT(d.dT, 1e-5) << cs.name;
  }
}

// A UDF reaction of the surface mechanism: differenced by the mechanism, its
// gas rows carrying the area factor, next to a table reaction.
TEST_F(GlobalJacobianTest, SurfaceUdfReactionWithTheAreaFactor) {
  QXR_Mechanism& surface = QXR_SurfaceMechanism(1);
  QXR_BeginUdf(surface);
  // The UDF expression refers to the coverage by this variable index, written in brackets below.
  const int theta = EXPR_variable_index(surface.udf->set, "theta_O(S)");
  read("<UDF> \"r = 3e-4*[" + std::to_string(theta) + "]*c_CO^0.5\" </UDF>", record_global, 2, &surface);
  auto udf = std::make_unique<QXR_UdfReaction>();
  udf->reactants = {{sp("CO"), 1.0, 1.0}, {sp("O(S)"), 1.0, 1.0}};
  udf->products = {{sp("CO2"), 1.0, 1.0}, {sp("PT(S)"), 1.0, 1.0}};
  // ASSERT, because the rest of the test needs the UDF reaction in the mechanism.
  ASSERT_TRUE(QXR_AddUdfReaction(surface, std::move(udf), "r"));
  captured([&] { QXRSA_Add(QXR_Slots{sp("O(S)"), sp("CO"), 0, sp("PT(S)"), sp("CO2"), 0}, 4e5, 0.0, 3e4, 0, ' '); });
  expect_no_errors();
  // A factor of 10 makes any gas row that lacks it stand out in the comparison.
  QXSS_set_area_factor_all(10.0);
  QXRS_SetMechanism(1);
  auto c = reference_state();
  c[static_cast<size_t>(sp("H2O(S)") - 1)] = 0.1 * kGlobalGamma;
  const JacobianDeviation d = surface_deviation(c, kGlobalT);
  EXPECT_LT(d.dc, 1e-6);
  EXPECT_LT(d.dT, 1e-5);
}
