// The CHEMKIN readers on small inputs: numbers, equations and auxiliary
// lines, each case with the result or the message of its error.
#include "import_fixture.h"
#include "oska_import/ck_text.h"

namespace {

// Reads `reactions` after a header that declares H, O2, HO2, CH2(S), SP)X
// and 1-X and returns the mechanism, or the error as "line N: message".
std::string read(const std::string& reactions, ck::Mechanism* out = nullptr) {
  const std::string text = "ELEMENTS H O C END\nSPECIES H O2 HO2 CH2(S) SP)X 1-X END\nREACTIONS\n" + reactions + "\nEND\n";
  try {
    ck::Mechanism m = ck::read_mechanism_lines(text_lines(text), "t.inp", ck::MechanismKind::gas);
    if (out) *out = m;
    return "";
  } catch (const ck::InputError& e) {
    return "line " + std::to_string(e.at.line) + ": " + e.what();
  }
}

}  // namespace

TEST(CkNumbers, ChemkinNumberForms) {
  const std::pair<const char*, double> good[] = {{"1", 1.0}, {"-2.5", -2.5}, {".562", 0.562}, {"13.90E+15", 1.39e16},
                                                 {"1.0D-3", 1e-3}, {"1e5", 1e5}, {"+3.", 3.0}};
  for (const auto& [text, value] : good) EXPECT_EQ(ck::parse_number(text), value) << text;
  for (const char* bad : {"1.00000+100", "E5", ".", "1.0E", "1e999", "1.2.3", "12a", ""})
    EXPECT_FALSE(ck::parse_number(bad).has_value()) << bad;
}

TEST(CkEquations, SidesTermsAndPartners) {
  ck::Mechanism m;
  ASSERT_EQ(read("2H + O2 => HO2 + H 1 0 0\n"
                 "H+O2(+ M )=HO2(+m) 1 0 0\n LOW/1 0 0/\n"
                 "H+CH2(S)(+SP)X)<=>1-X+H(+SP)X) 1 0 0\n LOW/1 0 0/\n"
                 "H+O2+m=HO2+M 1 0 0\n O2/0.4/ H/2/",
                 &m),
            "");
  ASSERT_EQ(m.reactions.size(), 4u);
  const auto& a = m.reactions[0];
  EXPECT_FALSE(a.reversible);
  ASSERT_EQ(a.reactants.size(), 2u);
  EXPECT_EQ(a.reactants[0].species, "H");
  EXPECT_EQ(a.reactants[0].coefficient, 2.0);
  EXPECT_TRUE(m.reactions[1].falloff);
  EXPECT_EQ(m.reactions[1].partner, "M");
  EXPECT_EQ(m.reactions[2].partner, "SP)X");
  EXPECT_EQ(m.reactions[2].reactants[1].species, "CH2(S)");
  EXPECT_EQ(m.reactions[2].products[0].species, "1-X");
  EXPECT_TRUE(m.reactions[3].third_body);
  EXPECT_EQ(m.reactions[3].efficiencies.size(), 2u);
}

TEST(CkEquations, ErrorsNameTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"H+O2 => 1 0 0", "line 4: reaction without products: \"H+O2=>\""},
      {"H+O2+M=HO2 1 0 0", "line 4: M on one side of the equation only"},
      {"H+O2(+M)=HO2(+H) 1 0 0", "line 4: fall-off partner differs between the sides: \"H+O2(+M)=HO2(+H)\""},
      {"H+O2=HO2 1 0", "line 4: a reaction line needs an equation and three numbers (A, b, E)"},
      {"H+O2=HO2 1 0 x", "line 4: malformed number \"x\" (E)"},
      {"H+O2=HO2 1 0 0\n LOW/1 0 0/", "line 5: LOW on a reaction without (+M) or (+species)"},
      {"H+O2=HO2 1 0 0\n O2/2/", "line 5: third-body efficiency of O2 on a reaction without M"},
      {"H+O2(+M)=HO2(+M) 1 0 0\n TROE/0.5 1 2/", "line 4: fall-off reaction without LOW or HIGH"},
      {"H+O2(+M)=HO2(+M) 1 0 0\n LOW/1 0/", "line 5: LOW needs 3 numbers, not 2"},
      {"H+O2=HO2 1 0 0\n BOGUS", "line 5: neither a reaction nor a known auxiliary keyword: BOGUS"},
      {"H+O2=HO2 1 0 0\n BOGUS/1/", "line 5: unknown species BOGUS in a third-body efficiency"},
      {"H+O2=HO2 1 0 0\n DUPLICATE SPAM", "line 5: unknown auxiliary keyword SPAM"},
      {"H+O2=HO2 1 0 0\n LOW/1 0 0", "line 5: \"/\" without its closing \"/\" after LOW"},
      {" DUP\nH+O2=HO2 1 0 0", "line 4: auxiliary data before the first reaction: DUP"},
      {"H+O2=HO2 1 0 0\n FORD/XY 1/", "line 5: unknown species XY"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(read(input), message) << input;
}

