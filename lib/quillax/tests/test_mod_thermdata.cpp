/*
 * Tests the thermdata reader: fixed-column coefficient fields, free-format numbers, the record
 * layout, loading record lines, and what registering a species takes from its record.
 * THERMDATA_load_lines stores four-line records by name. THERMDATA_parse splits one record into
 * element counts, temperature bounds and two coefficient sets. QXS_add and QXSG_add look the
 * record up, fill the atom-type table and molar mass, and give cp, h and s. A bad record prints an
 * error and raises the thermo condition; a missing record only warns.
 */
#include "quillax/mod_thermdata.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <utility>

#include "quillax/QXSG.h"
#include "quillax/atoms.h"
#include "registry_test_support.h"

using ThermdataTest = SpeciesTest;

TEST(ThermdataFields, CoefficientFieldsReadAsE15_8) {
  struct Case {
    const char* field;
    bool ok;
    double value;
  };
  // Without a decimal point the last eight digits are decimals, so "25000000E+01" is 2.5. Blanks
  // are dropped, and an all-blank field is 0. A sign can stand for the exponent letter ("1.0+01"
  // is 10), and D is read as E. A field too large for a double is refused, while an underflow is
  // accepted as 0.
  const Case cases[] = {
      {" 0.25000000E+01", true, 2.5},       {"-9.50158922E+02", true, -950.158922},
      {"    25000000E+01", true, 2.5},      // no decimal point: last 8 digits are decimals
      {" 2.5 E+0 1", true, 25.0},           // blanks inside ignored
      {"               ", true, 0.0},       {"1.0+01", true, 10.0},
      {"1.5D-01", true, 0.15},              {"1.0E", false, 0.0},
      {"abc", false, 0.0},                  {"1.0E+01x", false, 0.0},
      {" 2.0E+400", false, 0.0},            {"    20000E+402", false, 0.0},  // beyond a double
      {"1E+315", true, 1e307},              {"1.0E-400", true, 0.0},
  };
  for (const auto& c : cases) {
    // v starts at −1 so a value left unwritten would show.
    double v = -1.0;
    EXPECT_EQ(THERMDATA_coefficient(c.field, v), c.ok) << c.field;
    if (c.ok) {
      // The tolerance is relative, so expected zeros must match exactly.
      EXPECT_NEAR(v, c.value, 1e-12 * std::fabs(c.value)) << c.field;
    }
  }
}

// Correctly rounded: the same double as strtod gives for the number the
// field stands for.
TEST(ThermdataFields, CoefficientsRoundAsStrtod) {
  // Each field is compared with strtod of equivalent text. Exact equality therefore means correct
  // rounding, including the subnormal 4.9E-324 and a field with 29 significant digits.
  const std::pair<const char*, const char*> cases[] = {
      {"-9.50158922E+02", "-9.50158922E+02"}, {" 1.23456789E-05", "1.23456789E-05"},
      {"+3.33333333E-01", "3.33333333E-01"},  {"    25000000E+01", "25000000E-7"},
      {" 2.5 E+0 1", "2.5E+01"},              {"1.0+01", "1.0E+01"},
      {"1.5D-01", "1.5E-01"},                 {"-0.1", "-0.1"},
      {"4.9E-324", "4.9E-324"},               {"1E+315", "1E+307"},
      // Longer than any record field.
      {"      0.12345678901234567890123456789E+02        ", "12.345678901234567890123456789"},
  };
  for (const auto& [field, text] : cases) {
    double v = -1.0;
    ASSERT_TRUE(THERMDATA_coefficient(field, v)) << field;
    EXPECT_EQ(v, std::strtod(text, nullptr)) << field;
  }
}

