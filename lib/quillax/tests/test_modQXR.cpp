/*
 * Tests reaction-equation parsing, user-defined function (UDF) blocks, the <MECHANISM> section
 * reader and the batched exponential QXR_ExpOf. TextItems splits a reaction string into tokens and
 * serves them to QXR_ParseEquation through the QXR_ItemSource interface, so equation tests need no
 * input file. UDF tests read <UDF> and <UDF-Reaction> elements into a mechanism, evaluate them
 * with QXR_EvalUdf or the production-rate routines, and compare against rates worked out by hand.
 * Section tests check table capacities, the order in which surface-type sections become
 * mechanisms, and which limits end the run with exit code 1.
 */
#include "quillax/modQXR.h"

#include "quillax/QXRGT.h"
#include "quillax/QXRI.h"
#include "quillax/QXRS.h"
#include "quillax/QXRSG.h"

#include "global_test_support.h"
#include "reaction_test_support.h"

namespace {

// Items of a reaction string: blanks separate tokens; ">" and "=" end a
// token and become the separator of the next one.
class TextItems : public QXR_ItemSource {
 public:
  // Example: "2 OH = H2O2" gives {' ',"2"}, {' ',"OH"}, {'=',"H2O2"}, then the closing {'
  // ',"</REACTION>"} item. "0.5 O2>O" gives {' ',"0.5"}, {' ',"O2"}, {'>',"O"}, because '>' ends
  // "O2" before setting the separator.
  explicit TextItems(const std::string& text) {
    std::string token;
    char sep = ' ', pending = ' ';
    const auto flush = [&] {
      // After a token takes the separator, it goes back to blank. So only the first token after
      // '>' or '=' carries it.
      if (!token.empty()) items_.push_back({sep, token}), sep = ' ';
      token.clear();
    };
    for (char ch : text) {
      if (ch == ' ') {
        flush();
      } else if (ch == '>' || ch == '=') {
        flush();
        pending = ch;
        sep = pending;
      } else {
        token += ch;
      }
    }
    flush();
    items_.push_back({sep, "</REACTION>"});
  }
  // A token counts as a number only if strtod consumes all of it: "2" does, "2a" does not. The
  // position moves only on success, so the parser can try the same item as a species next.
  bool number(double& value) override {
    char* end = nullptr;
    const double v = std::strtod(items_[pos_].text.c_str(), &end);
    if (end == items_[pos_].text.c_str() || *end) return false;
    value = v;
    ++pos_;
    return true;
  }
  bool species(int& index) override {
    // A result below 1 means QXS_find knows no such species. The item is then left in place for
    // the caller.
    const int k = QXS_find(items_[pos_].text);
    if (k < 1) return false;
    index = k;
    ++pos_;
    return true;
  }
  bool plus() override {
    if (items_[pos_].text != "+") return false;
    ++pos_;
    return true;
  }
  // Returns the separator and clears it without advancing. A second call on the same item gives a
  // blank.
  char take_separator() override {
    const char s = items_[pos_].sep;
    items_[pos_].sep = ' ';
    return s;
  }
  // Messages are collected rather than printed, so tests can compare the first one.
  void report(std::string_view message) override { reports.emplace_back(message); }
  std::vector<std::string> reports;

 private:
  struct Item {
    char sep;
    std::string text;
  };
  std::vector<Item> items_;
  size_t pos_ = 0;
};

}  // namespace

// Loads the shared h2o2 data and registers ten gas species, so QXS_find resolves every name used
// in the equations.
class EquationTest : public ReactionTest {
 protected:
  void SetUp() override {
    ReactionTest::SetUp();
    load_shared("h2o2");
    add_gas({"H2", "H", "O", "O2", "OH", "H2O", "HO2", "H2O2", "AR", "N2"});
  }
  // Parses `text`; the reports and whether a reaction was found.
  static bool parse(const std::string& text, QXR_Reaction& r, std::vector<std::string>& reports) {
    TextItems items(text);
    // The reports are copied out because the TextItems object ends with this call.
    const bool found = QXR_ParseEquation(items, r);
    reports = items.reports;
    return found;
  }
};

