/*
 * Tests global reactions: how <GLOBAL> text is parsed into species, stoichiometry, orders and
 * unit-converted Arrhenius parameters, and how QXRSG_Add stores the result. The reader takes a
 * callback and the dimension of the reaction locus (3 for gas-only cases, 2 for surface ones).
 * record_global keeps what was parsed for inspection, while QXRSG_Add stores it as a surface
 * global reaction. Stored reactions enter the shared QXRS registry under the current mechanism, so
 * net rates, production rates and inert flags follow QXRS_SetMechanism. Inhibition-factor IDs are
 * checked against definitions only when QXRSG_CheckInhibitionIds is called after reading.
 */
#include "quillax/QXRSG.h"

#include "global_test_support.h"

// Independent values: lib/quillax/tools/global_reference.py.

using GlobalElementTest = GlobalTest;

TEST_F(GlobalElementTest, TermsAreMergedOrderedAndConverted) {
  const double R = QXR_R;
  // Dividing by T gives c0 at T.
  const double c0_gas_1K = 101325.0 / R;  // c0 of a gas at 1 K
  struct Case {
    std::string text;
    int dim;
    std::vector<std::string> species;
    std::vector<int> stoic;
    std::vector<double> order;
    double A, beta, Ea;
    int reversible, userid, inhibitionid;
  };
  // Expected species are listed in order of first appearance: reactants, then products, then
  // species that occur only in the rate law.
  const Case cases[] = {
      // Reactant orders follow the coefficients, products get order 0.
      {"2 CO + O2 > 2 CO2 <Arrhenius> A/SIunits 5 beta 0.5 Ea 1000 </Arrhenius>", 3, {"CO", "O2", "CO2"},
       {-2, -1, 2}, {2, 1, 0}, 5.0, 0.5, 1000.0, 0, 0, 0},
      // Repeated species merge; explicit orders replace merged ones; a species
      // outside the equation enters the rate law only; cm-based A with
      // m = -3 + 3 (2 + 1 + 1 + 0.5).
      {"CO + CO + O2 > CO2 + CO2 <Arrhenius> A/cm_units 1e13 Ea/kJ_mol 2 CO2 1 H2O 0.5 </Arrhenius>", 3,
       {"CO", "O2", "CO2", "H2O"}, {-2, -1, 2, 0}, {2, 1, 1, 0.5}, 1e13 * std::pow(0.01, 10.5), 0.0, 2000.0, 0, 0,
       0},
      // ">" without blanks; a species on both sides nets out but keeps its order.
      {"2 H2 + O2 + CO2>2 H2O + CO2 <Arrhenius> A/SIunits 1 </Arrhenius>", 3, {"H2", "O2", "CO2", "H2O"},
       {-2, -1, 0, 2}, {2, 1, 1, 0}, 1.0, 0.0, 0.0, 0, 0, 0},
      // Surface locus: m = -2 + 3 + 2; "=" marks the reaction reversible.
      {"CO + O(S) = CO2 + PT(S) <Arrhenius> A/cm_units 100 Ea/R 1000 </Arrhenius> userID 4", 2,
       {"CO", "O(S)", "CO2", "PT(S)"}, {-1, -1, 1, 1}, {1, 1, 0, 0}, 100.0 * 1e-6, 0.0, 1000.0 * R, 1, 4, 0},
      // Mole fractions and coverages: A / c0(1 K) per order; beta + 1 for the
      // gas-phase order only.
      {"inhibition-factor 2 CO + O(S) > CO2 + PT(S) <Arrhenius> A/molefracs 7 beta 0.25 A/SIunits 3 </Arrhenius>",
       2, {"CO", "O(S)", "CO2", "PT(S)"}, {-1, -1, 1, 1}, {1, 1, 0, 0}, 7.0 / (c0_gas_1K * kGlobalGamma), 1.25, 0.0,
       0, 0, 2},
      // A zero cm-based value leaves the SI value.
      {"CO + O(S) > CO2 + PT(S) <Arrhenius> A/cm_units 0 A/SIunits 3 </Arrhenius>", 2,
       {"CO", "O(S)", "CO2", "PT(S)"}, {-1, -1, 1, 1}, {1, 1, 0, 0}, 3.0, 0.0, 0.0, 0, 0, 0},
  };
  for (const auto& cs : cases) {
    // Clearing first means exactly one record comes from this read.
    recorded_globals().clear();
    // In case 4, the cm-based A gives m = 3 (orders 1 gas + 1 surface), so 100 * 0.01^3 = 100 *
    // 1e-6, and Ea/R 1000 becomes Ea = 1000 R.
    read("<GLOBAL> " + cs.text + " </GLOBAL>", record_global, cs.dim);
    ASSERT_EQ(recorded_globals().size(), 1u) << cs.text;
    const RecordedGlobal& got = recorded_globals()[0];
    std::vector<int> species;
    for (const auto& n : cs.species) species.push_back(sp(n));
    EXPECT_EQ(got.species, species) << cs.text;
    EXPECT_EQ(got.stoic, cs.stoic) << cs.text;
    EXPECT_EQ(got.order, cs.order) << cs.text;
    EXPECT_NEAR(got.A, cs.A, std::fabs(cs.A) * 1e-14) << cs.text;
    EXPECT_NEAR(got.beta, cs.beta, 1e-14) << cs.text;
    EXPECT_NEAR(got.Ea, cs.Ea, std::fabs(cs.Ea) * 1e-14) << cs.text;
    EXPECT_EQ(got.reversible, cs.reversible) << cs.text;
    EXPECT_EQ(got.userid, cs.userid) << cs.text;
    EXPECT_EQ(got.inhibitionid, cs.inhibitionid) << cs.text;
  }
}

