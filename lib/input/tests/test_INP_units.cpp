/*
 * Tests the unit table and the parser for unit expressions, which share one table held between
 * calls, so every test starts and ends from the built-in entries. A value is converted in three
 * steps: the source expression is parsed into a unit, the value is applied to it to give a
 * quantity in base units, and that quantity is converted to the target expression. Errors are
 * reported through a flag and a message on standard output, which the tests capture and compare.
 * Tests that end the process run in a child with standard output sent to standard error, so the
 * death-test matcher can see the message.
 */
#include "input/INP_units.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Re-initialising in both SetUp and TearDown keeps user units, gallon families or an emptied table
// added by one test from reaching the next, whatever order the tests run in.
class UnitsTest : public testing::Test {
 protected:
  void SetUp() override { INP_unit_init(); }
  void TearDown() override { INP_unit_init(); }
};

// `value [from]` read by a reader that asks for `to`.
double convert(double value, const std::string& from, const std::string& to, bool& error) {
  bool parse_error = false;
  // A parse error fails the test here; `error` reports only the conversion to `to`, including a
  // target that does not parse.
  const INP_Unit unit = INP_unit_parse(from, parse_error);
  EXPECT_FALSE(parse_error) << from;
  return INP_unit_convert(INP_unit_apply(value, unit), to, error);
}

// Arguments follow the order of the INP_Exponents fields; the printed order differs, as the text
// test shows. For example, dims(2, -2, 1) is kg m2 s-2, the joule.
INP_Exponents dims(int m, int s, int kg, int K = 0, int mol = 0, int A = 0, int cd = 0) {
  return {m, s, kg, K, mol, A, cd};
}

struct Conversion {
  double value;
  const char* from;
  const char* to;
  double expected;
};

void check_conversions(const std::vector<Conversion>& cases) {
  for (const Conversion& c : cases) {
    // Starting at true makes the EXPECT_FALSE below prove that the conversion clears the flag, not
    // just that it leaves it alone.
    bool error = true;
    CaptureStdout();
    const double got = convert(c.value, c.from, c.to, error);
    const std::string out = GetCapturedStdout();
    EXPECT_FALSE(error) << c.from << " -> " << c.to;
    EXPECT_EQ(out, "") << c.from << " -> " << c.to;
    // The tolerance is relative: for 298.15 the result must be within about 3e-10.
    EXPECT_NEAR(got, c.expected, 1e-12 * std::fabs(c.expected)) << c.value << " [" << c.from << "] -> " << c.to;
  }
}

}  // namespace

TEST_F(UnitsTest, BuiltInTableHasItsOrderAndPrefixMarks) {
  // Symbols starting with `*` follow the unit they mark. The degree sign is split off as its own
  // literal because "\xB0C" would be read as a single hex escape.
  const std::vector<std::string> expected = {
      "m",    "*m",      "Angstrom", "in",       "mil",  "ft",   "yd",    "mile", "l",    "*l",
      "L",    "*L",      "s",        "*s",       "min",  "h",    "d",     "kg",   "g",    "*g",
      "lb",   "oz",      "A",        "*A",       "K",    "\xB0" "C", "\xB0" "F", "degC", "degF", "mol",
      "*mol", "Hz",      "*Hz",      "N",        "*N",   "lbf",  "Pa",    "*Pa",  "bar",  "*bar",
      "atm",  "mmHg",    "psi",      "J",        "*J",   "eV",   "*eV",   "cal(IT)", "*cal(IT)", "cal(th)",
      "*cal(th)", "cal", "*cal",     "W",        "*W",   "V",    "*V",    "Ohm",  "*Ohm", "C",
      "*C",   "Debye",   "%",        "ppm",      "ppb"};
  ASSERT_EQ(INP_unit_count(), 65);
  // Entries are numbered from 1.
  for (int i = 1; i <= 65; ++i) EXPECT_EQ(INP_unit_symbol(i), expected[i - 1]) << "entry " << i;

  // A mark holds the same record as its unit.
  EXPECT_EQ(INP_unit_record(33).factor, INP_unit_record(32).factor);  // *Hz, Hz
  EXPECT_EQ(INP_unit_record(33).exponent, dims(0, -1, 0));

  // Derived entries carry the rounding of the arithmetic that defines them.
  EXPECT_EQ(INP_unit_record(6).factor, 12.0 * 0.0254);  // ft
  EXPECT_EQ(INP_unit_record(43).factor, 4.4482216152605 / (0.0254 * 0.0254));  // psi
  EXPECT_EQ(INP_unit_record(43).exponent, dims(-1, -2, 1));
  EXPECT_EQ(INP_unit_record(42).factor, 133.32236842105263);  // mmHg
  EXPECT_EQ(INP_unit_record(29).factor, 5.0 / 9.0);           // degF
  EXPECT_EQ(INP_unit_record(29).offset, 255.3722222222222);
  EXPECT_EQ(INP_unit_record(9).factor, 0.001);                // l
  EXPECT_EQ(INP_unit_record(9).exponent, dims(3, 0, 0));
  // A Debye is a charge times a length: A s times m.
  EXPECT_EQ(INP_unit_record(62).exponent, dims(1, 1, 0, 0, 0, 1));  // Debye: A s m
}

