// What published mechanisms hold and the readers accept: records of unused
// species, repeated records, shifted and Fortran-style thermo columns,
// sections without END, unit lists with slashes, reaction forms, transport
// values, photons; every error of an input reported at once with its line.
#include <cmath>
#include <cstdio>

#include "import_fixture.h"
#include "oska_import/ck_diagnostics.h"
#include "oska_import/ck_text.h"

namespace {

// A NASA-7 record of four 80-column lines with constant cp (c1 = cp/R)
// for both ranges; `elements` fills columns 25-44.
std::string record(const std::string& name, const std::string& elements, double cp = 3.5) {
  char text[400];
  std::snprintf(text, sizeof text,
                "%-18s%-6s%-20sG%10.3f%10.3f%8.2f      1\n"
                "%15.8E%15.8E%15.8E%15.8E%15.8E    2\n"
                "%15.8E%15.8E%15.8E%15.8E%15.8E    3\n"
                "%15.8E%15.8E%15.8E%15.8E                   4\n",
                name.c_str(), "TEST", elements.c_str(), 300.0, 5000.0, 1000.0, cp, 0.0, 0.0, 0.0, 0.0, -1000.0, 4.0,
                cp, 0.0, 0.0, 0.0, 0.0, -1000.0, 4.0);
  return text;
}

const std::string kElements = "ELEMENTS H O N END\n";
const std::string kSpecies = "SPECIES H2 O2 H O OH H2O HO2 N2 END\n";
std::string thermo_records() {
  return record("H2", "H   2") + record("O2", "O   2") + record("H", "H   1") + record("O", "O   1") +
         record("OH", "O   1H   1") + record("H2O", "H   2O   1") + record("HO2", "H   1O   2") +
         record("N2", "N   2");
}
std::string thermo() { return "THERMO\n" + thermo_records() + "END\n"; }

// Transport records of the eight species, one a line in the order of kSpecies.
const std::string kTransport =
    "H2 1 38.0 2.92 0.0 0.79 280.0\nO2 1 107.4 3.458 0.0 1.6 3.8\nH 0 145.0 2.05 0.0 0.0 0.0\n"
    "O 0 80.0 2.75 0.0 0.0 0.0\nOH 1 80.0 2.75 0.0 0.0 0.0\nH2O 2 572.4 2.605 1.844 0.0 4.0\n"
    "HO2 2 107.4 3.458 0.0 0.0 1.0\nN2 1 97.53 3.621 0.0 1.76 4.0\n";
// The same with the record of `name` replaced.
std::string transport_with(const std::string& name, const std::string& record) {
  std::string out;
  for (const std::string& line : text_lines(kTransport)) out += (line.rfind(name + " ", 0) == 0 ? record : line) + "\n";
  return out;
}

struct Outcome {
  std::vector<std::string> errors, warnings;  // "line N: message"
  ck::Mechanism mechanism;
  imp::Plan plan;
};

std::string text_of(const ck::Issue& i) { return "line " + std::to_string(i.at.line) + ": " + i.message; }

// Reads `text` as a mechanism with its own thermo (and the transport
// `transport`, as a file, when given) and converts it.
Outcome import_text(const std::string& text, bool permissive = false, const std::string& transport = "") {
  ck::Diagnostics d(permissive);
  Outcome o;
  imp::Sources in;
  o.mechanism = ck::read_mechanism_lines(text_lines(text), "t.inp", ck::MechanismKind::gas, {}, d);
  in.gas = o.mechanism;
  if (!transport.empty()) {
    std::vector<ck::Transport> records;
    ck::read_transport_records(text_lines(transport), 0, "t.tran", records);
    in.transport_file = records;
    in.transport_path = "t.tran";
  }
  o.plan = imp::convert(in, d);
  for (const ck::Issue& e : d.errors()) o.errors.push_back(text_of(e));
  for (const ck::Issue& w : d.warnings()) o.warnings.push_back(text_of(w));
  return o;
}

// "line N: message" and a newline, as joined() lists an issue.
std::string at_line(int line, const std::string& message) {
  return "line " + std::to_string(line) + ": " + message + "\n";
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + "\n";
  return s;
}

// The line number (1-based) of the first line of `text` holding `needle`.
int line_of(const std::string& text, const std::string& needle) {
  const auto lines = text_lines(text);
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(needle) != std::string::npos) return static_cast<int>(i + 1);
  return 0;
}

