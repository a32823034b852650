// Physical units of input values.
//
// A number in an input file may carry a unit in a bracket group behind it,
// `300 [K]`, `2 [l/min]`. The reader names the unit it wants ("K", "m3/s",
// "1"); the value is converted from the unit written in the file and
// rejected when the dimensions differ.
//
// A unit record holds the value of one unit in SI, an offset (temperature
// scales only) and the exponents of the seven base units. The same record
// also serves as a quantity: the value in SI together with its dimension.
// A value v in unit u is v * factor(u) + offset(u) in SI; an SI value q
// expressed in unit t is (q - offset(t)) / factor(t).
//
// The unit table (at most 100 entries) is built by INP_unit_init and grows
// by INP_unit_add (UNIT command) and the gallon families. An entry "*sym"
// right after "sym" marks that unit as taking the one-letter SI prefixes.
//
// Unit expressions: symbols separated by blanks or "*", each optionally
// followed by an integer exponent ("m3", "s-1"); "/" divides by the next
// symbol only ("J/mol/K" is J mol-1 K-1, "J/mol K" is J mol-1 K). Blanks,
// "[", "]" and a "1" where a symbol would start are skipped, so "[1/s]" and
// "1" are valid. A temperature scale with an offset (degC, degF, and the
// degree sign, code 176, before C or F) keeps its offset only when it
// stands alone; inside a longer expression it counts as a temperature
// difference ("J/kg/degC").
#pragma once

#include <array>
#include <string>
#include <string_view>

// Positions of the base units in INP_Unit::exponent.
enum INP_BaseUnit : int { INP_M = 0, INP_S, INP_KG, INP_K, INP_MOL, INP_A, INP_CD };
inline constexpr int INP_BASE_UNITS = 7;
using INP_Exponents = std::array<int, INP_BASE_UNITS>;  // m, s, kg, K, mol, A, cd

// Capacity of the unit table and length of a symbol in it.
inline constexpr int INP_UNITMAX = 100;
inline constexpr int INP_UNIT_SYMBOL_LENGTH = 10;

struct INP_Unit {
  double factor = 1.0;  // value of one unit in SI (for a quantity: the SI value)
  double offset = 0.0;  // added after scaling
  INP_Exponents exponent{};

  // True when all seven exponents agree.
  bool same_dimension(const INP_Unit& other) const { return exponent == other.exponent; }
};

// Builds a record; by default the dimensionless unit with factor 1.
INP_Unit INP_unit_make(double factor = 1.0, const INP_Exponents& exponents = {},
                       double offset = 0.0);

// Value times unit: the SI quantity v * factor + offset with the unit's
// exponents and offset 0.
INP_Unit INP_unit_apply(double value, const INP_Unit& unit);

// Empties the table and adds the built-in units (65 entries with the
// prefix marks). Called by INP_init.
void INP_unit_init();

// Empties the table without adding anything (for tests).
void INP_unit_reset();

// Appends `symbol` (blank-padded or cut to 10 characters) with `unit`.
// A full table writes "WARNING: new unit cannot be added" and adds nothing;
// a symbol already in the table writes "ERROR: ambiguous unit symbol ..."
// and ends the run with INP_stop(1).
void INP_unit_add(std::string_view symbol, const INP_Unit& unit);

// One symbol, with the prefix rule: a full symbol wins; otherwise a first
// letter that is an SI prefix ("k", "m", "u", ...) is tried on a unit that
// takes prefixes. An unknown symbol writes "ERROR: unknown unit symbol: ...",
// sets `error` and returns the all-zero record. `error` is always assigned.
INP_Unit INP_unit_find(std::string_view symbol, bool& error);

// A unit expression (syntax above). Unknown symbols and unreadable
// exponents write their message and set `error`; `error` is always assigned.
INP_Unit INP_unit_parse(std::string_view text, bool& error);

// The SI quantity `quantity` expressed in the unit expression `target`.
// A target that does not parse sets `error` (its message comes from the
// parse) and returns 0. Differing dimensions write the line
//  " ERROR: argument must have unit [<target>] ,but given is [<quantity> ]"
// and set `error`. `error` is always assigned.
double INP_unit_convert(const INP_Unit& quantity, std::string_view target, bool& error);

// The dimension as base units in the order kg, A, cd, m, s, mol, K, each
// followed by its exponent unless that is 1, and one blank:
// kg m2 s-2 -> "kg m2 s-2 ". Dimensionless gives "".
std::string INP_unit_text(const INP_Unit& unit);

// Writes INP_unit_text(unit) to standard output, without line end.
void INP_unit_print(const INP_Unit& unit);

// The gallon family (gal, qt, pt, floz) in its US or imperial size.
// Either can be added once per run: a second call of either kind repeats
// "gal" and ends the run with the ambiguous-symbol error.
void INP_use_us_units();
void INP_use_imperial_units();

// Inspection of the table (1-based positions, 1 to INP_unit_count(); a
// position outside gives "" and the all-zero record).
int INP_unit_count();
std::string INP_unit_symbol(int position);  // trailing blanks removed
INP_Unit INP_unit_record(int position);