TEST_F(GlobalElementTest, ReadingErrorsEndTheRun) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The first case lists ten species. Inhibition ID 11 exceeds the default QXRI1MAX. A fractional
  // coefficient is rejected, and a species without '+' is read as an option name.
  const Case cases[] = {
      {"H2 + O2 + H2O + CO + CO2 + AR + PT(S) + O(S) + CO(S) + H2O(S) > H2", "Too many species in global reaction list"},
      {"CO + O2 > CO2 inhibition-factor 11", "ID of inhibition factor exceeds QXRI1MAX"},
      {"2.5 CO + O2 > CO2", "incorrect numerical value"},
      {"CO O2 > CO2", "ERROR: unknown option O2"},
  };
  for (const auto& cs : cases) {
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          read(std::string("<GLOBAL> ") + cs.text + " </GLOBAL>");
          std::exit(0);
        },
        testing::ExitedWithCode(1), cs.message)
        << cs.text;
  }
}

// read_reference puts the inhibition-factor definitions ahead of four global reactions and stores
// them with the dimension of mechanism 1. The fourth reaction has no Arrhenius block and a userID,
// and the test expects it to have a net rate of 0.
class GlobalSurfaceTest : public GlobalTest {
 protected:
  void read_reference() {
    const std::string text = std::string(kReferenceInhibition) + R"(
<GLOBAL> CO + O(S) > CO2 + PT(S) <Arrhenius> A/SIunits 2e6 beta 0.5 Ea/kJ_mol 40 </Arrhenius>
         inhibition-factor 1 </GLOBAL>
<GLOBAL> H2O + PT(S) = H2O(S) <Arrhenius> A/SIunits 5e3 Ea 20000 </Arrhenius> </GLOBAL>
<GLOBAL> 2 H2 + O2 > 2 H2O <Arrhenius> A/cm_units 1e12 Ea/R 3000 H2 1.5 H2O 0.5 </Arrhenius> </GLOBAL>
<GLOBAL> CO + O(S) > CO2 + PT(S) userID 2 </GLOBAL>
)";
    read(text, QXRSG_Add, QXRS_MechanismDim(1));
  }
};