TEST_F(UnitsTest, ConvertsBetweenUnits) {
  // Offsets apply in both directions. Reading 77 degF gives 77 * 5/9 + 255.3722 = 298.15 K.
  // Writing 373.15 K as degF gives (373.15 - 255.3722) * 9/5 = 212. The line for kcal/mol expects
  // 4184, so plain `cal` is the 4.184 J calorie and `cal(IT)` is the 4.1868 J one. Inside a
  // product, an offset unit counts as a difference, so 4.18 kJ/kg/degC becomes 4180 J/kg/K. A
  // slash inverts only the symbol right after it, so `J/mol K` has the dimensions of `J K/mol`.
  check_conversions({
      // temperature scales: offset on reading and on writing
      {25, "degC", "K", 298.15},
      {77, "degF", "K", 298.15},
      {77, "\xB0" "F", "K", 298.15},
      {25, "[\xB0" "C]", "K", 298.15},
      {25, "\xC2\xB0" "C", "K", 298.15},  // degree sign in UTF-8
      {298.15, "K", "degC", 25},
      {373.15, "K", "degF", 212},
      // pressure, volume flow, dimensionless
      {1, "atm", "bar", 1.01325},
      {760, "mmHg", "Pa", 101325},
      {1, "psi", "Pa", 6894.757293168361},
      {2, "[l/min]", "m3/s", 2e-3 / 60},
      {1, "L", "dm3", 1},
      {50, "%", "1", 0.5},
      {5, "[ppm]", "1", 5e-6},
      {3, "ppb", "", 3e-9},
      // prefixes, and full symbols winning over prefixed readings
      {1, "cm3", "m3", 1e-6},
      {1, "mm2", "m2", 1e-6},
      {1, "kJ/mol", "J/mol", 1e3},
      {1, "kcal/mol", "J/mol", 4184},
      {1, "kcal(IT)", "J", 4186.8},
      {1, "mbar", "Pa", 100},
      {1, "ms", "s", 1e-3},
      {1, "uA", "A", 1e-6},
      {1, "GHz", "1/s", 1e9},
      {1, "meV", "eV", 1e-3},
      {1, "mg", "kg", 1e-6},
      {1, "hPa", "Pa", 100},
      {1, "d", "h", 24},
      {1, "dm", "m", 0.1},
      {1, "min", "s", 60},
      {1, "mil", "mm", 0.0254},
      {1, "mile", "m", 1609.344},
      {1, "ft", "in", 12},
      {1, "oz", "g", 28.349523125},
      // products, exponents and the divide switch
      {1, "kg*m2/s2", "J", 1},
      {1, "N m", "J", 1},
      {1, "[1/s]", "Hz", 1},
      {1, "s-1", "Hz", 1},
      {1, "km/h", "m/s", 1 / 3.6},
      {1, "kJ/mol/K", "J mol-1 K-1", 1e3},
      {1, "J/mol K", "J K/mol", 1},
      {1, "V A", "W", 1},
      {1, "Ohm A2", "W", 1},
      {1, "Debye", "C m", 3.33564e-30},
      {1, "1", "%", 100},
      // an offset scale inside an expression is a temperature difference
      {4.18, "kJ/kg/degC", "J/kg/K", 4180},
      {9, "degF/min", "K/s", 5.0 / 60},
      {2, "m degC", "m K", 2},
  });
}

TEST_F(UnitsTest, GallonFamiliesAreAddedOnRequest) {
  bool error = false;
  CaptureStdout();
  // Before a gallon family is requested, `gal` is an unknown symbol, and the message is discarded.
  INP_unit_find("gal", error);
  EXPECT_TRUE(error);
  GetCapturedStdout();

  // This adds four entries (65 to 69): gal, qt, pt and floz.
  INP_use_us_units();
  EXPECT_EQ(INP_unit_count(), 69);
  check_conversions({
      {1, "gal", "l", 3.785411784},
      {4, "qt", "gal", 1},
      {2, "pt", "qt", 1},
      {1, "floz", "ml", 29.5735295625},
      {16, "floz", "pt", 1},
  });

  // The table is re-initialised first, because adding both families in one run ends the process,
  // as the last test shows.
  INP_unit_init();
  INP_use_imperial_units();
  check_conversions({
      {1, "gal", "in3", 277.42},
      {1, "gal", "l", 277.42 * 0.016387064},
      {8, "pt", "gal", 1},
      {20, "floz", "pt", 1},
  });
}