const ck::Thermo* thermo_of(const imp::Plan& plan, const std::string& name) {
  for (const ck::Thermo& t : plan.thermo)
    if (t.name == name) return &t;
  return nullptr;
}

}  // namespace

TEST(LenientRecords, FlawsOfUnusedSpeciesAreWarningsOfUsedOnesErrors) {
  // XX is not declared: its broken record (molar mass where the common
  // temperature belongs, a coefficient that is no number) only warns.
  std::string broken = record("XX", "C   1");
  broken.replace(65, 8, "12.01100");
  std::string bad_number = record("YY", "C   1");
  bad_number.replace(81, 15, "   1.2.3       ");
  const std::string text = kElements + kSpecies + "THERMO\n" + thermo_records() + broken + bad_number + "END\n";
  const Outcome o = import_text(text);
  EXPECT_TRUE(o.errors.empty()) << joined(o.errors);
  const int xx = line_of(text, "XX ");
  EXPECT_EQ(joined(o.warnings), at_line(xx, "thermo record of XX: the switch temperature 12.01100 is not above the "
                                           "lower limit 300.000 (XX is not used, so the record is not read)") +
                                   at_line(xx + 5, "malformed number \"1.2.3\" (coefficient 1 of YY) (YY is not used, so "
                                                   "the record is not read)"));
  // The same flaw in a record of a species in use is an error.
  std::string used = record("HO2", "H   1O   2");
  used.replace(65, 8, "12.01100");
  const std::string text2 = kElements + kSpecies + "THERMO\n" + thermo_records().substr(0, 6 * 324) + used +
                            record("N2", "N   2") + "END\n";
  const Outcome o2 = import_text(text2);
  ASSERT_EQ(o2.errors.size(), 1u) << joined(o2.errors);
  EXPECT_EQ(o2.errors[0], "line " + std::to_string(line_of(text2, "HO2    ")) +
                              ": thermo record of HO2: the switch temperature 12.01100 is not above the lower limit "
                              "300.000");
  // Transport: a broken record of an unused species warns.
  const std::string tran = kTransport + "XX 7 1 2 3 4 5\n";
  const Outcome o3 = import_text(kElements + kSpecies + thermo(), false, tran);
  EXPECT_TRUE(o3.errors.empty()) << joined(o3.errors);
  EXPECT_EQ(joined(o3.warnings),
            "line 9: transport record of XX has the geometry flag 7; only 0 (atom), 1 (linear) and 2 (nonlinear) exist "
            "(XX is not used, so the record is not read)\n");
  EXPECT_EQ(o3.plan.transport.size(), 8u);
}