TEST_F(GlobalSurfaceTest, RatesMatchIndependentValues) {
  captured([&] { read_reference(); });
  expect_no_errors();
  ASSERT_EQ(QXRSG_Count(), 4);
  // Registry entries follow the order of reading, so entry 3 is the third global reaction, in row
  // 3, under mechanism 1.
  EXPECT_EQ(QXRS_RegistryCount(), 4);
  EXPECT_EQ(QXRS_RegistryKind(3), QXRS_KIND_GLOBAL);
  EXPECT_EQ(QXRS_RegistryRow(3), 3);
  EXPECT_EQ(QXRS_RegistryMechanism(3), 1);
  // The userID on the fourth reaction makes this true.
  EXPECT_TRUE(QXR_UsesUserRates());

  const auto c = reference_state();
  const double r[] = {9.304727182058349e-05, 0.00059601540707272501, 0.00082582720398302438, 0.0};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_NEAR(QXRSG_NetRate(i, c, kGlobalT), r[i - 1], r[i - 1] * 1e-12) << "reaction " << i;
  }
  // Gas-phase species first, then PT(S), O(S), CO(S), H2O(S); the gas-phase
  // entries carry the area factor.
  const std::vector<double> expected = {-0.0016516544079660488, -0.00082582720398302438, 0.0010556390008933238,
                                        -9.304727182058349e-05, 9.304727182058349e-05,   0,
                                        -0.00050296813525214153, -9.304727182058349e-05,  0,
                                        0.00059601540707272501};
  std::vector<std::string> names = kGlobalGas;
  names.insert(names.end(), kGlobalSurface.begin(), kGlobalSurface.end());
  QXRS_SetMechanism(1);
  for (double fcat : {1.0, 10.0}) {
    QXSS_set_area_factor_all(fcat);
    std::vector<double> w(c.size(), 7.0);
    QXRS_ProductionRates(c, kGlobalT, w);
    for (size_t i = 0; i < names.size(); ++i) {
      // Only gas-phase entries scale with the area factor; surface entries do not.
      const double want = expected[i] * (i < kGlobalGas.size() ? fcat : 1.0);
      EXPECT_NEAR(w[static_cast<size_t>(sp(names[i]) - 1)], want, std::fabs(want) * 1e-12)
          << names[i] << " fcat " << fcat;
    }
  }
  // CO(S) takes part in none of the reactions.
  for (int i = 1; i <= QXSS_count(); ++i) EXPECT_EQ(QXSS_noninert(i), QXSS_name(i) != "CO(S)   ") << QXSS_name(i);
  // Nothing is produced while another mechanism is current.
  QXRS_SetMechanism(2);
  std::vector<double> w(c.size(), 7.0);
  QXRS_ProductionRates(c, kGlobalT, w);
  for (double x : w) EXPECT_EQ(x, 0.0);
}

TEST_F(GlobalSurfaceTest, ZeroConcentrationStopsTheForwardRate) {
  captured([&] { read_reference(); });
  auto c = reference_state();
  c[static_cast<size_t>(sp("O(S)") - 1)] = 0.0;
  // Reaction 1 has order 1 in O(S), so zero O(S) gives a zero rate.
  EXPECT_EQ(QXRSG_NetRate(1, c, kGlobalT), 0.0);
  // The reverse rate of a reversible reaction still needs a forward rate:
  // with no free sites neither direction runs.
  c[static_cast<size_t>(sp("PT(S)") - 1)] = 0.0;
  EXPECT_EQ(QXRSG_NetRate(2, c, kGlobalT), 0.0);
}