TEST_F(EquationTest, ParsedEquations) {
  struct Case {
    std::string text;
    bool found;
    std::string report;
    int reversible;
    std::vector<QXR_Term> reactants;
  };
  const int H = QXS_find("H"), O2 = QXS_find("O2"), OH = QXS_find("OH");
  // reversible is 1 for '=' and 0 for '>'. Order equals the coefficient. "H+O2=HO2" fails quietly
  // because "H+O2" names no species. "2 H2 > 2" reports because a number follows the separator
  // without a species. "O O" reports because no separator joins the two species.
  const Case cases[] = {
      {"H + O2 > HO2", true, "", 0, {{H, 1.0, 1.0}, {O2, 1.0, 1.0}}},
      {"2 OH = H2O2", true, "", 1, {{OH, 2.0, 2.0}}},
      {"0.5 O2>O", true, "", 0, {{O2, 0.5, 0.5}}},
      {"H+O2=HO2", false, "", 0, {}},  // "H+O2" names no species: no equation
      {"", false, "", 0, {}},
      {"H +", false, "Species name expected", 0, {}},
      {"O O", false, "No valid reaction equation", 0, {}},
      {"2 H2 > 2", false, "Species name expected", 0, {}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.text);
    // The condition is reset and re-armed per case, so raised() reflects only the current
    // equation.
    COND_reset(QXS_ERR_MECHANISM());
    COND_arm(QXS_ERR_MECHANISM());
    QXR_ArrheniusReaction r;
    std::vector<std::string> reports;
    EXPECT_EQ(parse(cs.text, r, reports), cs.found);
    EXPECT_EQ(reports.empty() ? "" : reports[0], cs.report);
    // The mechanism condition is raised exactly when a report was made.
    EXPECT_EQ(QXS_ERR_MECHANISM().raised(), !cs.report.empty());
    if (!cs.found) continue;
    EXPECT_EQ(r.reversible, cs.reversible);
    ASSERT_EQ(r.reactants.size(), cs.reactants.size());
    for (size_t i = 0; i < cs.reactants.size(); ++i) {
      EXPECT_EQ(r.reactants[i].species, cs.reactants[i].species);
      EXPECT_EQ(r.reactants[i].coefficient, cs.reactants[i].coefficient);
      EXPECT_EQ(r.reactants[i].order, cs.reactants[i].order);
    }
  }
}

TEST_F(EquationTest, UnbalancedEquationIsRecorded) {
  QXR_ArrheniusReaction r;
  std::vector<std::string> reports;
  // The unbalanced equation is still accepted: found is true. H is the first species whose count
  // differs: one H atom on the left, two in H2O.
  const std::string out = captured([&] { EXPECT_TRUE(parse("H + O2 > H2O", r, reports)); });
  EXPECT_NE(out.find("ERROR: Reaction equation not balanced in species H"), std::string::npos) << out;
  EXPECT_TRUE(QXS_ERR_MECHANISM().raised());
}

TEST_F(EquationTest, DuplicatesCompareStoredOrderAndBothDirections) {
  struct Case {
    std::string first, second;
    bool duplicate;
  };
  // Reactants are compared in stored order, so "O2 + H" does not match "H + O2". A reversible
  // reaction matches an irreversible one written the other way, in either reading order. Two
  // irreversible reactions in opposite directions do not match, and "2 OH" differs from "OH + OH".
  const Case cases[] = {{"H + O2 > HO2", "H + O2 > HO2", true},
                        {"H + O2 > HO2", "O2 + H > HO2", false},
                        {"H + O2 = HO2", "HO2 > H + O2", true},
                        {"HO2 > H + O2", "H + O2 = HO2", true},
                        {"H + O2 > HO2", "HO2 > H + O2", false},
                        {"2 OH > H2O2", "OH + OH > H2O2", false}};
  for (const Case& cs : cases) {
    QXR_Mechanism mech;
    std::vector<std::string> reports;
    auto a = std::make_unique<QXR_ArrheniusReaction>();
    auto b = std::make_unique<QXR_ArrheniusReaction>();
    parse(cs.first, *a, reports);
    parse(cs.second, *b, reports);
    const std::string out = captured([&] {
      mech.add(std::move(a));
      mech.add(std::move(b));
    });
    // The warning is printed at most once, on the second add. Both reactions stay in the mechanism
    // either way.
    EXPECT_EQ(out, cs.duplicate ? " WARNING: multiply defined reaction\n" : "") << cs.first << " / " << cs.second;
    EXPECT_EQ(mech.size(), 2);
  }
}

// ---- user-defined function blocks ------------------------------------------------------