TEST_F(UnitsTest, UnknownSymbolsAndBadExponentsSetTheFlagWithTheirMessage) {
  struct Case {
    const char* expression;
    const char* message;
  };
  // Exponent overflow is checked on the combined result. l900000000 gives m to the power 3 *
  // 900000000 = 2.7e9. The two m2000000000 add up to 4e9. s-2147483648/s subtracts one more from
  // the int minimum. All three are out of int range. After an unknown symbol the parse goes on and
  // reports each later one, as "xx yy" shows.
  const Case cases[] = {
      {"dam", " ERROR: unknown unit symbol: dam\n"},  // d then "am": no such marked unit
      {"mK", " ERROR: unknown unit symbol: mK\n"},    // K takes no prefix
      {"KG", " ERROR: unknown unit symbol: KG\n"},    // symbols keep their case
      {"J/furlong", " ERROR: unknown unit symbol: furlong\n"},
      {"m-", " ERROR: expecting an integer value behind m : -\n"},
      {"kg m99999999999", " ERROR: expecting an integer value behind m : 99999999999\n"},
      // Exponents that fit alone but not once combined (found by fuzzing).
      {"l900000000", " ERROR: unit exponent out of range: l900000000\n"},
      {"m2000000000 m2000000000", " ERROR: unit exponent out of range: m2000000000 m2000000000\n"},
      {"s-2147483648/s", " ERROR: unit exponent out of range: s-2147483648/s\n"},
      {"xx yy", " ERROR: unknown unit symbol: xx\n ERROR: unknown unit symbol: yy\n"},
  };
  for (const Case& c : cases) {
    bool error = false;
    CaptureStdout();
    INP_unit_parse(c.expression, error);
    EXPECT_EQ(GetCapturedStdout(), c.message) << c.expression;
    EXPECT_TRUE(error) << c.expression;
  }

  bool error = false;
  CaptureStdout();
  // An unknown symbol gives a unit with zero factor, zero offset and all exponents zero.
  const INP_Unit unknown = INP_unit_find("xyz", error);
  GetCapturedStdout();
  EXPECT_TRUE(error);
  EXPECT_EQ(unknown.factor, 0.0);
  EXPECT_EQ(unknown.offset, 0.0);
  EXPECT_EQ(unknown.exponent, INP_Exponents{});

  // A bad exponent ends the parse with what was gathered before it.
  CaptureStdout();
  // kJ is taken as 1e3 kg m2 s-2, then "m-" stops the parse. The trailing s is never applied,
  // otherwise the s exponent would be -3.
  const INP_Unit gathered = INP_unit_parse("kJ m- s", error);
  GetCapturedStdout();
  EXPECT_TRUE(error);
  EXPECT_EQ(gathered.factor, 1e3);
  EXPECT_EQ(gathered.exponent, dims(2, -2, 1));

  // The flag is assigned, not only raised.
  error = true;
  INP_unit_parse("[m/s]", error);
  EXPECT_FALSE(error);
}

TEST_F(UnitsTest, ConversionReportsDifferentDimensions) {
  bool error = false;
  CaptureStdout();
  convert(3, "s", "m", error);
  // The target is printed first. The given unit's text carries one extra blank.
  EXPECT_EQ(GetCapturedStdout(), " ERROR: argument must have unit [m ] ,but given is [s  ]\n");
  EXPECT_TRUE(error);

  CaptureStdout();
  convert(1, "kJ/mol", "m3/s", error);
  EXPECT_EQ(GetCapturedStdout(),
            " ERROR: argument must have unit [m3 s-1 ] ,but given is [kg m2 s-2 mol-1  ]\n");
  EXPECT_TRUE(error);

  // A target that does not parse only reports the parse.
  CaptureStdout();
  convert(1, "m", "parsec", error);
  EXPECT_EQ(GetCapturedStdout(), " ERROR: unknown unit symbol: parsec\n");
  EXPECT_TRUE(error);
}

