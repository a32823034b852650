// A mechanism whose species have long names and names with operator
// characters (tests/data/long-names.inp: the H2/O2 set of h2o2.inp under
// such names) imported and run through oska: species.map, the renamings on
// standard output, both names in oska.inp, the original names in oska.csv
// and oska.summary, the native names in oska.plt, the same results as the
// mechanism under its plain names, and malformed maps.
#include "import_fixture.h"

namespace {

// The skeleton's <OSKA> replaced by an adiabatic H2/O2/Ar ignition; `gas`
// is the content of <GASPHASE>, or a whole section of the initial gas.
void set_run(const std::filesystem::path& folder, const std::string& gas, const std::string& extra = "") {
  const std::string skeleton = file_text(folder / "oska.inp");
  std::ofstream(folder / "oska.inp") << skeleton.substr(0, skeleton.find("\n<OSKA>")) << "\n<OSKA>\n"
                                     << "  p 101325.0 [Pa]\n"
                                     << "  <T-PROFILE> 0.0 [s] 1100.0 [K] 1.0e-3 [s] 1100.0 [K] </T-PROFILE>\n"
                                     << "  V_gas 0.001 [m3]\n"
                                     << (gas.starts_with("<") ? "  " + gas + "\n" : "  <GASPHASE> " + gas + " </GASPHASE>\n")
                                     << "  csv yes\n  rtol 1.0E-6\n  atol 1.0E-20 [mol]\n" << extra << "</OSKA>\n";
}

// The lines of a file without the one that holds `skip`.
std::string without(const std::string& text, const std::string& skip) {
  std::string out;
  for (const std::string& line : text_lines(text))
    if (line.find(skip) == std::string::npos) out += line + "\n";
  return out;
}

std::string renamed(std::string text, const std::vector<std::pair<std::string, std::string>>& names) {
  for (const auto& [from, to] : names)
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST_F(ImportTest, LongAndSpecialNamesRunUnderTheirOwnNames) {
  const auto named = dir_ / "named", plain = dir_ / "plain";
  const ProgramRun r = run(OSKA_IMPORT_BINARY, "long-names.inp -o '" + named.string() + "'", kData);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("renamed: 8 species to native names (original -> native, also in species.map):\n"
                       "  HYDROGEN2 -> HYDROG_2, HYDROGEN-ATOM -> HYDROG_1, OXYGEN-MOLECULE -> OXYGEN-M, (Parens) -> "
                       "Parens,\n"
                       "  eq=uals -> equals, plus+ -> plus, co:lons: -> colons, [xy2]*{.} -> xy2*\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(file_text(named / "species.map"),
            "# species.map written by oska-import from long-names.inp: original name, native name (in thermdata, "
            "moldata, the mechanism and oska.plt)\n"
            "HYDROGEN2 HYDROG_2\nHYDROGEN-ATOM HYDROG_1\nOXYGEN-MOLECULE OXYGEN-M\n(Parens) Parens\neq=uals equals\n"
            "plus+ plus\nco:lons: colons\n[xy2]*{.} xy2*\n");
  // Every reaction stands in the fixed-column file under the native names.
  EXPECT_NE(file_text(named / "mechanism.mech").find("28 reactions in this file, 0 as tagged"), std::string::npos);
  ASSERT_EQ(import("h2o2.inp -o '" + plain.string() + "'").status, 0);
  EXPECT_FALSE(std::filesystem::exists(plain / "species.map"));

  // Original names (quoted where the input reader would split them) and a
  // native one.
  set_run(named, "HYDROGEN2 0.29586 OXYGEN-M 0.14793 \"[xy2]*{.}\" *");
  set_run(plain, "H2 0.29586 O2 0.14793 AR *");
  for (const auto& folder : {named, plain}) {
    const ProgramRun o = run(OSKA_BINARY, "", folder.string());
    ASSERT_EQ(o.status, 0) << folder << o.out << o.err;
  }
  const std::vector<std::pair<std::string, std::string>> names = {
      {"H2O2", "co:lons:"}, {"H2O", "eq=uals"}, {"HO2", "plus+"},          {"OH", "(Parens)"},
      {"O2", "OXYGEN-MOLECULE"}, {"AR", "[xy2]*{.}"}, {"H2", "HYDROGEN2"}, {"_H ", "_HYDROGEN-ATOM "},
      {"_H\n", "_HYDROGEN-ATOM\n"}};
  // The same chemistry under other names: the same numbers.
  const std::string summary = without(file_text(named / "oska.summary"), "wall_time_s");
  EXPECT_NE(summary.find("x_eq=uals = 0.2"), std::string::npos) << summary;
  EXPECT_EQ(summary, renamed(without(file_text(plain / "oska.summary"), "wall_time_s"), names));
  const std::string csv = file_text(named / "oska.csv");
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "time [s],Textern [K],T [K],x_HYDROGEN2 [-],x_HYDROGEN-ATOM [-],x_O [-],x_OXYGEN-MOLECULE [-],"
            "x_(Parens) [-],x_eq=uals [-],x_plus+ [-],x_co:lons: [-],x_[xy2]*{.} [-],mass [kg],volume [m3],"
            "V_gas [m3],Film_thick [m],heat_flow [W]");
  const std::string plain_csv = file_text(plain / "oska.csv");
  EXPECT_EQ(csv.substr(csv.find('\n')), plain_csv.substr(plain_csv.find('\n')));
  // oska.plt keeps its layout with the native names.
  EXPECT_NE(file_text(named / "oska.plt").find("HYDROG_2\t"), std::string::npos);

  // Rates of production name the species by their original names too,
  // and take either name.
  set_run(named, "HYDROGEN2 0.29586 OXYGEN-M 0.14793 \"[xy2]*{.}\" *",
          "  rop_times 1.0e-4 [s]\n  rop_species \"eq=uals\" HYDROG_1\n");
  const ProgramRun rop = run(OSKA_BINARY, "", named.string());
  ASSERT_EQ(rop.status, 0) << rop.out << rop.err;
  const std::string rows = file_text(named / "oska.rop.csv");
  EXPECT_NE(rows.find(",eq=uals,"), std::string::npos) << rows;
  EXPECT_EQ(rows.find(",equals,"), std::string::npos) << rows;
  const std::string rop_summary = file_text(named / "oska.summary");
  EXPECT_NE(rop_summary.find("rop_eq=uals_produced_by = "), std::string::npos) << rop_summary;
  EXPECT_NE(rop_summary.find("rop_HYDROGEN-ATOM_consumed_by = "), std::string::npos) << rop_summary;

  // Fuel and oxidiser by either name; the mixture is reported with the
  // original names.
  set_run(named, "<FUEL-OXIDISER> phi 1.0 <FUEL> HYDROGEN2 1.0 </FUEL> "
                 "<OXIDISER> OXYGEN-M 0.21 \"[xy2]*{.}\" 0.79 </OXIDISER> </FUEL-OXIDISER>");
  const ProgramRun mixed = run(OSKA_BINARY, "", named.string());
  ASSERT_EQ(mixed.status, 0) << mixed.out << mixed.err;
  EXPECT_NE(mixed.err.find(" <FUEL-OXIDISER> at phi 1 gives the mole fractions: HYDROGEN2 0.295775 "
                           "OXYGEN-MOLECULE 0.147887 [xy2]*{.} 0.556338\n"),
            std::string::npos)
      << mixed.err;
}

TEST_F(ImportTest, MalformedSpeciesMapStopsTheRunWithFileAndLine) {
  const auto folder = dir_ / "named";
  ASSERT_EQ(run(OSKA_IMPORT_BINARY, "long-names.inp -o '" + folder.string() + "'", kData).status, 0);
  set_run(folder, "HYDROGEN2 0.3 OXYGEN-MOLECULE 0.2 xy2* *");
  const std::string map = file_text(folder / "species.map");
  const std::pair<const char*, const char*> cases[] = {
      {"lonely\n", "ERROR: species.map line 10: a line needs two names, ORIGINAL NATIVE, not 1 (lonely)"},
      {"a b c\n", "ERROR: species.map line 10: a line needs two names, ORIGINAL NATIVE, not 3 (a ...)"},
      {"ghost NOSUCH\n", "ERROR: species.map line 10: native name NOSUCH (of ghost) is no species of the run"},
      {"plus+ O\n", "ERROR: species.map line 10: original name plus+ given twice (first on line 7)"},
      {"OXYGEN O2-NEW\n# a comment\nOXYGEN2 OXYGEN-M\n",
       "ERROR: species.map line 12: native name OXYGEN-M given twice (first on line 4)"},
  };
  for (const auto& [extra, message] : cases) {
    SCOPED_TRACE(extra);
    std::ofstream(folder / "species.map") << map << extra;
    const ProgramRun o = run(OSKA_BINARY, "", folder.string());
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find(message), std::string::npos) << o.out << o.err;
  }
  // With renamed species a long name must be one of the map's, not the
  // first 8 characters of another species' name.
  std::ofstream(folder / "species.map") << map;
  set_run(folder, "HYDROGEN2 0.3 OXYGEN-MOLECULES 0.2 xy2* *");
  const ProgramRun typo = run(OSKA_BINARY, "", folder.string());
  EXPECT_EQ(typo.status, 1);
  EXPECT_NE(typo.out.find("OXYGEN-MOLECULES"), std::string::npos) << typo.out;
  // A later import without renamings takes the map away.
  ASSERT_EQ(import("h2o2.inp -o '" + folder.string() + "'").status, 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "species.map"));
}
