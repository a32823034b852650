// Every CHEMKIN test file through the program: the well-formed ones import
// with their counts (or have their unsupported constructs refused with the
// line), the malformed ones are refused with the line and the reason, and
// nothing is written then.
#include "import_fixture.h"

namespace {

struct FileCase {
  std::string args;      // relative to the CHEMKIN test folder
  int status;
  std::vector<std::string> lines;  // expected among the output lines, in order
};

const std::vector<FileCase> kFiles = {
    {"gri30.inp -t gri30_thermo.dat -r gri30_tran.dat", 0,
     {"summary: species read 53, written 53; reactions read 325, written 325, converted specially 0, refused 0"}},
    {"h2o2.inp", 0,
     {"summary: species read 9, written 9; reactions read 28, written 28, converted specially 0, refused 0"}},
    {"sri-falloff.inp -t dummy-thermo.dat", 0,
     {"summary: species read 8, written 8; reactions read 2, written 2, converted specially 0, refused 0"}},
    {"explicit-third-bodies.inp -t dummy-thermo.dat", 0,
     {"converted: explicit-third-bodies.inp line 32: collision partner R2 written as third body M2 (efficiency 1 "
      "for R2, 0 for every other species)",
      "converted: explicit-third-bodies.inp line 37: collision partner SP)X written as third body M3 (efficiency 1 "
      "for SP)X, 0 for every other species)",
      "summary: species read 6, written 6; reactions read 5, written 5, converted specially 2, refused 0"}},
    {"surface1-gas.inp", 0,
     {"summary: species read 8, written 8; reactions read 11, written 11, converted specially 0, refused 0"}},
    {"with-transport.inp", 0,
     {"summary: species read 3, written 3; reactions read 2, written 2, converted specially 0, refused 0"}},
    {"h2o2_emptyReactions.inp", 0,
     {"summary: species read 9, written 9; reactions read 0, written 0, converted specially 0, refused 0"}},
    {"pdep-test.inp", 2,
     {"REFUSED: pdep-test.inp line 117: PLOG: a pressure table together with a third body has no native form",
      "REFUSED: pdep-test.inp line 151: CHEB: Chebyshev rate expressions have no native form",
      "REFUSED: pdep-test.inp line 159: CHEB: Chebyshev rate expressions have no native form",
      "REFUSED: pdep-test.inp line 171: CHEB: Chebyshev rate expressions have no native form",
      "nothing written: 4 item(s) refused (--partial writes the rest)",
      "summary: species read 21, written 21; reactions read 7, written 3, converted specially 0, refused 4"}},
    {"explicit-forward-order.inp -t dummy-thermo.dat", 2,
     {"REFUSED: explicit-forward-order.inp line 14: FORD: gas-phase reaction orders other than the stoichiometric "
      "coefficients have no native form",
      "REFUSED: explicit-forward-order.inp line 19: FORD: gas-phase reaction orders other than the stoichiometric "
      "coefficients have no native form",
      "REFUSED: explicit-forward-order.inp line 22: FORD: gas-phase reaction orders other than the stoichiometric "
      "coefficients have no native form",
      "summary: species read 5, written 5; reactions read 3, written 0, converted specially 0, refused 3"}},
    {"surface1-gas.inp -s surface1.inp", 2,
     {"converted: surface1.inp line 33: FORD written as coverage exponents with A times (site density/occupancy)^mu",
      "REFUSED: surface1.inp line 43: MWOFF: the native Motz-Wise switch holds one value for all sticking reactions "
      "(here on)",
      "REFUSED: surface1.inp line 58: reaction: the native surface tables hold at most three reactants and three "
      "products, whole coefficients",
      "summary: species read 14, written 14; reactions read 26, written 24, converted specially 1, refused 2"}},
    // Malformed files.
    {"surface1-gas.inp -s missing-site-density.inp", 1,
     {"oska-import: ERROR: missing-site-density.inp line 1: the SITE section gives no site density (SDEN)"}},
    // A flawed record of a species the mechanism does not use warns; of a
    // species in use it is an error.
    {"h2o2.inp -t bad-nasa7-Trange.dat", 0,
     {"oska-import: WARNING: bad-nasa7-Trange.dat line 8: thermo record of P2B: the upper temperature limit 1000.000 "
      "is not above the switch temperature 1000.000, so the upper range is empty (P2B is not used, so the record is "
      "not read)"}},
    {"sri-falloff.inp -t bad-nasa7-Trange.dat", 1,
     {"oska-import: ERROR: bad-nasa7-Trange.dat line 8: thermo record of P2B: the upper temperature limit 1000.000 "
      "is not above the switch temperature 1000.000, so the upper range is empty"}},
    {"sri-falloff.inp -t bad-nasa7-composition.dat", 1,
     {"oska-import: ERROR: bad-nasa7-composition.dat line 8: composition of R1A cannot be read: no element symbol "
      "in columns 25-26 before \"C\""}},
    {"h2o2.inp -t bad-nasa9-coeffs.dat", 1,
     {"oska-import: ERROR: bad-nasa9-coeffs.dat line 1: thermo format \"therm NASA9\" is not supported (only NASA "
      "7-coefficient records)"}},
    {"duplicate-thermo.inp", 1,
     {"oska-import: ERROR: duplicate-thermo.inp line 23: second thermo record of bar differs from the first "
      "(duplicate-thermo.inp line 13)"}},
    {"h2o2_missingThermo.inp", 1,
     {"oska-import: ERROR: h2o2_missingThermo.inp line 5: no thermo data for species H2 (in the mechanism or a "
      "thermo file)"}},
    {"bad-chebyshev-params.inp", 1,
     {"oska-import: ERROR: bad-chebyshev-params.inp line 14: Chebyshev reaction without TCHEB (temperature range)"}},
    {"bad-troe.inp", 1,
     {"oska-import: ERROR: bad-troe.inp line 12: malformed number \"1.00000+100\" (TROE value)"}},
    {"invalid-equation.inp -t dummy-thermo.dat", 1,
     {"oska-import: ERROR: invalid-equation.inp line 13: no reaction arrow (=, <=> or =>) in \"R1A<->R1B\""}},
    {"reaction-no-reactants.inp -t dummy-thermo.dat", 1,
     {"oska-import: ERROR: reaction-no-reactants.inp line 9: reaction without reactants: \"=2R1A\""}},
    {"undeclared-name.inp -t dummy-thermo.dat", 1,
     {"oska-import: ERROR: undeclared-name.inp line 9: unknown species XYZ"}},
    {"unrecognized-section.inp -t dummy-thermo.dat", 1,
     {"oska-import: ERROR: unrecognized-section.inp line 8: unknown section keyword SPAM"}},
    {"undeclared-duplicate-reactions.inp -t dummy-thermo.dat", 1,
     {"oska-import: ERROR: undeclared-duplicate-reactions.inp line 14: reaction P1+H=>R1A+R1B duplicates the "
      "reaction on line 12 (R1A+R1B<=>P1+H) but the two are not both marked DUPLICATE"}},
    // Repeated declarations are redundant, not wrong: each is named, the
    // mechanism imports.
    {"repeated-names.inp", 0,
     {"oska-import: WARNING: repeated-names.inp line 5: species bar declared again (first on line 5); the repeat "
      "is ignored",
      "oska-import: WARNING: repeated-names.inp line 8: species foo declared again (first on line 5); the repeat "
      "is ignored"}},
    {"h2o2.inp -r h2o2-bad-geometry-tran.dat", 1,
     {"oska-import: ERROR: h2o2-bad-geometry-tran.dat line 6: transport record of HO2 has the geometry flag 3; only "
      "0 (atom), 1 (linear) and 2 (nonlinear) exist"}},
    {"h2o2.inp -r h2o2-missing-tran.dat", 1,
     {"oska-import: ERROR: h2o2.inp line 5: species H2O2 has no transport record in h2o2-missing-tran.dat"}},
    {"h2o2.inp -r h2o2-repeated-tran.dat", 1,
     {"oska-import: ERROR: h2o2-repeated-tran.dat line 8: second transport record of H2O differs from the "
      "first (line 4)"}},
};

}  // namespace