TEST(CkEquations, NamesThatHoldOperators) {
  // Declared names are recognised before operators: "=", "<", ">", "+",
  // brackets and a leading digit or sign inside a name.
  const std::string text =
      "ELEMENTS H O END\n"
      "SPECIES H (Parens) plus+ eq=uals co:lons: [xy2]*{.} 1-X +Y a<b>c X< END\n"
      "REACTIONS\n"
      "(Parens)+plus+<=>eq=uals+co:lons: 1 0 0\n"
      "2(Parens)(+M)<=>co:lons:(+M) 1 0 0\n LOW/1 0 0/\n plus+/2/ [xy2]*{.}/0.5/\n"
      "H+1-X=>+Y+2plus+ 1 0 0\n"
      "a<b>c+eq=uals=[xy2]*{.}+H 1 0 0\n"
      "H+X<=plus+ 1 0 0\n"
      "END\n";
  const ck::Mechanism m = ck::read_mechanism_lines(text_lines(text), "t.inp", ck::MechanismKind::gas);
  ASSERT_EQ(m.reactions.size(), 5u);
  const auto terms = [](const std::vector<ck::Term>& side) {
    std::string s;
    for (const ck::Term& t : side) s += (s.empty() ? "" : " | ") + std::to_string(int(t.coefficient)) + " " + t.species;
    return s;
  };
  EXPECT_EQ(terms(m.reactions[0].reactants), "1 (Parens) | 1 plus+");
  EXPECT_EQ(terms(m.reactions[0].products), "1 eq=uals | 1 co:lons:");
  EXPECT_TRUE(m.reactions[0].reversible);
  EXPECT_EQ(terms(m.reactions[1].reactants), "2 (Parens)");
  EXPECT_EQ(m.reactions[1].partner, "M");
  EXPECT_EQ(m.reactions[1].efficiencies.size(), 2u);
  EXPECT_EQ(terms(m.reactions[2].reactants), "1 H | 1 1-X");
  EXPECT_EQ(terms(m.reactions[2].products), "1 +Y | 2 plus+");
  EXPECT_FALSE(m.reactions[2].reversible);
  EXPECT_EQ(terms(m.reactions[3].reactants), "1 a<b>c | 1 eq=uals");
  EXPECT_EQ(terms(m.reactions[3].products), "1 [xy2]*{.} | 1 H");
  EXPECT_EQ(terms(m.reactions[4].reactants), "1 H | 1 X<");
  EXPECT_TRUE(m.reactions[4].reversible);
  // Outside the names an arrow is still checked.
  const std::string bad = "ELEMENTS H END\nSPECIES H eq=uals END\nREACTIONS\nH<eq=uals=H 1 0 0\nEND\n";
  try {
    ck::read_mechanism_lines(text_lines(bad), "t.inp", ck::MechanismKind::gas);
    ADD_FAILURE() << "accepted";
  } catch (const ck::InputError& e) {
    EXPECT_EQ(std::string(e.what()), "malformed reaction arrow in \"H<eq=uals=H\"");
  }
}