TEST_F(UnitsTest, DimensionTextListsBaseUnitsInPrintOrder) {
  struct Case {
    INP_Exponents exponents;
    const char* text;
  };
  const Case cases[] = {
      {dims(2, -2, 1), "kg m2 s-2 "},
      {dims(2, -3, 1, 0, 0, -1), "kg A-1 m2 s-3 "},
      {dims(-3, 0, 0, 0, 1), "m-3 mol "},
      {dims(1, 1, 1, 1, 1, 1, 1), "kg A cd m s mol K "},
      {dims(12, 0, 0, -10), "m12 K-10 "},
      {dims(0, 0, 0), ""},
  };
  // Print order is kg A cd m s mol K. Each base unit is followed by a blank, an exponent of 1 is
  // left out, and the factor does not appear.
  for (const Case& c : cases) EXPECT_EQ(INP_unit_text(INP_unit_make(5, c.exponents)), c.text);

  bool error = false;
  CaptureStdout();
  INP_unit_print(INP_unit_parse("J/mol/K", error));
  EXPECT_EQ(GetCapturedStdout(), "kg m2 s-2 mol-1 K-1 ");
}

TEST_F(UnitsTest, MakeAndApplyBuildQuantities) {
  const INP_Unit one = INP_unit_make();
  EXPECT_EQ(one.factor, 1.0);
  EXPECT_EQ(one.offset, 0.0);
  EXPECT_EQ(one.exponent, INP_Exponents{});

  bool error = false;
  // The offset stays in the parsed unit until a value is applied.
  const INP_Unit celsius = INP_unit_parse("[degC]", error);
  EXPECT_EQ(celsius.offset, 273.15);
  // Applying folds the offset into the factor: 2 * 1 + 273.15 = 275.15.
  const INP_Unit t = INP_unit_apply(2, celsius);
  EXPECT_EQ(t.factor, 275.15);
  EXPECT_EQ(t.offset, 0.0);
  EXPECT_EQ(t.exponent, dims(0, 0, 0, 1));
}

TEST_F(UnitsTest, UserUnitsJoinTheTable) {
  bool error = false;
  // 158.987 l is 0.158987 m3, so 2 bbl converts to 0.317974 m3.
  INP_unit_add("bbl", INP_unit_apply(158.987, INP_unit_parse("l", error)));
  EXPECT_NEAR(convert(2, "bbl", "m3", error), 0.317974, 1e-15);
  EXPECT_FALSE(error);
  // A user unit takes no prefixes.
  CaptureStdout();
  INP_unit_find("kbbl", error);
  GetCapturedStdout();
  EXPECT_TRUE(error);

  // Symbols are cut to 10 characters, on adding and on finding.
  INP_unit_add("abcdefghijKLM", INP_unit_make(7));
  // The entry is number 67: 65 built-in entries, bbl at 66, then this one.
  EXPECT_EQ(INP_unit_symbol(67), "abcdefghij");
  EXPECT_EQ(INP_unit_find("abcdefghijXY", error).factor, 7);
  EXPECT_FALSE(error);

  // INP_unit_init starts over from the built-in units.
  INP_unit_init();
  EXPECT_EQ(INP_unit_count(), 65);
}

TEST_F(UnitsTest, FullTableWarnsAndKeepsGoing) {
  // After reset, adding INP_UNITMAX entries fills the table exactly, so reset must leave it empty.
  INP_unit_reset();
  for (int i = 1; i <= INP_UNITMAX; ++i) INP_unit_add("x" + std::to_string(i), INP_unit_make(i));
  CaptureStdout();
  // A full table only warns: the unit is dropped, the flag is untouched and the run goes on.
  INP_unit_add("late", INP_unit_make());
  EXPECT_EQ(GetCapturedStdout(), " WARNING: new unit cannot be added\n");
  EXPECT_EQ(INP_unit_count(), INP_UNITMAX);
  bool error = false;
  EXPECT_EQ(INP_unit_find("x100", error).factor, 100);
  CaptureStdout();
  INP_unit_find("late", error);
  GetCapturedStdout();
  EXPECT_TRUE(error);
}

// Adding a symbol that is already in the table ends the process with status 1, whether the
// existing entry is a user unit or a built-in one such as m.
TEST_F(UnitsTest, AmbiguousSymbolEndsTheRun) {
  // Standard output goes to standard error in the child so the lines can be matched.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        INP_unit_add("bbl", INP_unit_make(0.158987, dims(3, 0, 0)));
        INP_unit_add("bbl", INP_unit_make(0.158987, dims(3, 0, 0)));
      },
      testing::ExitedWithCode(1), "^ ERROR: ambiguous unit symbol bbl\n$");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        INP_unit_add("m", INP_unit_make());
      },
      testing::ExitedWithCode(1), "^ ERROR: ambiguous unit symbol m\n$");
  // The gallon family can be added once per run, of either kind.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        INP_use_us_units();
        INP_use_imperial_units();
      },
      testing::ExitedWithCode(1), "^ ERROR: ambiguous unit symbol gal\n$");
}