class UdfTest : public GlobalTest {
 protected:
  // Positions are 1-based, and an unknown name gives 0, as the compile-error test relies on. value
  // subtracts 1 to index udf_values.
  static int variable(const QXR_Mechanism& m, const std::string& name) {
    return m.udf->set.variable_names.position_of(name);
  }
  static double value(const QXR_Mechanism& m, const std::string& name) {
    return m.udf_values[static_cast<size_t>(variable(m, name) - 1)];
  }
  static std::unique_ptr<QXR_UdfReaction> udf_reaction(const std::vector<std::pair<std::string, double>>& left,
                                                       const std::vector<std::pair<std::string, double>>& right) {
    auto r = std::make_unique<QXR_UdfReaction>();
    // Each term's order is set equal to its stoichiometric coefficient.
    for (const auto& [n, nu] : left) r->reactants.push_back({sp(n), nu, nu});
    for (const auto& [n, nu] : right) r->products.push_back({sp(n), nu, nu});
    return r;
  }
};

TEST_F(UdfTest, PredefinedVariablesFollowTheState) {
  QXR_Mechanism& gas = QXR_GasMechanism();
  read(R"(<UDF> "a = T" "b = p" "r2 = 2*R" "cx = c_CO" "x = X_CO" "y = Y_CO2" </UDF>)", record_global, 3, &gas);
  expect_no_errors();
  // T, p, c_ per species, X_ and Y_ per gas-phase species, theta_ per
  // surface species, then the assigned variables.
  EXPECT_EQ(variable(gas, "T"), 1);
  // X_H2 follows one c_ per registered species. Y_H2 lies 6 later, so there are six gas species.
  // theta_PT(S) lies 12 later and the first assigned variable 16 later, so there are four surface
  // species.
  EXPECT_EQ(variable(gas, "p"), 2);
  EXPECT_EQ(variable(gas, "c_H2"), 3);
  EXPECT_EQ(variable(gas, "X_H2"), 3 + QXS_count());
  EXPECT_EQ(variable(gas, "Y_H2"), 3 + QXS_count() + 6);
  EXPECT_EQ(variable(gas, "theta_PT(S)"), 3 + QXS_count() + 12);
  EXPECT_EQ(variable(gas, "a"), 3 + QXS_count() + 16);
  // The six assigned names start at a's position, and y is the fifth after it. That position is
  // the vector's size.
  ASSERT_EQ(gas.udf_values.size(), static_cast<size_t>(3 + QXS_count() + 16 + 5));

  const auto c = reference_state();
  QXR_EvalUdf(gas, c, kGlobalT);
  // The total gas concentration is 17.25. p follows R T total, X is c/total, and Y is X times
  // molar mass over the mean molar mass.
  const double total = 2.0 + 3.0 + 0.5 + 1.5 + 0.25 + 10.0;
  double mean_mass = 0.0;
  for (const auto& n : kGlobalGas) mean_mass += c[static_cast<size_t>(sp(n) - 1)] / total * QXS_molar_mass(sp(n));
  EXPECT_EQ(value(gas, "a"), kGlobalT);
  EXPECT_NEAR(value(gas, "b"), QXR_R * kGlobalT * total, 1e-9);
  EXPECT_EQ(value(gas, "r2"), 2.0 * QXR_R);
  EXPECT_EQ(value(gas, "cx"), 1.5);
  EXPECT_NEAR(value(gas, "x"), 1.5 / total, 1e-15);
  EXPECT_NEAR(value(gas, "y"), 0.25 / total * QXS_molar_mass(sp("CO2")) / mean_mass, 1e-15);
  // theta_ values come from the surface entries of reference_state, even though no statement
  // assigns them.
  EXPECT_NEAR(value(gas, "theta_O(S)"), 0.3, 1e-15);
  EXPECT_NEAR(value(gas, "theta_H2O(S)"), 2e-8, 1e-22);
}