TEST(LenientRecords, SecondDifferingRecordNeedsPermissiveIdenticalRepeatsPass) {
  const std::string other_h2 = record("H2", "H   2", 3.6);
  const std::string text = kElements + kSpecies + "THERMO\n" + thermo_records() + record("H2", "H   2") + other_h2 +
                           record("XX", "C   1") + record("XX", "C   1", 9.0) + "END\n";
  const int first = line_of(text, "H2   "), second = 3 + 8 * 4 + 4 + 1;  // after the repeat of H2
  const Outcome strict = import_text(text);
  EXPECT_EQ(joined(strict.errors), "line " + std::to_string(second) +
                                       ": second thermo record of H2 differs from the first (t.inp line " +
                                       std::to_string(first) + ")\n");
  const Outcome lenient = import_text(text, true);
  EXPECT_TRUE(lenient.errors.empty()) << joined(lenient.errors);
  EXPECT_EQ(joined(lenient.warnings), "line " + std::to_string(second) +
                                          ": second thermo record of H2 differs from the first (t.inp line " +
                                          std::to_string(first) + "); the first is used\n");
  ASSERT_NE(thermo_of(lenient.plan, "H2"), nullptr);
  EXPECT_EQ(thermo_of(lenient.plan, "H2")->high[0], 3.5);
  // Transport the same way.
  const std::string tran = kTransport + "H2 1 38.0 2.92 0.0 0.79 280.0\nO2 1 107.4 3.5 0.0 1.6 3.8\n";
  const Outcome t1 = import_text(kElements + kSpecies + thermo(), false, tran);
  EXPECT_EQ(joined(t1.errors), "line 10: second transport record of O2 differs from the first (line 2)\n");
  const Outcome t2 = import_text(kElements + kSpecies + thermo(), true, tran);
  EXPECT_TRUE(t2.errors.empty());
  EXPECT_EQ(joined(t2.warnings), "line 10: second transport record of O2 differs from the first (line 2); the first is used\n");
}