TEST_F(GlobalSurfaceTest, StoringChecksCapacityAndListing) {
  const int co = sp("CO"), os = sp("O(S)"), co2 = sp("CO2"), pt = sp("PT(S)");
  const std::vector<int> species = {co, os, co2, pt};
  const std::vector<int> stoic = {-1, -1, 1, 1};
  struct Case {
    std::vector<double> order;
    bool warns;
  };
  // A warning does not reject the reaction: all four cases are stored, and no error is raised.
  const Case cases[] = {
      {{1, 1, 0, 0}, false},
      {{1, 0, 0, 0}, true},    // a reactant of order 0
      {{1, 1, -0.5, 0}, true}, // a negative order
      {{1, 1, 1, 0}, false},   // a product with an order of its own
  };
  for (const auto& cs : cases) {
    const std::string out =
        captured([&] { QXRSG_Add(4, species, stoic, cs.order, 1.0, 0.0, 0.0, 0, 0, 0); });
    EXPECT_EQ(out, cs.warns ? " WARNING: rate with zero or negative order\n" : "");
  }
  expect_no_errors();
  EXPECT_EQ(QXRSG_Count(), 4);

  // Reset before changing capacities; Init then builds tables that hold a single global reaction.
  // Monitor 1 prints each reaction as it is stored.
  QXR_Reset();
  QXR_capacities().qxrsgmax = 1;
  QXR_Init();
  QXR_SetMonitor(1);
  QXRS_BeginSection(2, "SURFACE");
  const std::vector<double> order = {1, 1, 0, 0};
  std::string out = captured([&] { QXRSG_Add(4, species, stoic, order, 2.5e6, 0.5, 4.0e4, 0, 0, 3); });
  // The listing gives A, beta and Ea, then the inhibition ID, then one line per species with its
  // stoichiometry and order.
  EXPECT_EQ(out,
            "Global :  2.50E+06  5.00E-01  4.00E+04\n"
            " Inhibition factor #           3\n"
            "CO         -1     1.0\n"
            "O(S)       -1     1.0\n"
            "CO2         1     0.0\n"
            "PT(S)       1     0.0\n");
  // The reaction goes to mechanism 2, the section opened above.
  EXPECT_EQ(QXRS_RegistryMechanism(1), 2);
  QXR_SetMonitor(0);
  // The second add exceeds qxrsgmax = 1. It is reported, raises the condition, and is not stored,
  // so both counts stay at 1.
  out = captured([&] { QXRSG_Add(4, species, stoic, order, 1.0, 0.0, 0.0, 0, 0, 0); });
  EXPECT_EQ(out, " ERROR: more than            1  surface reactions defined\n increase QXRSGMAX in <PARAMETERS>\n");
  EXPECT_TRUE(QXS_ERR_MECHANISM().raised());
  EXPECT_EQ(QXRSG_Count(), 1);
  EXPECT_EQ(QXRS_RegistryCount(), 1);
}

TEST_F(GlobalSurfaceTest, UnbalancedEquationIsRecorded) {
  // PT(S) is missing from the product side, so the sites do not balance.
  const std::string out = captured([&] { read("<GLOBAL> CO + O(S) > CO2 </GLOBAL>", QXRSG_Add, 2); });
  EXPECT_NE(out.find("ERROR: Reaction equation not balanced"), std::string::npos) << out;
  EXPECT_TRUE(QXS_ERR_MECHANISM().raised());
}

TEST_F(GlobalSurfaceTest, InhibitionFactorsMustBeDefined) {
  // Reading accepts references to undefined inhibition IDs; the check comes later.
  read(R"(
<GLOBAL> CO + O(S) > CO2 + PT(S) inhibition-factor 2 </GLOBAL>
<GLOBAL> H2O + PT(S) > H2O(S) inhibition-factor 2 </GLOBAL>
<INHIBITION-FACTOR> ID 1 </INHIBITION-FACTOR>
<GLOBAL> H2O(S) > H2O + PT(S) inhibition-factor 1 </GLOBAL>
)",
       QXRSG_Add, 2);
  expect_no_errors();
  const std::string out = captured(QXRSG_CheckInhibitionIds);
  // ID 2 is used by two reactions yet reported once, and ID 1, defined before use, passes.
  EXPECT_EQ(out, " ERROR: inhibition factor #           2  not defined\n");
  EXPECT_TRUE(QXS_ERR_MECHANISM().raised());
}
