/*
 * Tests the surface-reaction module. It reads fixed-column SURFACE MECHANISM files, stores
 * rate-constant reactions (QXRSA) and sticking reactions (QXRSS) under a numbered mechanism, and
 * evaluates rate constants and production rates. Reactions are filed under the section last opened
 * with QXRS_BeginSection(index, tag). QXRS_SetMechanism picks the mechanism that
 * QXRS_ProductionRates and the inert flags follow. Errors are seen through captured stdout and the
 * QXS_ERR_MECHANISM condition, which is reset and armed again before each case so raised()
 * reflects that case alone.
 */
#include "quillax/QXRS.h"

#include "surface_test_support.h"

namespace {

// An 80-column reaction line: equation in columns 1-45, A in 46-55, beta in
// 56-62, Ea in 63-72, each right-aligned.
std::string card(const std::string& equation, const std::string& A, const std::string& beta,
                 const std::string& Ea) {
  // 96 bytes hold the 72 columns of the four fields plus the terminating NUL.
  char text[96];
  std::snprintf(text, sizeof text, "%-45s%10s%7s%10s", equation.c_str(), A.c_str(), beta.c_str(), Ea.c_str());
  std::string line(text);
  // Blanks pad the card to a full 80 columns, as the fixed-column reader expects.
  line.resize(80, ' ');
  return line;
}

}  // namespace

TEST_F(SurfaceMechanismTest, PlatinumMechanismMatchesIndependentRates) {
  captured([&] { read_platinum(); });
  expect_no_errors();
  EXPECT_EQ(QXRSA_Count(), 19);
  EXPECT_EQ(QXRSS_Count(), 5);
  // The registry holds both kinds: 19 + 5 = 24.
  EXPECT_EQ(QXRS_RegistryCount(), 24);
  // An unknown mechanism name gives index 0.
  EXPECT_EQ(QXRS_MechanismIndex("wall"), 2);
  EXPECT_EQ(QXRS_MechanismIndex("nowhere"), 0);

  std::ifstream in(std::string(OSKA_TEST_DATA_DIR) + "/reactions/pt_rates.txt");
  std::vector<std::vector<double>> expected;
  for (std::string line; std::getline(in, line);) {
    // Only lines starting with 'w' hold expected rates. The values after the first two characters
    // follow the order of names below: gas species, then surface species.
    if (line[0] != 'w') continue;
    std::istringstream values(line.substr(2));
    expected.emplace_back();
    for (double x; values >> x;) expected.back().push_back(x);
  }
  ASSERT_EQ(expected.size(), 3u);
  struct Case {
    bool motz;
    double fcat;
  };
  // The three cases are plain rates, the Motz-Wise form, and an area factor of 10.
  const Case cases[] = {{false, 1.0}, {true, 1.0}, {false, 10.0}};
  const auto c = reference_state();
  std::vector<std::string> names = kPlatinumGas;
  names.insert(names.end(), kPlatinumSurface.begin(), kPlatinumSurface.end());
  QXRS_SetMechanism(2);
  for (size_t n = 0; n < 3; ++n) {
    QXRS_SetMotzWise(cases[n].motz);
    QXSS_set_area_factor_all(cases[n].fcat);
    // Filling w with 7.0 shows up any entry that ProductionRates leaves unwritten. The all-zero
    // check at the end relies on every entry being overwritten.
    std::vector<double> w(c.size(), 7.0);
    QXRS_ProductionRates(c, 900.0, w);
    for (size_t i = 0; i < names.size(); ++i) {
      // QXS_find returns a 1-based species index.
      const double got = w[static_cast<size_t>(QXS_find(names[i]) - 1)];
      EXPECT_TRUE(close(got, expected[n][i], 1e-10, 1e-9)) << names[i] << " case " << n << ": " << got;
    }
  }
  // Mechanism 1 holds no reactions: nothing is produced while it is current.
  QXRS_SetMechanism(1);
  std::vector<double> w(c.size(), 7.0);
  QXRS_ProductionRates(c, 900.0, w);
  for (double x : w) EXPECT_EQ(x, 0.0);
}