TEST(ThermdataFields, FreeFormatNumbers) {
  double r = 0.0;
  // Free-format reals accept a D exponent and a leading point. Blank fields, trailing letters and
  // overflow are refused, and integers refuse a decimal point.
  EXPECT_TRUE(THERMDATA_free_real("  300.000 ", r));
  EXPECT_EQ(r, 300.0);
  EXPECT_TRUE(THERMDATA_free_real("1d3", r));
  EXPECT_EQ(r, 1000.0);
  EXPECT_TRUE(THERMDATA_free_real(" .5", r));
  EXPECT_EQ(r, 0.5);
  EXPECT_FALSE(THERMDATA_free_real("     ", r));
  EXPECT_FALSE(THERMDATA_free_real("3a", r));
  EXPECT_FALSE(THERMDATA_free_real("1e999", r));
  int n = 0;
  EXPECT_TRUE(THERMDATA_free_int("  4", n));
  EXPECT_EQ(n, 4);
  EXPECT_FALSE(THERMDATA_free_int("   ", n));
  EXPECT_FALSE(THERMDATA_free_int("1.0", n));
}

TEST(ThermdataFields, RecordColumns) {
  // The element field "C   1O   200  0" gives C 1 and O 2, and its third pair "00" is blank. A
  // blank switch field gives 1000 K.
  auto lines = therm_record("X", "C   1O   200  0", " 300.000  5000.000        ");
  const ThermRecord r = THERMDATA_parse({lines[0], lines[1], lines[2], lines[3]});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.elements[0].symbol, "C ");
  EXPECT_EQ(r.elements[1].symbol, "O ");
  EXPECT_EQ(r.elements[1].count, 2);
  EXPECT_EQ(r.elements[2].symbol, "  ");  // "00" counts as blank
  EXPECT_EQ(r.t_low, 300.0);
  EXPECT_EQ(r.t_high, 5000.0);
  EXPECT_EQ(r.t_switch, 1000.0);  // blank switch field
  EXPECT_EQ(r.upper[6], 1.0);
  EXPECT_EQ(r.lower[6], 1.0);

  // Column 46 is not read: a lower bound starting there loses its first digit.
  lines = therm_record("X", "C   1", "1300.000  5000.000 1000.00");
  // Index 45 is column 46. The bound written there loses its first digit, so "1300.00000" is read
  // as 300.
  lines[0][44] = ' ';
  lines[0].replace(45, 10, "1300.00000");
  EXPECT_EQ(THERMDATA_parse({lines[0], lines[1], lines[2], lines[3]}).t_low, 300.0);

  lines = therm_record("X", "C   1");
  // On the third line, the first field holds upper[5] and the second upper[6]. Parsing stops at
  // the bad field, so upper[5] keeps its value and upper[6] stays 0.
  lines[2].replace(15, 15, "    not-a-value");
  const ThermRecord bad = THERMDATA_parse({lines[0], lines[1], lines[2], lines[3]});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.upper[5], 1.0);  // read before the failure
  EXPECT_EQ(bad.upper[6], 0.0);
}

TEST_F(ThermdataTest, LoadingKeepsFirstDuplicateAndDropsIncompleteRecord) {
  auto lines = therm_record("A", "C   1", " 300.000  5000.000 1000.00", " 1.00000000E+00");
  const auto second = therm_record("A", "C   1", " 300.000  5000.000 1000.00", " 2.00000000E+00");
  lines.insert(lines.end(), second.begin(), second.end());
  const auto third = therm_record("B", "C   1");
  lines.insert(lines.end(), third.begin(), third.begin() + 3);  // incomplete
  // The first record named A is kept and its lines are padded to 80 characters. B has only three
  // lines and is dropped.
  THERMDATA_load_lines(lines);
  const auto a = THERMDATA_find("A");
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)[1].substr(0, 15), " 1.00000000E+00");
  EXPECT_EQ((*a)[1].size(), 80u);
  EXPECT_FALSE(THERMDATA_find("B"));

  // A header line shifts every record: no name is found.
  lines.insert(lines.begin(), "THERMO");
  THERMDATA_load_lines(lines);
  EXPECT_FALSE(THERMDATA_find("A"));
}