TEST_F(UdfTest, UdfReactionRunsAtTheVariablesValue) {
  QXR_Mechanism& gas = QXR_GasMechanism();
  read(R"(<UDF> "k = 2e-3*c_CO^2*c_O2" </UDF> <UDF-Reaction> 2 CO + O2 > 2 CO2 variable k </UDF-Reaction>)",
       record_global, 3, &gas);
  expect_no_errors();
  ASSERT_EQ(gas.size(), 1);
  EXPECT_EQ(gas.at(1).reactants[0].coefficient, 2.0);
  const auto c = reference_state();
  // w is pre-filled with 7.0, so the exact expected values show that the rate routine overwrites
  // entries rather than adding to them.
  std::vector<double> w(c.size(), 7.0);
  QXRG_ProductionRates(c, kGlobalT, w);
  // k = 2e-3 × 1.5² × 3.0 = 0.0135. The rates are k times each stoichiometric number: CO −2k, O2
  // −k, CO2 +2k.
  const double k = 2e-3 * 1.5 * 1.5 * 3.0;
  EXPECT_NEAR(w[static_cast<size_t>(sp("CO") - 1)], -2 * k, 1e-15);
  EXPECT_NEAR(w[static_cast<size_t>(sp("O2") - 1)], -k, 1e-15);
  EXPECT_NEAR(w[static_cast<size_t>(sp("CO2") - 1)], 2 * k, 1e-15);

  // A name the block does not know is reported and the reaction dropped.
  const std::string out =
      captured([&] { EXPECT_FALSE(QXR_AddUdfReaction(gas, udf_reaction({{"CO", 1}}, {{"CO2", 1}}), "kk")); });
  // QXR_AddUdfReaction returns false and adds nothing, which is why the size stays 1.
  EXPECT_NE(out.find("\n Unknown variable name :kk\n"), std::string::npos) << out;
  EXPECT_TRUE(QXS_ERR_MECHANISM().raised());
  EXPECT_EQ(gas.size(), 1);

  // A malformed equation is reported, the rest of the element passed over.
  COND_reset(QXS_ERR_MECHANISM());
  // The condition is reset and re-armed so the next check sees only the malformed equation.
  arm_species_conditions();
  const std::string bad = captured(
      [&] { read("<UDF-Reaction> CO + XX > CO2 variable k </UDF-Reaction>", record_global, 3, &gas); });
  EXPECT_NE(bad.find("\n Species name expected\n"), std::string::npos) << bad;
  EXPECT_TRUE(QXS_ERR_MECHANISM().raised());
  EXPECT_EQ(gas.size(), 1);
}

TEST_F(UdfTest, DivisionByZeroWarnsAtEveryEvaluation) {
  QXR_Mechanism& gas = QXR_GasMechanism();
  read(R"(<UDF> "k = 1/c_CO2" "z = 0/c_CO2" </UDF>)", record_global, 3, &gas);
  ASSERT_TRUE(QXR_AddUdfReaction(gas, udf_reaction({{"CO", 1}}, {{"CO2", 1}}), "k"));
  auto c = reference_state();
  // With c_CO2 = 0, "1/c_CO2" is infinite. The warning names only that statement and is printed
  // again at each evaluation.
  c[static_cast<size_t>(sp("CO2") - 1)] = 0.0;
  std::vector<double> w(c.size());
  const std::string out = captured([&] {
    QXRG_ProductionRates(c, kGlobalT, w);
    QXRG_ProductionRates(c, kGlobalT, w);
  });
  const std::string warning = " WARNING:UDF statement gives a non-finite value: k = 1/c_CO2\n";
  EXPECT_EQ(out, warning + warning);
  // The rate holds whatever the variable holds.
  EXPECT_TRUE(std::isinf(w[static_cast<size_t>(sp("CO2") - 1)]));
  EXPECT_EQ(value(gas, "z"), 0.0);
  // Non-finite values only warn; they do not raise the mechanism condition.
  expect_no_errors();
}

TEST_F(UdfTest, CompileErrorsAreRecordedAndReadingGoesOn) {
  QXR_Mechanism& gas = QXR_GasMechanism();
  const std::string out =
      captured([&] { read(R"(<UDF> "k = 2 3" "m = 4*T" </UDF>)", record_global, 3, &gas); });
  // The faulty statement leaves k undefined (position 0), but reading goes on and "m = 4*T" is
  // compiled and evaluates normally.
  EXPECT_NE(out.find("\n operator missing before:3\n"), std::string::npos) << out;
  EXPECT_TRUE(QXS_ERR_MECHANISM().raised());
  EXPECT_EQ(variable(gas, "k"), 0);
  QXR_EvalUdf(gas, reference_state(), kGlobalT);
  EXPECT_EQ(value(gas, "m"), 4 * kGlobalT);

  // An element inside <UDF> ends the run. std::exit(0) makes a normal return fail the death test,
  // which expects code 1.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        read(R"(<UDF> "k = 1" <Factor> </UDF>)", record_global, 3, &gas);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "Expecting </UDF>");
}