TEST_F(SurfaceMechanismTest, InertSpeciesFollowTheCurrentMechanism) {
  captured([&] { read_platinum(); });
  QXRS_SetMechanism(2);
  // Every surface species takes part in mechanism 2, and none in the empty mechanism 1.
  for (int i = 1; i <= QXSS_count(); ++i) EXPECT_TRUE(QXSS_noninert(i)) << QXSS_name(i);
  QXRS_SetMechanism(1);
  for (int i = 1; i <= QXSS_count(); ++i) EXPECT_FALSE(QXSS_noninert(i)) << QXSS_name(i);
}

TEST_F(SurfaceMechanismTest, FixedColumnUnitsAndLayout) {
  // H2 + PT(S) + PT(S) > H(S) + H(S): A times 0.01^(3+2+2-2) on a surface and
  // 0.01^(3+2+2-1) on an anode.
  const std::vector<std::string> file = {
      "SURFACE MECHANISM",
      card("H2      +PT(S)   +PT(S)   >H(S)    +H(S)", "1.0E10", "0.0", "0.0"),
      "STIC",
      "**** a comment between the marker and its reaction",
      card("PT(S)   +O2      +PT(S)   >O(S)    +O(S)", "0.023", "0.0", "0.0"),
      "END"};
  struct Case {
    const char* tag;
    double A;
  };
  // TearDown and SetUp between tags make the second read start from empty tables. Worked example:
  // 1e10 * 0.01^5 = 1.0 for SURFACE, and 1e10 * 0.01^6 = 1e-2 for ANODE.
  for (const Case& cs : {Case{"SURFACE", 1.0}, Case{"ANODE", 1e-2}}) {
    TearDown();
    SetUp();
    QXRS_BeginSection(2, cs.tag);
    LineFeed feed(file);
    captured([&] { QXRS_ReadSurfinp(feed.source()); });
    expect_no_errors();
    ASSERT_EQ(QXRSA_Count(), 1);
    ASSERT_EQ(QXRSS_Count(), 1);
    std::vector<double> c(static_cast<size_t>(QXS_count()), 0.0);
    // With beta and Ea both 0 and no coverage dependencies, the rate constant at any T equals the
    // converted A, so the all-zero concentrations do not matter.
    EXPECT_NEAR(QXRSA_RateConstant(1, c, 500.0), cs.A, 1e-12 * cs.A) << cs.tag;
    // The gas-phase species of the sticking reaction is stored in slot 1.
    const QXR_Slots stored = QXRSS_Slots(1);
    // O2 was written second in the equation, yet it is stored first.
    EXPECT_EQ(stored[0], QXS_find("O2"));
    EXPECT_EQ(stored[1], QXS_find("PT(S)"));
    EXPECT_EQ(stored[2], QXS_find("PT(S)"));
  }
  // The tag of the last section opened is kept in lower case, padded to 8 characters.
  EXPECT_EQ(QXRS_MechanismName(2), "anode   ");
}