// References computed independently from the NASA coefficients of
// tests/data/gri30/thermdata (tools/thermo_reference.py).
TEST_F(ThermdataTest, HeatCapacityEnthalpyEntropyOfRealSpecies) {
  // Molar masses are in kg/mol, cp and s in J/(mol K), and h in J/mol. H2O has the same cp at 150
  // and 180 K, the points marked below the range.
  load_data_set("gri30");
  struct Point {
    double T, cp, h, s;
  };
  struct Species {
    const char* name;
    double M;
    std::vector<Point> points;
  };
  const Species table[] = {
      {"H2O",
       0.018015340089797972,
       {{150.0, 33.36757167088815, -246773.62764754216, 165.88597410217852},   // below 200 - 20 K
        {180.0, 33.36757167088815, -245772.60049741552, 171.9696017156487},
        {300.0, 33.59644030565244, -241762.39631747926, 189.03576864712522},
        {999.99, 41.2945949872876, -215822.44640936854, 232.73451563638395},
        {1000.0, 41.294730411884224, -215822.0340052048, 232.73492836558324},  // switch: upper range
        {2500.0, 54.805497429620424, -142095.36168123054, 276.8155336680568},
        {6000.0, 58.25699432321111, 60250.367097146955, 327.26301152190166}}},  // above 3500 K
      {"CH4",
       0.016042879581451418,
       {{150.0, 33.40193417953127, -79637.10441216773, 163.0915911283208},
        {1000.0, 73.61664520701227, -35948.433163353264, 248.27874642805767},
        {5000.0, 115.3209743693653, 389696.5489612931, 410.7986589009722}}},
      {"N2",
       0.028013399124145508,
       {{250.0, 29.026467835857652, -1396.6012408069887, 186.39818429963483},  // below 300 - 20 K
        {300.0, 29.075472638050012, 55.215403629692446, 191.6920172180619},
        {6000.0, 37.87300592161508, 205653.73244223997, 292.8651843252273}}},
  };
  for (const auto& sp : table) {
    const int i = QXSG_add(sp.name);
    ASSERT_GT(i, 0);
    const int k = QXSG_registry_index(i);
    EXPECT_DOUBLE_EQ(QXS_molar_mass(k), sp.M) << sp.name;
    EXPECT_TRUE(QXS_has_thermo(k));
    for (const auto& p : sp.points) {
      EXPECT_NEAR(QXS_cp(k, p.T), p.cp, 1e-10 * std::fabs(p.cp)) << sp.name << " " << p.T;
      // The absolute term covers enthalpies near zero, such as N2 at 300 K.
      EXPECT_NEAR(QXS_h(k, p.T), p.h, 1e-9 * std::fabs(p.h) + 1e-8) << sp.name << " " << p.T;
      EXPECT_NEAR(QXS_s(k, p.T), p.s, 1e-10 * std::fabs(p.s)) << sp.name << " " << p.T;
    }
  }
  // Atom types in order of first appearance: H, O (H2O), C (CH4), N (N2).
  EXPECT_EQ(QXS_atom_type(4), "N ");
  EXPECT_EQ(QXS_natom(QXS_find("N2"), 4), 2);
  EXPECT_EQ(QXS_natom(QXS_find("CH4"), 1), 4);
}

TEST_F(ThermdataTest, AtomTypesFilledInOrderOfFirstAppearanceIgnoringCase) {
  // The lower-case "c" in B matches the existing "C " type, while H becomes type 3.
  auto lines = therm_record("A", "C   1O   2");
  const auto b = therm_record("B", "c   2H   4");
  lines.insert(lines.end(), b.begin(), b.end());
  THERMDATA_load_lines(lines);
  MOLDATA_load_lines({});
  const int ka = QXS_add("A", 1, QXS_TYPE_LIQUID).index;
  const int kb = QXS_add("B", 2, QXS_TYPE_LIQUID).index;
  EXPECT_EQ(QXS_atom_type(1), "C ");
  EXPECT_EQ(QXS_atom_type(2), "O ");
  EXPECT_EQ(QXS_atom_type(3), "H ");
  EXPECT_EQ(QXS_natom(ka, 2), 2);
  EXPECT_EQ(QXS_natom(kb, 1), 2);
  EXPECT_EQ(QXS_natom(kb, 3), 4);
  // Each element's weight times its count is formed in float and then scaled by 0.001 in double.
  const double expected = static_cast<double>(12.011f * 2.0f) * 0.001 + static_cast<double>(1.00797f * 4.0f) * 0.001;
  EXPECT_DOUBLE_EQ(QXS_molar_mass(kb), expected);
  EXPECT_FALSE(QXS_is_dummy(kb));
}