TEST_F(UdfTest, SecondBlockContinuesTheFirst) {
  QXR_Mechanism& gas = QXR_GasMechanism();
  read(R"(<UDF> "k = 2*T" </UDF> <UDF> "m = k + 1" </UDF>)", record_global, 3, &gas);
  expect_no_errors();
  // The second block adds to the same variable list: T keeps position 1 and m comes straight after
  // k.
  EXPECT_EQ(variable(gas, "T"), 1);
  EXPECT_EQ(variable(gas, "m"), variable(gas, "k") + 1);
  QXR_EvalUdf(gas, reference_state(), kGlobalT);
  EXPECT_EQ(value(gas, "m"), 2 * kGlobalT + 1);
}

TEST_F(UdfTest, SurfaceUdfReactionCarriesTheAreaFactor) {
  QXR_Mechanism& surface = QXR_SurfaceMechanism(1);
  // Surface names hold parentheses, which end a name in an expression: the
  // variable is reached by its index.
  const std::string out =
      captured([&] { read(R"x(<UDF> "r = 1e-4*theta_O(S)" </UDF>)x", record_global, 2, &surface); });
  // The parenthesis ends the name at "theta_O", so the expression is refused. The second block
  // reaches the variable as "[index]".
  EXPECT_NE(out.find("\n Unknwon arithmetic expression:theta_O\n"), std::string::npos) << out;
  const int theta = variable(surface, "theta_O(S)");
  read("<UDF> \"r = 3e-4*[" + std::to_string(theta) + "]\" </UDF>", record_global, 2, &surface);
  ASSERT_TRUE(QXR_AddUdfReaction(surface, udf_reaction({{"CO", 1}, {"O(S)", 1}}, {{"CO2", 1}, {"PT(S)", 1}}),
                                 "r"));
  // The area factor 10 scales the gas-species rates but not the surface-species rates. With r =
  // 3e-4 × 0.3 = 9e-5, CO gets −9e-4 while O(S) gets −9e-5.
  QXSS_set_area_factor_all(10.0);
  QXRS_SetMechanism(1);
  const auto c = reference_state();
  std::vector<double> w(c.size());
  captured([&] { QXRS_ProductionRates(c, kGlobalT, w); });
  const double r = 3e-4 * 0.3;
  EXPECT_NEAR(w[static_cast<size_t>(sp("CO") - 1)], -10 * r, 1e-18);
  EXPECT_NEAR(w[static_cast<size_t>(sp("CO2") - 1)], 10 * r, 1e-18);
  EXPECT_NEAR(w[static_cast<size_t>(sp("O(S)") - 1)], -r, 1e-18);
  EXPECT_NEAR(w[static_cast<size_t>(sp("PT(S)") - 1)], r, 1e-18);
}

// ---- <MECHANISM> ---------------------------------------------------------------------------

class MechanismSectionTest : public MechanismInputTest {};

TEST_F(MechanismSectionTest, ParametersSizeTheTables) {
  read_mechanism(
      "<PARAMETERS> QXRGMAX 1 QXRGTMAX 2 QXRGGMAX 3 QXRGUMAX 4 QXRStypesMAX 5 QXRSMAX 6 QXRSdepMAX 7\n"
      "  QXRSSMAX 8 QXRSGMAX 9 QXRI1MAX 10 QXRI2MAX 11 QXRI3MAX 12 </PARAMETERS>");
  const QXR_Capacities& c = QXR_capacities();
  const int read[] = {c.qxrgmax,    c.qxrgtmax,  c.qxrggmax,  c.qxrgumax,  c.qxrstypesmax, c.qxrsmax,
                      c.qxrsdepmax, c.qxrssmax,  c.qxrsgmax,  c.qxri1max,  c.qxri2max,     c.qxri3max};
  // The twelve capacities are listed in reading order and each is set to its own position. The
  // user-rate table takes its size, 4, from QXRGUMAX.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(read[i], i + 1) << "capacity " << i + 1;
  EXPECT_EQ(QXR_UserRates().size(), 4u);

  // The surface tables take the capacities read before them.
  restart();
  QXR_Reset();
  // QXRSMAX 1 lets the first surface reaction in and reports the second without ending the run, so
  // the registry holds one.
  const std::string out = read_mechanism_output(
      "<PARAMETERS> QXRSMAX 1 </PARAMETERS> <SURFACE>\n"
      "<REACTION> CO + PT(S) > CO(S) </REACTION> <REACTION> H2 + PT(S) + PT(S) > H(S) + H(S) </REACTION>\n"
      "</SURFACE>");
  EXPECT_EQ(out, " ERROR: more than            1  surface reactions defined\n increase QXRSMAX in <PARAMETERS>\n");
  EXPECT_EQ(QXRS_RegistryCount(), 1);
}

