#include "quillax/QXRS_ReadSurfinp.h"

#include "quillax/QXRS.h"
#include "quillax/QXRSA.h"
#include "quillax/QXRSS.h"
#include "quillax/QXSS.h"
#include "reaction_test_support.h"

namespace {

constexpr double kGamma = 2.7063e-5;  // site density of the test surface, mol/m2

// A listing line: six slots of 8 columns, each followed by its operator
// ("+" before a filled slot of the same side, the arrow after slot 3), then
// A, beta and Ea.
std::string listing(std::array<const char*, 6> slots, char arrow, double a, double beta, double ea) {
  std::string line;
  for (size_t i = 0; i < 6; ++i) {
    std::string name = slots[i];
    name.resize(8, ' ');
    line += name;
    line += i == 2 ? arrow : (i != 5 && *slots[i + 1] ? '+' : ' ');
  }
  char rate[64];
  std::snprintf(rate, sizeof rate, "%10.2E%6.2f%10.2E\n", a, beta, ea);
  return line + rate;
}

std::string dependency(const char* name, double mu, double epsilon) {
  char text[128];
  std::snprintf(text, sizeof text, "$ %-8s%54s%6.2f%10.2E\n", name, "", mu, epsilon);
  return text;
}

}  // namespace

class SurfaceSectionTest : public MechanismInputTest {};

TEST_F(SurfaceSectionTest, TaggedReactionsAndSectionOptions) {
  const std::string out = read_mechanism_output(
      "monitor 1\n"
      "<SURFACE> name wall Motz-Wise yes\n"
      "  <REACTION> H2 + PT(S) + PT(S) > H(S) + H(S) A/cm_units 4.6e-2 beta 0.5\n"
      "    <COV> PT(S) mu -1 epsilon/kJ_mol 5 </COV> ct 0.5 ct_electrons 2 </REACTION>\n"
      "  <STICK> PT(S) + O2 + PT(S) > O(S) + O(S) S0 0.07 Ea 10 [kJ/mol] <COV> O(S) epsilon/R 100 </COV>\n"
      "  </STICK>\n"
      "  <REACTION> CO + PT(S) = CO(S) A/molefracs 2 beta 0.5 Ea/R 50 </REACTION>\n"
      "</SURFACE>\n"
      "<ANODE> <REACTION> H2 + PT(S) + PT(S) > H(S) + H(S) A/cm_units 1 </REACTION> </ANODE>");
  expect_no_errors();
  // Listings after conversion: A in cm units times 0.01^(3 + 2 + 2 - 2) on
  // the surface and 0.01^(3 + 2 + 2 - 1) on the anode; mole fractions and
  // coverages divide by c0 at 1 K and raise beta by 1 for the gas species.
  const double molefracs_A = 2.0 / (101325.0 / QXR_R) / kGamma;
  const std::string expected =
      listing({"PT(S)", "PT(S)", "H2", "H(S)", "H(S)", ""}, '>', 4.6e-12, 0.5, 0.0) +
      dependency("PT(S)", -1.0, 5000.0) +
      listing({"PT(S)", "PT(S)", "O2", "O(S)", "O(S)", ""}, '>', 0.07, 0.0, 10000.0) +
      dependency("O(S)", 0.0, 100.0 * QXR_R) +
      listing({"PT(S)", "CO", "", "CO(S)", "", ""}, '=', molefracs_A, 1.5, 50.0 * QXR_R) +
      listing({"PT(S)", "PT(S)", "H2", "H(S)", "H(S)", ""}, '>', 1e-12, 0.0, 0.0);
  EXPECT_EQ(out, expected);

  EXPECT_EQ(QXRS_MechanismIndex("wall    "), 1);
  EXPECT_EQ(QXRS_MechanismIndex("anode   "), 2);
  EXPECT_EQ(QXRS_MechanismDim(1), 2);
  EXPECT_EQ(QXRS_MechanismDim(2), 1);
  EXPECT_TRUE(QXRS_MotzWise());
  ASSERT_EQ(QXRSA_Count(), 3);
  ASSERT_EQ(QXRSS_Count(), 1);
  EXPECT_EQ(QXRS_RegistryMechanism(QXRS_RegistryCount()), 2);
  // The gas-phase species of a sticking reaction is stored first.
  EXPECT_EQ(QXRSS_Slots(1), (QXR_Slots{sp("O2"), sp("PT(S)"), sp("PT(S)"), sp("O(S)"), sp("O(S)"), 0}));

  // The dependency belongs to the first reaction: order -1 in the PT(S)
  // coverage, activation energy lowered by 5 kJ/mol per unit coverage.
  std::vector<double> c(static_cast<size_t>(QXS_count()), 0.0);
  const double theta = 0.4, T = 800.0;
  c[static_cast<size_t>(sp("PT(S)") - 1)] = theta * kGamma;
  const double k = 4.6e-12 * std::sqrt(T) * std::exp(5000.0 * theta / (QXR_R * T)) / theta;
  EXPECT_NEAR(QXRSA_RateConstant(1, c, T), k, 1e-12 * k);
}

TEST_F(SurfaceSectionTest, MalformedEquationsAreReportedAndReadingGoesOn) {
  struct Case {
    std::string element, message, token;
    int nth = 1;
  };
  const Case cases[] = {
      {"<REACTION> H2 + PT(S) + PT(S) + PT(S) > H(S) </REACTION>", "maximum three reactants allowed", "PT(S)", 3},
      {"<REACTION> CO + PT(S) > CO(S) + H(S) + O(S) + OH(S) </REACTION>", "maximum three reactants allowed",
       "OH(S)"},
      {"<STICK> CO PT(S) > CO(S) S0 1 </STICK>", "No valid reaction equation", "PT(S)"},
      {"<REACTION> H2 + PT(S) > A/SIunits 1 </REACTION>", "reaction may be incomplete", "</REACTION>"},
      {"<REACTION> CO + PT(S) > CO(S) > PT(S) </REACTION>", "No valid reaction equation", "PT(S)", 2},
  };
  for (const Case& c : cases) {
    restart();
    QXR_Reset();
    const std::string out = read_mechanism_output("<SURFACE>\n" + c.element +
                                                  "\n<REACTION> CO + PT(S) > CO(S) </REACTION>\n</SURFACE>");
    EXPECT_EQ(out, input_report(9, c.message, c.element, c.token, c.nth)) << c.element;
    EXPECT_TRUE(QXS_ERR_MECHANISM().raised()) << c.element;
    EXPECT_EQ(QXRSA_Count() + QXRSS_Count(), 1) << c.element;
  }
}

TEST_F(SurfaceSectionTest, MissingRequiredItemsEndTheRun) {
  const std::string pad(32, ' ');
  struct Case {
    std::string element, message, token;
  };
  const Case cases[] = {
      {"<STICK> O2 + PT(S) + PT(S) > O(S) + O(S) </STICK>", "Missing S0" + pad.substr(2), "</STICK>"},
      {"<REACTION> CO + PT(S) > CO(S) <COV> mu 1 </COV> </REACTION>", "Missing (species name)" + pad.substr(14),
       "</COV>"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          read_mechanism("<SURFACE>\n" + c.element + "\n</SURFACE>");
        },
        testing::ExitedWithCode(1), regex_quote(input_report(9, c.message, c.element, c.token)) + "$")
        << c.element;
  }
}