TEST_F(SurfaceMechanismTest, FileErrorsAreReportedWithTheirLines) {
  struct Case {
    std::vector<std::string> lines;
    std::string output;
  };
  const std::string desorb = card("H(S)    +H(S)    >H2      +PT(S)   +PT(S)", "3.7E21", "0.0", "67.4");
  // Identical to desorb except that its beta field reads "x.0".
  const std::string bad = card("H(S)    +H(S)    >H2      +PT(S)   +PT(S)", "3.7E21", "x.0", "67.4");
  const std::string unknown = card("XX(S)   >PT(S)", "1.0", "0.0", "0.0");
  // A line starting with '$' is a coverage dependency. Its A column is left blank.
  const std::string coverage = card("$H(S)", "", "1.0", "0.0");
  const std::string stick = card("H2      +PT(S)   +PT(S)   >H(S)    +H(S)", "0.1", "0.0", "0.0");
  const std::string orphan = " SURFINP ERROR: Coverage dependency without a reaction before it\n " + coverage + "\n";
  // Case 2 shows that reading continues after a rejected line. The unknown-species reaction is not
  // stored, so the coverage line that follows has no reaction to attach to. Error lines echo the
  // offending card after a leading blank.
  const Case cases[] = {
      {{"SURF", coverage, "END"}, orphan},
      {{"SURF", unknown, "STICK", coverage, stick, "END"},
       " SURFINP ERROR: Species XX(S) unknown\n " + unknown + "\n" + orphan},
      {{"no header"}, " SURFINP ERROR: no mechanism found\n File must start with \"SURFACE MECHANISM\"\n"},
      {{"SURF", desorb}, " SURFINP ERROR: Unexpected end of mechanism file\n " + desorb + "\n"},
      {{"SURF", bad, "END"}, " SURFINP ERROR: Missing or wrong parameter\n " + bad + "\n"},
      {{"SURF", unknown, "END"}, " SURFINP ERROR: Species XX(S) unknown\n " + unknown + "\n"},
  };
  for (const auto& cs : cases) {
    COND_reset(QXS_ERR_MECHANISM());
    COND_arm(QXS_ERR_MECHANISM());
    LineFeed feed(cs.lines);
    EXPECT_EQ(captured([&] { QXRS_ReadSurfinp(feed.source()); }), cs.output);
    EXPECT_TRUE(QXS_ERR_MECHANISM().raised());
  }
  // The cases share one fixture, and only the desorb card of the missing-END case is stored. Lines
  // in other cases that carry errors add nothing.
  EXPECT_EQ(QXRSA_Count(), 1);  // the complete line before the missing END
}

TEST_F(SurfaceMechanismTest, TableChecksAndDependencies) {
  const int h2 = QXS_find("H2"), o2 = QXS_find("O2"), pt = QXS_find("PT(S)"), h = QXS_find("H(S)"),
            o = QXS_find("O(S)");
  QXRS_BeginSection(2, "SURFACE");
  struct Case {
    int species;
    double mu;
    bool error;
  };
  // H2 + PT(S) + PT(S) > H(S) + H(S): PT(S) is a reactant twice, O(S) never.
  const Case cases[] = {{pt, -1.0, false}, {pt, -2.0, true}, {o, 0.5, false}, {o, -1.0, true}};
  for (const Case& cs : cases) {
    COND_reset(QXS_ERR_MECHANISM());
    COND_arm(QXS_ERR_MECHANISM());
    captured([&] {
      // Slots hold three reactants, then three products; 0 marks an empty slot.
      QXRSA_Add({pt, pt, h2, h, h, 0}, 1.0, 0.0, 0.0, 0, ' ');
      QXRSA_AddDependency(cs.species, cs.mu, 0.0);
    });
    EXPECT_EQ(QXS_ERR_MECHANISM().raised(), cs.error) << cs.species << " " << cs.mu;
  }
  COND_reset(QXS_ERR_MECHANISM());
  COND_arm(QXS_ERR_MECHANISM());
  const std::string out = captured([&] {
    // Both calls are rejected: the first has no gas-phase reactant, and the second has two, O2 and
    // H2. Neither is stored, so the count stays 0.
    QXRSS_Add({o, h, 0, QXS_find("OH(S)"), pt, 0}, 1.0, 0.0, 0.0, 0, ' ');
    QXRSS_Add({pt, o2, h2, QXS_find("H2O(S)"), QXS_find("O"), 0}, 1.0, 0.0, 0.0, 0, ' ');
  });
  EXPECT_EQ(out,
            " ERROR: No adsorbed species found in stick reaction\n"
            " ERROR: More than one gas-phase species in stick reaction\n");
  EXPECT_EQ(QXRSS_Count(), 0);

  // Two identical sticking lines, the gas species written second: the
  // second is a duplicate; the same line in another mechanism is not.
  COND_reset(QXS_ERR_MECHANISM());
  // The gas species sits in slot 2 here, so the duplicate check is made after it has been moved to
  // slot 1.
  const QXR_Slots stick = {pt, h2, pt, h, h, 0};
  EXPECT_EQ(captured([&] { QXRSS_Add(stick, 0.1, 0.0, 0.0, 0, ' '); }), "");
  // The duplicate is warned about and still stored, which is why the count reaches 3 (two in
  // mechanism 2, one in mechanism 3).
  EXPECT_EQ(captured([&] { QXRSS_Add(stick, 0.1, 0.0, 0.0, 0, ' '); }), " WARNING: multiply defined reaction\n");
  QXRS_BeginSection(3, "SURFACE");
  EXPECT_EQ(captured([&] { QXRSS_Add(stick, 0.1, 0.0, 0.0, 0, ' '); }), "");
  EXPECT_EQ(QXRSS_Count(), 3);
}