TEST(LenientThermo, FixedColumnForms) {
  struct Case {
    const char* what;
    std::string (*edit)(std::string);
    std::string error, warning;  // with LINE for the record's first line
    double c1;                   // expected first coefficient (0: not checked)
  };
  const Case cases[] = {
      {"blank exponent sign", [](std::string r) { return r.replace(81, 15, " 0.3337279e 01"); }, "", "", 3.337279},
      {"E 01", [](std::string r) { return r.replace(81, 15, " 0.35000000E 01"); }, "", "", 3.5},
      {"common temperature in columns 66-75",
       [](std::string r) { return r.replace(65, 15, "   1000.0     1"); }, "", "", 3.5},
      {"phase letter again in column 74", [](std::string r) { return r.replace(73, 1, "G"); }, "",
       "LINE: thermo record of OH: column 74 holds the phase letter G, not a fifth element; ignored", 3.5},
      {"record shifted one column to the left", [](std::string r) { return r.erase(20, 1); }, "",
       "LINE: thermo record of OH is shifted 1 column(s) to the left (record number in column 79); read by that column",
       3.5},
      {"record number in column 79, fields in place", [](std::string r) { return r.erase(74, 1); }, "", "", 3.5},
      {"phase letter in column 44",
       [](std::string r) { return r.replace(39, 6, "    G "); }, "",
       "LINE: thermo record of OH: the phase letter is in column 44 instead of 45", 3.5},
      {"lines out of order",
       [](std::string r) {
         const std::string l2 = r.substr(81, 81), l3 = r.substr(162, 81);
         return r.replace(81, 162, l3 + l2);
       },
       "LINE+1: thermo record of OH: line 2 of the record has the record number 3 in column 80 (a line is missing or "
       "out of order)",
       "", 0},
      {"line 3 repeated",
       [](std::string r) { return r.replace(243, 81, r.substr(162, 81)); },
       "LINE+3: thermo record of OH: line 4 of the record has the record number 3 in column 80 (a line is missing or "
       "out of order)",
       "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string oh = c.edit(record("OH", "O   1H   1"));
    const std::string text = kElements + kSpecies + "THERMO\n" + record("H2", "H   2") + record("O2", "O   2") +
                             record("H", "H   1") + record("O", "O   1") + oh + record("H2O", "H   2O   1") +
                             record("HO2", "H   1O   2") + record("N2", "N   2") + "END\n";
    const int line = line_of(text, "OH  ");
    const auto expand = [&](std::string s) {
      for (int k = 3; k >= 0; --k) {
        const std::string key = k == 0 ? "LINE" : "LINE+" + std::to_string(k);
        if (const size_t at = s.find(key); at != std::string::npos)
          return s.replace(at, key.size(), "line " + std::to_string(line + k));
      }
      return s;
    };
    const Outcome o = import_text(text);
    EXPECT_EQ(joined(o.errors), c.error.empty() ? "" : expand(c.error) + "\n");
    EXPECT_EQ(joined(o.warnings), c.warning.empty() ? "" : expand(c.warning) + "\n");
    if (c.c1 != 0) {
      ASSERT_NE(thermo_of(o.plan, "OH"), nullptr);
      EXPECT_DOUBLE_EQ(thermo_of(o.plan, "OH")->high[0], c.c1);
      EXPECT_EQ(thermo_of(o.plan, "OH")->t_mid, 1000.0);
      EXPECT_EQ(thermo_of(o.plan, "OH")->composition, (std::vector<std::pair<std::string, int>>{{"O", 1}, {"H", 1}}));
    }
  }
}

TEST(LenientSections, SectionsEndAtTheNextKeyword) {
  const std::string reactions = "REACTIONS\nH2+O2=OH+OH 1e13 0 40000\n";
  const std::string tran = "TRANSPORT\n" + kTransport;
  const std::string cases[] = {
      // No END anywhere.
      "ELEMENTS H O N\nSPECIES H2 O2 H O OH H2O HO2 N2\nTHERMO\n" + thermo_records() + reactions + tran,
      // ENDOFDATA and END mixed; the transport section first.
      "ELEMENTS H O N ENDOFDATA\n" + tran + "END\n" + kSpecies + "THERMO\n" + thermo_records() + "ENDOFDATA\n" +
          reactions + "END\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    const Outcome o = import_text(text);
    EXPECT_TRUE(o.errors.empty()) << joined(o.errors);
    EXPECT_EQ(o.mechanism.elements.size(), 3u);
    EXPECT_EQ(o.mechanism.species.size(), 8u);
    EXPECT_EQ(o.mechanism.thermo.size(), 8u);
    EXPECT_EQ(o.mechanism.transport.size(), 8u);
    EXPECT_EQ(o.plan.reactions.size(), 1u);
  }
}

TEST(LenientUnits, SlashesInUnitListsAndElementWeights) {
  const auto energy = [](const std::string& reactions_line, const std::string& aux = "") {
    const Outcome o = import_text("ELEMENTS H O N / 14.0067 /AR END\n" + kSpecies + thermo() + reactions_line +
                                  "\nH2+O2=OH+OH 1e13 0 1\n" + aux + "END\n");
    EXPECT_TRUE(o.errors.empty()) << joined(o.errors);
    EXPECT_EQ(o.mechanism.elements.size(), 4u);
    EXPECT_EQ(o.mechanism.elements[2].weight, 14.0067);
    EXPECT_EQ(o.mechanism.elements[3].symbol, "AR");
    return o.plan.reactions.empty() ? -1.0 : o.plan.reactions[0].E;
  };
  EXPECT_DOUBLE_EQ(energy("REACTIONS UNITS / KCAL/MOL /"), 4184.0);
  EXPECT_DOUBLE_EQ(energy("REACTIONS UNITS/KJOULES/MOLE/"), 1000.0);
  EXPECT_DOUBLE_EQ(energy("REACTIONS CAL/MOLE"), 4.184);
  EXPECT_DOUBLE_EQ(energy("REACTIONS", " UNITS/KELVINS/\n"), 8.314459861448581);
}

TEST(LenientReactions, PublishedReactionForms) {
  const std::string head = kElements + "SPECIES H2 O2 H O OH H2O HO2 N2 L1 END\nTHERMO\n" + thermo_records() +
                           record("L1", "H   7") + "END\nREACTIONS\n";
  struct Case {
    const char* what;
    std::string reactions;
    std::string error, warning;
  };
  const Case cases[] = {
      {"coefficient with an exponent", "1.0E0H2+O2=2.0E0OH 1e13 0 0\n", "", ""},
      {"(+M) between the terms", "H(+M)+O2=HO2(+M) 1e13 0 0\n LOW/1e17 0 0/\n", "", ""},
      {"TROE with commas", "H+O2(+M)=HO2(+M) 1e13 0 0\n LOW/1e17 0 0/\n TROE/0.5, 100, 1000, 5000/\n", "", ""},
      // L1 holds 7 H: 0.2857143 L1 is 2 H to 5e-8 (7 digits) and passes;
      // 0.286 L1 is off by 1e-3 relative and is refused.
      {"lumped species to 7 digits", "0.2857143L1=H2 1e13 0 0\n", "", ""},
      {"real imbalance", "0.286L1=H2 1e13 0 0\n",
       "line 42: unbalanced reaction 0.286L1=H2: element H changes by -0.002", ""},
      {"efficiency without its closing slash", "H+O2+M=HO2+M 1e13 0 0\n H2/2.5/ H2O/12\n", "",
       "line 43: the efficiency of H2O lacks its closing \"/\" at the end of the line; read as H2O/12/"},
      {"unclosed keyword stays an error", "H+O2(+M)=HO2(+M) 1e13 0 0\n LOW/1e17 0 0\n",
       "line 43: \"/\" without its closing \"/\" after LOW", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = import_text(head + c.reactions + "END\n");
    EXPECT_EQ(joined(o.errors), c.error.empty() ? "" : c.error + "\n");
    EXPECT_EQ(joined(o.warnings), c.warning.empty() ? "" : c.warning + "\n");
    if (c.error.empty()) {
      ASSERT_EQ(o.plan.reactions.size(), 1u);
    }
  }
  Outcome o = import_text(head + "1.0E0H2+O2=2.0E0OH 1e13 0 0\nH(+M)+O2=HO2(+M) 1e13 0 0\n LOW/1e17 0 0/\n"
                                 " TROE/0.5, 100, 1000, 5000/\nH+O2+M=HO2+M 1e13 0 0\n H2/2.5/ H2O/12\nEND\n");
  ASSERT_EQ(o.mechanism.reactions.size(), 3u);
  const ck::Reaction& a = o.mechanism.reactions[0];
  ASSERT_EQ(a.reactants.size(), 2u);
  EXPECT_EQ(a.reactants[0].species, "H2");
  EXPECT_EQ(a.products[0].species, "OH");
  EXPECT_EQ(a.products[0].coefficient, 2.0);
  const ck::Reaction& b = o.mechanism.reactions[1];
  EXPECT_TRUE(b.falloff);
  EXPECT_EQ(b.reactants.size(), 2u);
  EXPECT_EQ(b.troe, (std::vector<double>{0.5, 100, 1000, 5000}));
  EXPECT_EQ(o.mechanism.reactions[2].efficiencies,
            (std::vector<std::pair<std::string, double>>{{"H2", 2.5}, {"H2O", 12.0}}));
}

TEST(LenientReactions, PhotonRefusedOrDroppedWithPermissive) {
  const std::string text = kElements + kSpecies + thermo() + "REACTIONS\nOH+HV=O+H 1e13 0 0\nH+OH<=>H2O+HV 1e13 0 0\nEND\n";
  const Outcome strict = import_text(text);
  EXPECT_EQ(joined(strict.errors),
            "line 38: HV in OH+HV=O+H is a photon, which the native formats do not hold\n"
            "line 39: HV in H+OH<=>H2O+HV is a photon, which the native formats do not hold\n");
  const Outcome lenient = import_text(text, true);
  EXPECT_TRUE(lenient.errors.empty()) << joined(lenient.errors);
  EXPECT_EQ(lenient.warnings.size(), 2u);
  EXPECT_EQ(lenient.warnings[0],
            "line 38: HV in OH+HV=O+H is a photon, which the native formats do not hold; dropped from the equation");
  ASSERT_EQ(lenient.plan.reactions.size(), 2u);
  EXPECT_EQ(lenient.plan.reactions[1].products.size(), 1u);
}

TEST(LenientTransport, SeventhNumberAndValuesBeyondTheColumns) {
  struct Case {
    std::string h2o;
    std::string error, warning;
    double diameter;
  } cases[] = {
      {"H2O 2 572.4 2.605 1.844 0.0 4.0 1.0",
       "line 6: transport record of H2O has 7 numbers; 6 are needed (geometry, well depth, diameter, dipole moment, "
       "polarizability, rotational relaxation number)",
       "", 0},
      {"H2O 2 572.4 2.60500000001 1.844 0.0 4.0", "",
       "line 6: collision diameter 2.60500000001 of H2O rounded to 2.605 to fit the 9 columns of moldata", 2.605},
      {"H2O 2 572.4 2.605 1.23456789012e-5 0.0 4.0",
       "line 6: dipole moment 1.23456789012e-05 of H2O does not fit the 9 columns of moldata (rounding would change "
       "it by more than 1e-6)",
       "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h2o);
    const Outcome o = import_text(kElements + kSpecies + thermo(), false, transport_with("H2O", c.h2o));
    EXPECT_EQ(joined(o.errors), c.error.empty() ? "" : c.error + "\n");
    EXPECT_EQ(joined(o.warnings), c.warning.empty() ? "" : c.warning + "\n");
    if (c.diameter != 0) {
      ASSERT_EQ(o.plan.transport.size(), 8u);
      EXPECT_EQ(o.plan.transport[5].name, "H2O");
      EXPECT_EQ(o.plan.transport[5].diameter, c.diameter);
      EXPECT_NO_THROW((void)imp::moldata_line(o.plan.transport[5], 18.0));
    }
  }
}

TEST_F(ImportTest, ByteOrderMarkIsSkipped) {
  const auto path = dir_ / "bom.inp";
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" << kElements << kSpecies << thermo()
                                        << "REACTIONS\nH2+O2=OH+OH 1e13 0 0\nEND\n";
  const ck::Mechanism m = ck::read_mechanism(path.string(), ck::MechanismKind::gas);
  EXPECT_EQ(m.elements.size(), 3u);
  EXPECT_EQ(m.reactions.size(), 1u);
}

TEST(LenientDuplicates, SameAndReverseReactionsFoundAmongMany) {
  // Many distinct reactions between the pairs, then the faults.
  std::string reactions;
  for (int k = 0; k < 200; ++k) reactions += "H2+O2=OH+OH " + std::to_string(1e10 + k) + " 0 0\n DUP\n";
  reactions += "OH+OH=H2+O2 1e13 0 0\n";   // reverse of a reversible one, not marked
  reactions += "H+O2+M=HO2+M 1e13 0 0\n";  // another type
  reactions += "HO2+M=>O2+H+M 1e13 0 0\n";  // reverse of the line before
  reactions += "H+HO2=H2+O2 1e13 0 0\nH+HO2=>H2+O2 1e13 0 0\n DUP\n";
  const std::string text = kElements + kSpecies + thermo() + "REACTIONS\n" + reactions + "END\n";
  const Outcome o = import_text(text);
  const int first = line_of(text, "OH+OH=H2+O2");
  const auto duplicate = [&](int line, const std::string& equation, int other, const std::string& other_equation) {
    return at_line(line, "reaction " + equation + " duplicates the reaction on line " + std::to_string(other) + " (" +
                             other_equation + ") but the two are not both marked DUPLICATE");
  };
  EXPECT_EQ(joined(o.errors), duplicate(first, "OH+OH=H2+O2", 38, "H2+O2=OH+OH") +
                                  duplicate(first + 2, "HO2+M=>O2+H+M", first + 1, "H+O2+M=HO2+M") +
                                  duplicate(first + 4, "H+HO2=>H2+O2", first + 3, "H+HO2=H2+O2"));
}

TEST_F(ImportTest, EveryErrorOfEveryFileInOneRun) {
  const std::string mech = kElements + kSpecies +
                           "REACTIONS\n"
                           "H2+O2=OH+OH 1e13 0 x\n"      // line 4: malformed number
                           "H+O2(+M)=HO2(+M) 1e13 0 0\n"  // line 5: a fall-off without LOW
                           "H+XY=OH 1e13 0 0\n"          // line 6: unknown species
                           "H+O2+M=HO2+M 1e13 0 0\n"     // line 7: read
                           " H2/2.5/ O/1\n"             // line 8: read with a warning
                           "END\n";
  const std::string therm = "THERMO\n" + thermo_records() + record("H2", "H   2", 3.7) + "END\n";
  const std::string tran = transport_with("OH", "OH 1 80.0 2.75 0.0 0.0 0.0 9");
  std::ofstream(dir_ / "m.inp") << mech;
  std::ofstream(dir_ / "t.dat") << therm;
  std::ofstream(dir_ / "r.dat") << tran;
  const ProgramRun r = run(OSKA_IMPORT_BINARY, "m.inp -t t.dat -r r.dat -o out", dir_.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "oska-import: WARNING: m.inp line 8: the efficiency of O lacks its closing \"/\" at the end of the line; "
            "read as O/1/\n"
            "oska-import: ERROR: m.inp line 4: malformed number \"x\" (E)\n"
            "oska-import: ERROR: m.inp line 5: fall-off reaction without LOW or HIGH\n"
            "oska-import: ERROR: m.inp line 6: unknown species XY\n"
            "oska-import: ERROR: t.dat line 34: second thermo record of H2 differs from the first (t.dat line 2)\n"
            "oska-import: ERROR: r.dat line 5: transport record of OH has 7 numbers; 6 are needed (geometry, well "
            "depth, diameter, dipole moment, polarizability, rotational relaxation number)\n"
            "oska-import: 5 errors (thermo record 1, transport record 1, reaction 3)\n"
            "oska-import: --permissive would accept t.dat (its 1 error becomes a warning)\n"
            "oska-import: nothing written\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));

  // Only errors that --permissive accepts: said so; with it the files are written.
  std::ofstream(dir_ / "m.inp") << kElements + kSpecies + "REACTIONS\nH+O2+M=HO2+M 1e13 0 0\nEND\n";
  const ProgramRun strict = run(OSKA_IMPORT_BINARY, "m.inp -t t.dat -o out", dir_.string());
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err,
            "oska-import: ERROR: t.dat line 34: second thermo record of H2 differs from the first (t.dat line 2)\n"
            "oska-import: 1 error (thermo record 1)\n"
            "oska-import: --permissive would accept t.dat (its 1 error becomes a warning)\n"
            "oska-import: nothing written\n");
  const ProgramRun lenient = run(OSKA_IMPORT_BINARY, "m.inp -t t.dat -o out --permissive", dir_.string());
  EXPECT_EQ(lenient.status, 0);
  EXPECT_EQ(lenient.err,
            "oska-import: WARNING: t.dat line 34: second thermo record of H2 differs from the first (t.dat line 2); "
            "the first is used\n");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / "oska.inp"));
}

TEST_F(ImportTest, AtMostFiftyErrorsAreListed) {
  std::string reactions;
  for (int k = 0; k < 60; ++k) reactions += "H+Q" + std::to_string(k) + "=OH 1 0 0\n";
  std::ofstream(dir_ / "m.inp") << kElements + kSpecies + thermo() + "REACTIONS\n" + reactions + "END\n";
  const ProgramRun r = run(OSKA_IMPORT_BINARY, "m.inp -o out", dir_.string());
  EXPECT_EQ(r.status, 1);
  const auto lines = text_lines(r.err);
  ASSERT_EQ(lines.size(), 53u);
  EXPECT_EQ(lines[0], "oska-import: ERROR: m.inp line 38: unknown species Q0");
  EXPECT_EQ(lines[49], "oska-import: ERROR: m.inp line 87: unknown species Q49");
  EXPECT_EQ(lines[50], "oska-import: ... and 10 more error(s)");
  EXPECT_EQ(lines[51], "oska-import: 60 errors (reaction 60)");
}