TEST_F(ImportTest, EveryTestFileImportsOrIsRefusedWithItsLine) {
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.args);
    const auto out_dir = dir_ / "out";
    std::filesystem::remove_all(out_dir);
    const ProgramRun r = import(c.args + " -o '" + out_dir.string() + "'");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const auto lines = text_lines(r.out + r.err);
    auto from = lines.begin();
    for (const std::string& want : c.lines) {
      const auto it = std::find(from, lines.end(), want);
      EXPECT_NE(it, lines.end()) << "missing line: " << want << "\noutput:\n" << r.out << r.err;
      if (it != lines.end()) from = it + 1;
    }
    // Files are written only when everything was converted.
    EXPECT_EQ(std::filesystem::exists(out_dir / "oska.inp"), c.status == 0);
    if (c.status == 1) {
      EXPECT_NE(r.err.find("oska-import: nothing written"), std::string::npos);
    }
  }
}

TEST_F(ImportTest, PartialWritesTheRestAndKeepsTheStatus) {
  const ProgramRun r = import("pdep-test.inp --partial -o '" + dir_.string() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("summary: species read 21, written 21; reactions read 7, written 3, converted specially 0, "
                       "refused 4\n"),
            std::string::npos);
  const std::string inp = file_text(dir_ / "oska.inp");
  // The three PLOG reactions that have a native form are tagged elements.
  size_t n = 0;
  for (size_t at = inp.find("<PLOG-Reaction>"); at != std::string::npos; at = inp.find("<PLOG-Reaction>", at + 1)) ++n;
  EXPECT_EQ(n, 3u);
}

TEST_F(ImportTest, UsageErrorsAndHelp) {
  struct Case {
    std::string args;
    int status;
    std::string first_line;
  } cases[] = {{"", 1, "oska-import: no mechanism file given"},
               {"--bogus gri30.inp", 1, "oska-import: unknown option --bogus"},
               {"gri30.inp -t", 1, "oska-import: -t needs a file"},
               {"gri30.inp h2o2.inp", 1, "oska-import: more than one mechanism file: h2o2.inp"},
               {"missing.inp", 1, "oska-import: ERROR: missing.inp: cannot open the file"},
               {"--help", 0, "usage: oska-import [options] MECHANISM"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = import(c.args);
    EXPECT_EQ(r.status, c.status);
    const auto lines = text_lines(c.status == 0 ? r.out : r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.first_line);
  }
}