TEST_F(SurfaceMechanismTest, CoverageFactorsAndClampOfTheRateConstant) {
  const int h2 = QXS_find("H2"), pt = QXS_find("PT(S)"), h = QXS_find("H(S)"), o = QXS_find("O(S)");
  QXRS_BeginSection(2, "SURFACE");
  captured([&] {
    // mu on a bare species zeroes the rate even if a later factor is large.
    QXRSA_Add({h, h, 0, h2, pt, pt}, 2.0, 0.0, 0.0, 0, ' ');
    // Dependencies multiply in coverage^mu. With O(S) at 0, the factor 0^1 = 0 zeroes the rate
    // whatever H(S) gives.
    QXRSA_AddDependency(o, 1.0, 0.0);
    QXRSA_AddDependency(h, 3.0, 0.0);
    // beta != 0 and an exponent far below -170: k is held at exp(-690),
    // never 0.
    QXRSA_Add({o, o, 0, 0, 0, 0}, 5.0, 0.5, 1e9, 0, ' ');
  });
  std::vector<double> c(static_cast<size_t>(QXS_count()), 0.0);
  c[static_cast<size_t>(h - 1)] = 0.5 * kPlatinumGamma;
  EXPECT_EQ(QXRSA_RateConstant(1, c, 600.0), 0.0);
  c[static_cast<size_t>(o - 1)] = 0.2 * kPlatinumGamma;
  // Worked example: coverage = c / kPlatinumGamma, so 2 * 0.2^1 * 0.5^3 = 2 * 0.2 * 0.125.
  EXPECT_NEAR(QXRSA_RateConstant(1, c, 600.0), 2.0 * 0.2 * 0.125, 1e-15);
  EXPECT_EQ(QXRSA_RateConstant(2, c, 600.0), std::exp(-QXR_LN_RATE_MAX));

  // Two identical surface reactants: the rate goes with the square of their
  // concentration and two of them are consumed per event.
  QXRS_SetMechanism(2);
  c.assign(c.size(), 0.0);
  c[static_cast<size_t>(h - 1)] = 1e-6;
  // O(S) at zero stops reactions 1 and 2 of this mechanism, so only the reaction added next
  // contributes.
  c[static_cast<size_t>(o - 1)] = 0.0;
  std::vector<double> w(c.size());
  QXRSA_Add({h, h, 0, h2, pt, pt}, 3.0, 0.0, 0.0, 0, ' ');
  // Mechanism 2 is selected again after the add, before rates are computed.
  QXRS_SetMechanism(1);
  QXRS_SetMechanism(2);
  QXRS_ProductionRates(c, 600.0, w);
  // 3 * (1e-6)^2 = 3e-12 events, with two H(S) consumed and one H2 made per event.
  EXPECT_DOUBLE_EQ(w[static_cast<size_t>(h - 1)], -2.0 * 3.0 * 1e-12);
  EXPECT_DOUBLE_EQ(w[static_cast<size_t>(h2 - 1)], 3.0 * 1e-12);
}