TEST_F(MechanismSectionTest, SurfaceSectionsBecomeMechanismsInOrder) {
  read_mechanism("<INTERPHASE> name iface </INTERPHASE> <CATHODE> </CATHODE> monitor 0\n"
                 "<SURFACE> name wall <REACTION> CO + PT(S) > CO(S) </REACTION> </SURFACE>\n"
                 "<GASPHASE> </GASPHASE> <LIQUID> </LIQUID> <HOMOGENEOUS> </HOMOGENEOUS> <HOMOGENEOUS> </HOMOGENEOUS>");
  expect_no_errors();
  // Surface-type sections are numbered in reading order. A section without "name" uses its tag in
  // lower case. Names are padded to eight characters.
  EXPECT_EQ(QXRS_MechanismIndex("iface   "), 1);
  EXPECT_EQ(QXRS_MechanismIndex("cathode "), 2);
  EXPECT_EQ(QXRS_MechanismIndex("wall    "), 3);
  EXPECT_EQ(QXRS_MechanismDim(1), 2);
  EXPECT_EQ(QXRS_MechanismDim(2), 1);
  EXPECT_EQ(QXRS_MechanismDim(3), 2);
  // The single surface reaction belongs to mechanism 3, the "wall" section.
  EXPECT_EQ(QXRS_RegistryMechanism(1), 3);
}

TEST_F(MechanismSectionTest, GlobalUdfAndInhibitionElements) {
  read_mechanism(R"(
<GASPHASE>
  <UDF> "k = 1e-3*c_CO*c_O2" </UDF>
  <GLOBAL> 2 CO + O2 > 2 CO2 <Arrhenius> A/SIunits 1e-3 </Arrhenius> </GLOBAL>
  <UDF-Reaction> CO + OH > CO2 + H variable k </UDF-Reaction>
</GASPHASE>
<SURFACE> name wall
  <GLOBAL> CO + O(S) > CO2 + PT(S) <Arrhenius> A/SIunits 2 </Arrhenius> inhibition-factor 1 </GLOBAL>
  <UDF> "r = 1e-6*c_H2" </UDF>
  <UDF-Reaction> H2 + PT(S) + PT(S) > H(S) + H(S) variable r </UDF-Reaction>
</SURFACE>
<INHIBITION-FACTOR> ID 1 T-Exponent 0 </INHIBITION-FACTOR>)");
  expect_no_errors();
  // In the gas phase, <GLOBAL> and <UDF-Reaction> each add one reaction. On the surface, the
  // mechanism holds only the UDF reaction, while the global reaction goes to the QXRSG table.
  EXPECT_EQ(QXR_GasMechanism().size(), 2);
  EXPECT_EQ(QXR_SurfaceMechanism(1).size(), 1);
  EXPECT_EQ(QXRSG_Count(), 1);
  EXPECT_EQ(QXRS_RegistryKind(1), QXRS_KIND_GLOBAL);
  EXPECT_TRUE(QXRI_Defined(1));

  std::vector<double> c(static_cast<size_t>(QXS_count()), 0.0), w(c.size());
  const auto set = [&](const char* name, double value) { c[static_cast<size_t>(sp(name) - 1)] = value; };
  set("CO", 2.0);
  set("O2", 3.0);
  set("H2", 5.0);
  set("O(S)", 1e-5);
  set("PT(S)", 1e-5);
  QXRG_ProductionRates(c, 600.0, w);
  // 2 CO + O2 at 1e-3 c_CO^2 c_O2; CO + OH at the UDF value 1e-3 c_CO c_O2.
  EXPECT_DOUBLE_EQ(w[static_cast<size_t>(sp("CO2") - 1)], 2 * 1e-3 * 4 * 3 + 1e-3 * 2 * 3);
  QXRS_SetMechanism(1);
  QXRS_ProductionRates(c, 600.0, w);
  // The inhibition factor without temperature exponent and factors is 1.
  EXPECT_DOUBLE_EQ(w[static_cast<size_t>(sp("CO2") - 1)], 2 * 2.0 * 1e-5);
  // Two H(S) per reaction at r = 1e-6 × c_H2 = 5e-6.
  EXPECT_DOUBLE_EQ(w[static_cast<size_t>(sp("H(S)") - 1)], 2 * 1e-6 * 5.0);

  // An inhibition factor that is named but never defined.
  restart();
  QXR_Reset();
  const std::string out = read_mechanism_output(
      "<SURFACE> <GLOBAL> CO + O(S) > CO2 + PT(S) inhibition-factor 2 </GLOBAL> </SURFACE>");
  // The undefined factor is reported and raises the condition, but the run continues.
  EXPECT_EQ(out, " ERROR: inhibition factor #           2  not defined\n");
  EXPECT_TRUE(QXS_ERR_MECHANISM().raised());

  // At most QXRI1MAX inhibition-factor sections; <UDF> once per section.
  const std::string limits[] = {
      "<PARAMETERS> QXRI1MAX 1 </PARAMETERS> <INHIBITION-FACTOR> ID 1 </INHIBITION-FACTOR> "
      "<INHIBITION-FACTOR> ID 1 </INHIBITION-FACTOR>",
      R"(<GASPHASE> <UDF> "a = 1" </UDF> <UDF> "b = 1" </UDF> </GASPHASE>)",
  };
  for (const auto& body : limits) {
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          read_mechanism(body);
        },
        testing::ExitedWithCode(1), "Too many occurances of this option")
        << body;
  }
}

