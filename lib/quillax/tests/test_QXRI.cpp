/*
 * Tests the inhibition-factor reader and evaluator. Each test passes <INHIBITION-FACTOR> text to
 * the fixture's read(), then checks QXRI_Defined and QXRI_Factor against values worked out by
 * hand, or runs the reader in a death test. Those death tests confirm that malformed input ends
 * the process with exit code 1 and a given message. Death tests redirect stdout onto stderr with
 * dup2, because EXPECT_EXIT matches only what the child writes to stderr. A repeated ID is the one
 * fault that raises the mechanism error condition without ending the run.
 */
#include "quillax/QXRI.h"

#include <limits>

#include "global_test_support.h"

// Independent values: lib/quillax/tools/global_reference.py.

using InhibitionTest = GlobalTest;

TEST_F(InhibitionTest, FactorMatchesIndependentValue) {
  read(kReferenceInhibition);
  expect_no_errors();
  EXPECT_TRUE(QXRI_Defined(1));
  EXPECT_FALSE(QXRI_Defined(2));
  const auto c = reference_state();
  // The tolerance is relative: 1e-13 of the expected value.
  EXPECT_NEAR(QXRI_Factor(1, c, kGlobalT), 7172.7309512709789, 7172.73 * 1e-13);
}

TEST_F(InhibitionTest, ConcentrationLimitsAndDefaults) {
  read(R"(
<INHIBITION-FACTOR> ID 2 <Factor> <Summand> CO </Summand> </Factor> </INHIBITION-FACTOR>
<INHIBITION-FACTOR> ID 3 <Factor> <Summand> use_concentration yes CO </Summand> </Factor> </INHIBITION-FACTOR>
<INHIBITION-FACTOR> ID 4 T-Exponent 0 <Factor> <Summand> CO ** -1 </Summand> </Factor> </INHIBITION-FACTOR>
<INHIBITION-FACTOR> ID 6 T-Exponent 2 <Factor> exponent -1 <Summand> A 2 Ea/R 700 CO O2 ** 2 </Summand> </Factor>
</INHIBITION-FACTOR>
)");
  expect_no_errors();
  const double T = kGlobalT;
  // c0 = p/(R T) at 101325 Pa and the fixture temperature, so a concentration of 0.5 * c0 gives
  // c/c0 = 0.5, safely inside the limits.
  const double c0 = 101325.0 / (QXR_R * T);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int id;
    double c_co;
    double expected;
  };
  // For IDs 2 and 3 the default form works out to T * (1 + x), where x is c/c0 or c. For ID 6,
  // T-Exponent 2 gives T*T, exponent -1 inverts the sum, and exp(-1.0) is exp(-700/T) at the
  // fixture temperature.
  const Case cases[] = {
      // c/c0 is held below 1 and above 1e-30; a NaN counts as the upper limit.
      {2, 100.0, T * (1.0 + 0.9999999999)},
      {2, 0.5 * c0, T * 1.5},
      {2, nan, T * (1.0 + 0.9999999999)},
      {2, -1.0, T * (1.0 + 1e-30)},
      // The concentration itself has no upper limit.
      {3, 100.0, T * 101.0},
      {3, nan, T * (1.0 + 1e-30)},
      // Zero concentration with a negative exponent meets the lower limit.
      {4, 0.0, 1.0 + 1e30},
      // Temperature exponent, factor exponent, activation energy, two species.
      {6, 0.5 * c0, T * T / (1.0 + 2.0 * std::exp(-1.0) * 0.5 * 0.9999999999 * 0.9999999999)},
      // An ID without a definition is T.
      {5, 1.0, T},
  };
  auto c = reference_state();
  // O2 is set above c0, so in case 6 its ratio is held at 0.9999999999 and then squared.
  c[static_cast<size_t>(sp("O2") - 1)] = 2.0 * c0;
  for (const auto& cs : cases) {
    // Only CO changes from case to case, and O2 stays at its limited value.
    c[static_cast<size_t>(sp("CO") - 1)] = cs.c_co;
    EXPECT_NEAR(QXRI_Factor(cs.id, c, T), cs.expected, std::fabs(cs.expected) * 1e-14)
        << "ID " << cs.id << " c_CO " << cs.c_co;
  }
}

TEST_F(InhibitionTest, LimitsEndTheRun) {
  struct Case {
    const char* text;
    int qxri1max, qxri2max, qxri3max;
    const char* message;
  };
  // ID 0 and ID 11 both fail when qxri1max is 10, so the valid IDs are 1 to 10. In the summand
  // case, the first factor alone holds 2 summands, so the limit of 2 is passed only when the third
  // summand is counted across factors.
  const Case cases[] = {
      {"<INHIBITION-FACTOR> ID 11 </INHIBITION-FACTOR>", 10, 20, 20, "ID of inhibition factor exceeds QXRI1MAX"},
      {"<INHIBITION-FACTOR> ID 0 </INHIBITION-FACTOR>", 10, 20, 20, "ID of inhibition factor exceeds QXRI1MAX"},
      {"<INHIBITION-FACTOR> ID 1 <Factor> </Factor> <Factor> </Factor> </INHIBITION-FACTOR>", 10, 1, 20,
       "More than QXRI2MAX factors defined"},
      {"<INHIBITION-FACTOR> ID 1 <Factor> <Summand> </Summand> <Summand> </Summand> </Factor> "
       "<Factor> <Summand> </Summand> </Factor> </INHIBITION-FACTOR>",
       10, 20, 2, "More than QXRI3MAX summands defined"},
      {"<INHIBITION-FACTOR> ID 1 <Factor> <Summand> CO O2 ** 2 H2 </Summand> </Factor> </INHIBITION-FACTOR>", 10, 20,
       20, "No more than two concentration factors allowed"},
  };
  for (const auto& cs : cases) {
    // Capacities are set before QXR_Init so the tables are built with them. The exit(0) makes a
    // reader that does not abort fail the exit-code match.
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          auto& caps = QXR_capacities();
          caps.qxri1max = cs.qxri1max;
          caps.qxri2max = cs.qxri2max;
          caps.qxri3max = cs.qxri3max;
          QXR_Init();
          read(cs.text);
          std::exit(0);
        },
        testing::ExitedWithCode(1), std::string("\n ") + cs.message + "\n")
        << cs.message;
  }
}

TEST_F(InhibitionTest, MissingIdAndSecondDefinition) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        read("<INHIBITION-FACTOR> T-Exponent 2 </INHIBITION-FACTOR>");
        std::exit(0);
      },
      testing::ExitedWithCode(1), "Missing ID");
  // A duplicate ID prints an error and the run goes on, unlike the missing-ID case above.
  const std::string out = captured([&] {
    read("<INHIBITION-FACTOR> ID 3 </INHIBITION-FACTOR> <INHIBITION-FACTOR> ID 3 T-Exponent 0 </INHIBITION-FACTOR>");
  });
  // The ID is right-aligned in a 12-character field.
  EXPECT_EQ(out, " ERROR: inhibition factor #           3  defined more than once\n");
  EXPECT_TRUE(QXS_ERR_MECHANISM().raised());
  // The later definition is the one in force.
  EXPECT_EQ(QXRI_Factor(3, reference_state(), kGlobalT), 1.0);
}