TEST_F(ThermdataTest, MissingRecordWarnsOnlyAndGivesZeros) {
  THERMDATA_load_lines(therm_record("A", "C   1"));
  testing::internal::CaptureStdout();
  const int k = QXS_add("NOPE", 1, QXS_TYPE_LIQUID).index;
  // A missing record only warns: the condition stays clear, the species is not a dummy, and cp, h,
  // s and molar mass are all 0.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " WARNING: species NOPE     not found in thermdata\n");
  EXPECT_FALSE(COND_is_raised(QXS_ERR_THERMO()));
  EXPECT_FALSE(QXS_is_dummy(k));
  EXPECT_FALSE(QXS_has_thermo(k));
  for (double T : {200.0, 1000.0, 4000.0}) {
    EXPECT_EQ(QXS_cp(k, T), 0.0);
    EXPECT_EQ(QXS_h(k, T), 0.0);
    EXPECT_EQ(QXS_s(k, T), 0.0);
  }
  EXPECT_EQ(QXS_molar_mass(k), 0.0);
}

TEST_F(ThermdataTest, DataErrorsRaiseThermo) {
  auto lines = therm_record("BADNUM", "C   1");
  lines[3].replace(0, 15, "  x            ");
  const auto unknown_atom = therm_record("BADATOM", "Qq  1");
  lines.insert(lines.end(), unknown_atom.begin(), unknown_atom.end());
  auto negative = therm_record("NEG", "C   1", " 300.000  5000.000 1000.00", "-1.00000000E+00");
  lines.insert(lines.end(), negative.begin(), negative.end());
  THERMDATA_load_lines(lines);

  testing::internal::CaptureStdout();
  // A field that is not a number gives the "incorrect thermdata" error padded to the
  // eight-character name.
  QXS_add("BADNUM", 1, QXS_TYPE_LIQUID);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ERROR: incorrect thermdata for species BADNUM  \n");
  EXPECT_TRUE(COND_caught(QXS_ERR_THERMO()));

  // The condition is re-armed before each case so each failure is seen on its own.
  arm_species_conditions();
  testing::internal::CaptureStdout();
  QXS_add("BADATOM", 2, QXS_TYPE_LIQUID);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: Atom Qq is unknow"), std::string::npos);
  EXPECT_TRUE(COND_caught(QXS_ERR_THERMO()));

  arm_species_conditions();
  const int k = QXS_add("NEG", 3, QXS_TYPE_LIQUID).index;
  // A record whose heat capacity is negative at the lower bound leaves the species without thermo
  // data, silently and without raising the condition.
  EXPECT_FALSE(QXS_has_thermo(k));  // negative heat capacity at the lower bound
  EXPECT_FALSE(COND_is_raised(QXS_ERR_THERMO()));
}

TEST_F(ThermdataTest, TenthElementTypeEndsTheRun) {
  const char* symbols[] = {"H ", "C ", "N ", "O ", "Ar", "He", "Pt", "Fe", "Ni"};
  std::vector<std::string> lines;
  for (int i = 0; i < 9; ++i) {
    const auto r = therm_record(std::string("S") + char('0' + i), std::string(symbols[i]) + "  1");
    lines.insert(lines.end(), r.begin(), r.end());
  }
  const auto last = therm_record("S9", "Cu  1");
  lines.insert(lines.end(), last.begin(), last.end());
  THERMDATA_load_lines(lines);
  // Nine distinct atom types fit. The tenth ends the run with code 1 and lists every type found,
  // each padded to four columns.
  for (int i = 0; i < 9; ++i) QXS_add(std::string("S") + char('0' + i), i + 1, QXS_TYPE_LIQUID);
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        QXS_add("S9", 10, QXS_TYPE_LIQUID);
      },
      testing::ExitedWithCode(1),
      "Error: More than ATOMMAX atom types defined\n check thermdata or increase parameter in parameterQX\n"
      " found atom types:\nH   C   N   O   Ar  He  Pt  Fe  Ni  Cu  \n");
}