TEST_F(MechanismSectionTest, SectionLimitsEndTheRun) {
  struct Case {
    std::string body, expected;
  };
  // The fourth surface-type section and a <PARAMETERS> after a surface section are each refused as
  // unknown options. A second <ANODE> or <GASPHASE> counts as too many occurrences.
  const Case cases[] = {
      {"<SURFACE> </SURFACE> <ANODE> </ANODE> <INTERPHASE> </INTERPHASE> <SURFACE> </SURFACE>",
       " ERROR: unknown option SURFACE "},
      {"<SURFACE> </SURFACE> <PARAMETERS> </PARAMETERS>", " ERROR: unknown option PARAMETERS "},
      {"<ANODE> </ANODE> <ANODE> </ANODE>", " Too many occurances of this option\n"},
      {"<GASPHASE> </GASPHASE> <GASPHASE> </GASPHASE>", " Too many occurances of this option\n"},
  };
  for (const Case& c : cases) {
    // regex_quote escapes the message so the death test matches it literally.
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          read_mechanism(c.body);
        },
        testing::ExitedWithCode(1), regex_quote(c.expected))
        << c.body;
  }
}

// The batched exponential stays within two units in the last place of
// std::exp over the whole range it serves, at the reduction's break points
// (half-integer multiples of ln 2) and at exact points (0, whole multiples
// of ln 2).
TEST(ExpOf, WithinTwoUlpOfTheLibraryExponential) {
  // Includes both zeros, tiny arguments, the ends of the ±700 range, and multiples of ln 2 at and
  // halfway between reduction points.
  std::vector<double> x = {0.0, -0.0, 1e-300, -1e-300, 1e-8, 0.5 * std::log(2.0), -0.5 * std::log(2.0),
                           10.5 * std::log(2.0), std::log(2.0), -64.0 * std::log(2.0), 700.0, -700.0, 690.0, -690.0};
  // 14001 points from −700 to 700 in steps of 0.1. The small sine offset keeps them off the exact
  // grid.
  for (int i = 0; i <= 14000; ++i) x.push_back(-700.0 + 0.1 * i + 1e-3 * std::sin(i));
  std::vector<double> e(x.size());
  QXR_ExpOf(x, e);
  for (size_t i = 0; i < x.size(); ++i) {
    const double ref = std::exp(x[i]);
    // The bound is twice the spacing between ref and the next double above it, that is, two units
    // in the last place.
    EXPECT_LE(std::fabs(e[i] - ref), 2.0 * std::nextafter(ref, HUGE_VAL) - 2.0 * ref) << "exp(" << x[i] << ")";
  }
  EXPECT_EQ(e[0], 1.0);
  EXPECT_EQ(e[1], 1.0);
}
