#include "input/INP_units.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "input/INP_basics.h"
#include "utils90/listout.h"

namespace {

using Symbol = std::array<char, INP_UNIT_SYMBOL_LENGTH>;

struct UnitEntry {
  Symbol symbol;
  INP_Unit unit;
};

struct UnitState {
  std::array<UnitEntry, INP_UNITMAX> entries{};
  int count = 0;
};

UnitState& state() {
  static UnitState units;
  return units;
}

struct Prefix {
  char letter;
  double value;
};

constexpr Prefix kPrefixes[] = {
    {'Y', 1e24},  {'Z', 1e21},  {'E', 1e18},  {'P', 1e15},  {'T', 1e12},
    {'G', 1e9},   {'M', 1e6},   {'k', 1e3},   {'h', 1e2},   {'d', 1e-1},
    {'c', 1e-2},  {'m', 1e-3},  {'u', 1e-6},  {'n', 1e-9},  {'p', 1e-12},
    {'f', 1e-15}, {'a', 1e-18}, {'z', 1e-21}, {'y', 1e-24},
};

const Prefix* find_prefix(char letter) {
  for (const Prefix& prefix : kPrefixes)
    if (prefix.letter == letter) return &prefix;
  return nullptr;
}

// The degree sign as the single character code 176, as the table holds it.
constexpr char kDegree = '\xB0';

Symbol padded(std::string_view text) {
  Symbol symbol;
  symbol.fill(' ');
  // An empty symbol (a unit named "") may come without any storage: copy
  // nothing rather than pass a null pointer to memcpy.
  std::copy_n(text.begin(), std::min(text.size(), symbol.size()), symbol.begin());
  return symbol;
}

std::string trimmed(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

const UnitEntry* find_entry(const Symbol& symbol) {
  const UnitState& units = state();
  for (int i = 0; i < units.count; ++i)
    if (units.entries[i].symbol == symbol) return &units.entries[i];
  return nullptr;
}

// Blanks, control characters, brackets and "*" separate the symbols of an
// expression.
bool is_separator(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code <= ' ' || code == 127 || c == '[' || c == ']' || c == '*';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool ends_symbol(char c) { return is_separator(c) || c == '/' || c == '-' || is_digit(c); }

// An optional "-" followed by digits, as a 32-bit whole number.
bool read_exponent(std::string_view text, int& power) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  if (i == text.size()) return false;
  long long value = 0;
  for (; i < text.size(); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return false;
  power = static_cast<int>(value);
  return true;
}

// True when `result` times (or over) `unit` to the power n keeps every
// exponent a 32-bit whole number. Exponents written by users are not
// bounded (l900000000), so their arithmetic is checked before it is done.
bool exponents_fit(const INP_Unit& result, const INP_Unit& unit, int n, bool divide) {
  for (int i = 0; i < INP_BASE_UNITS; ++i) {
    const long long part = static_cast<long long>(unit.exponent[i]) * n;
    const long long total = result.exponent[i] + (divide ? -part : part);
    if (part < INT_MIN || part > INT_MAX || total < INT_MIN || total > INT_MAX) return false;
  }
  return true;
}

INP_Unit power(const INP_Unit& unit, int n) {
  INP_Unit result = INP_unit_make(std::pow(unit.factor, n));
  for (int i = 0; i < INP_BASE_UNITS; ++i) result.exponent[i] = unit.exponent[i] * n;
  return result;
}

INP_Unit times(const INP_Unit& a, const INP_Unit& b) {
  INP_Unit result = INP_unit_make(a.factor * b.factor);
  for (int i = 0; i < INP_BASE_UNITS; ++i) result.exponent[i] = a.exponent[i] + b.exponent[i];
  return result;
}

INP_Unit over(const INP_Unit& a, const INP_Unit& b) {
  INP_Unit result = INP_unit_make(a.factor / b.factor);
  for (int i = 0; i < INP_BASE_UNITS; ++i) result.exponent[i] = a.exponent[i] - b.exponent[i];
  return result;
}

INP_Unit base(INP_BaseUnit which) {
  INP_Exponents exponents{};
  exponents[which] = 1;
  return INP_unit_make(1.0, exponents);
}

// The "*" mark under which a prefix-taking unit is found after its prefix.
// (Built by appending: GCC 12 warns falsely on "*" + std::string at -O2.)
std::string marked(std::string_view symbol) {
  std::string mark = "*";
  mark += symbol;
  return mark;
}

// Adds a unit that takes SI prefixes, followed by its "*" mark.
void add_with_prefixes(std::string_view symbol, const INP_Unit& unit) {
  INP_unit_add(symbol, unit);
  INP_unit_add(marked(symbol), unit);
}

// The gallon family on top of a gallon of `cubic_inches` and a fluid ounce
// of one `pints_per_floz`-th pint.
void add_gallons(double cubic_inches, double pints_per_floz) {
  bool error = false;
  const INP_Unit gal = INP_unit_apply(cubic_inches, INP_unit_parse("in3", error));
  const INP_Unit qt = INP_unit_apply(0.25, gal);
  const INP_Unit pt = INP_unit_apply(0.5, qt);
  INP_Unit floz = pt;
  floz.factor = pt.factor / pints_per_floz;
  INP_unit_add("gal", gal);
  INP_unit_add("qt", qt);
  INP_unit_add("pt", pt);
  INP_unit_add("floz", floz);
}

}  // namespace

INP_Unit INP_unit_make(double factor, const INP_Exponents& exponents, double offset) {
  INP_Unit unit;
  unit.factor = factor;
  unit.offset = offset;
  unit.exponent = exponents;
  return unit;
}

INP_Unit INP_unit_apply(double value, const INP_Unit& unit) {
  return INP_unit_make(value * unit.factor + unit.offset, unit.exponent);
}

void INP_unit_reset() { state().count = 0; }

void INP_unit_add(std::string_view symbol, const INP_Unit& unit) {
  UnitState& units = state();
  if (units.count == INP_UNITMAX) {
    LIST_write("WARNING: new unit cannot be added");
    return;
  }
  const Symbol key = padded(symbol);
  const bool repeated = find_entry(key) != nullptr;
  units.entries[units.count++] = UnitEntry{key, unit};
  if (repeated) {
    LIST_write("ERROR: ambiguous unit symbol ", trimmed(std::string_view(key.data(), key.size())));
    INP_stop(1);
  }
}

void INP_unit_init() {
  INP_unit_reset();
  const INP_Unit one = INP_unit_make();

  const INP_Unit m = base(INP_M);
  add_with_prefixes("m", m);
  INP_unit_add("Angstrom", INP_unit_apply(1e-10, m));
  const INP_Unit in = INP_unit_apply(0.0254, m);
  INP_unit_add("in", in);
  INP_unit_add("mil", INP_unit_apply(0.001, in));
  const INP_Unit ft = INP_unit_apply(12.0, in);
  INP_unit_add("ft", ft);
  const INP_Unit yd = INP_unit_apply(3.0, ft);
  INP_unit_add("yd", yd);
  INP_unit_add("mile", INP_unit_apply(1760.0, yd));
  const INP_Unit litre = INP_unit_apply(0.001, power(m, 3));
  add_with_prefixes("l", litre);
  add_with_prefixes("L", litre);

  const INP_Unit s = base(INP_S);
  add_with_prefixes("s", s);
  const INP_Unit min = INP_unit_apply(60.0, s);
  INP_unit_add("min", min);
  const INP_Unit h = INP_unit_apply(60.0, min);
  INP_unit_add("h", h);
  INP_unit_add("d", INP_unit_apply(24.0, h));

  const INP_Unit kg = base(INP_KG);
  INP_unit_add("kg", kg);
  const INP_Unit g = INP_unit_apply(0.001, kg);
  add_with_prefixes("g", g);
  const INP_Unit lb = INP_unit_apply(453.59237, g);
  INP_unit_add("lb", lb);
  INP_unit_add("oz", INP_unit_apply(0.0625, lb));

  const INP_Unit A = base(INP_A);
  add_with_prefixes("A", A);

  const INP_Unit K = base(INP_K);
  INP_unit_add("K", K);
  const double fahrenheit = 5.0 / 9.0;
  const INP_Unit celsius_scale = INP_unit_make(1.0, K.exponent, 273.15);
  const INP_Unit fahrenheit_scale = INP_unit_make(fahrenheit, K.exponent, 273.15 - 32.0 * fahrenheit);
  INP_unit_add(std::string{kDegree, 'C'}, celsius_scale);
  INP_unit_add(std::string{kDegree, 'F'}, fahrenheit_scale);
  INP_unit_add("degC", celsius_scale);
  INP_unit_add("degF", fahrenheit_scale);

  add_with_prefixes("mol", base(INP_MOL));
  add_with_prefixes("Hz", over(one, s));

  const INP_Unit N = over(times(kg, m), power(s, 2));
  add_with_prefixes("N", N);
  const INP_Unit lbf = INP_unit_apply(4.4482216152605, N);
  INP_unit_add("lbf", lbf);
  const INP_Unit Pa = over(N, power(m, 2));
  add_with_prefixes("Pa", Pa);
  add_with_prefixes("bar", INP_unit_apply(1e5, Pa));
  INP_unit_add("atm", INP_unit_apply(101325.0, Pa));
  INP_unit_add("mmHg", INP_unit_apply(101325.0 / 760.0, Pa));
  INP_unit_add("psi", over(lbf, power(in, 2)));

  const INP_Unit J = times(N, m);
  add_with_prefixes("J", J);
  add_with_prefixes("eV", INP_unit_apply(1.6021766208e-19, J));
  add_with_prefixes("cal(IT)", INP_unit_apply(4.1868, J));
  add_with_prefixes("cal(th)", INP_unit_apply(4.184, J));
  add_with_prefixes("cal", INP_unit_apply(4.184, J));
  const INP_Unit W = over(J, s);
  add_with_prefixes("W", W);
  const INP_Unit V = over(W, A);
  add_with_prefixes("V", V);
  add_with_prefixes("Ohm", over(V, A));
  const INP_Unit C = times(A, s);
  add_with_prefixes("C", C);
  INP_unit_add("Debye", INP_unit_apply(3.33564e-30, times(C, m)));

  INP_unit_add("%", INP_unit_apply(0.01, one));
  INP_unit_add("ppm", INP_unit_apply(1e-6, one));
  INP_unit_add("ppb", INP_unit_apply(1e-9, one));
}

INP_Unit INP_unit_find(std::string_view symbol, bool& error) {
  error = false;
  // A degree sign in UTF-8 (0xC2 0xB0) reads as the single character 176.
  std::string name(symbol);
  if (name.size() >= 2 && name[0] == '\xC2' && name[1] == kDegree) name.erase(0, 1);

  if (const UnitEntry* entry = find_entry(padded(name))) return entry->unit;
  if (name.size() > 1) {
    if (const Prefix* prefix = find_prefix(name[0])) {
      if (const UnitEntry* entry = find_entry(padded(marked(std::string_view(name).substr(1))))) {
        INP_Unit unit = entry->unit;
        unit.factor = prefix->value * unit.factor + unit.offset;
        unit.offset = 0.0;
        return unit;
      }
    }
  }
  LIST_write("ERROR: unknown unit symbol: ", trimmed(symbol));
  error = true;
  return INP_unit_make(0.0);
}

INP_Unit INP_unit_parse(std::string_view text, bool& error) {
  error = false;
  INP_Unit result = INP_unit_make();
  bool divide = false;
  int symbols = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_separator(c) || c == '1') {
      ++i;
      continue;
    }
    if (c == '/') {
      divide = true;
      ++i;
      continue;
    }
    const size_t start = i++;
    while (i < text.size() && !ends_symbol(text[i])) ++i;
    const std::string_view symbol = text.substr(start, i - start);

    bool has_exponent = false;
    int n = 1;
    if (i < text.size() && (is_digit(text[i]) || text[i] == '-')) {
      const size_t exponent_start = i;
      if (text[i] == '-') ++i;
      while (i < text.size() && is_digit(text[i])) ++i;
      const std::string_view exponent_text = text.substr(exponent_start, i - exponent_start);
      if (!read_exponent(exponent_text, n)) {
        LIST_write("ERROR: expecting an integer value behind ", symbol, " : ", exponent_text);
        error = true;
        break;
      }
      has_exponent = true;
    }

    bool unknown = false;
    const INP_Unit unit = INP_unit_find(symbol, unknown);
    ++symbols;
    if (unknown) {
      // An unknown symbol contributes the all-zero record; the result only
      // needs to stay finite, since the caller rejects it.
      error = true;
      result.factor = 0.0;
      result.offset = 0.0;
    } else if (!exponents_fit(result, unit, n, divide)) {
      LIST_write("ERROR: unit exponent out of range: ", text);
      error = true;
      break;
    } else {
      const INP_Unit part = has_exponent ? power(unit, n) : unit;
      if (divide) {
        result = over(result, part);
      } else {
        const double offset = has_exponent ? 0.0 : unit.offset;
        result = times(result, part);
        result.offset = offset;
      }
    }
    divide = false;
  }
  // A temperature scale keeps its offset only when it is the whole
  // expression; combined with other symbols (J/kg/degC) it is a difference.
  if (symbols > 1) result.offset = 0.0;
  return result;
}

std::string INP_unit_text(const INP_Unit& unit) {
  struct Base {
    INP_BaseUnit index;
    const char* symbol;
  };
  static constexpr Base kPrintOrder[] = {{INP_KG, "kg"}, {INP_A, "A"},   {INP_CD, "cd"}, {INP_M, "m"},
                                         {INP_S, "s"},   {INP_MOL, "mol"}, {INP_K, "K"}};
  std::string text;
  for (const Base& b : kPrintOrder) {
    const int e = unit.exponent[b.index];
    if (e == 0) continue;
    text += b.symbol;
    if (e != 1) text += std::to_string(e);
    text += ' ';
  }
  return text;
}

void INP_unit_print(const INP_Unit& unit) { std::fputs(INP_unit_text(unit).c_str(), stdout); }

double INP_unit_convert(const INP_Unit& quantity, std::string_view target, bool& error) {
  const INP_Unit unit = INP_unit_parse(target, error);
  if (error) return 0.0;
  const double value = (quantity.factor - unit.offset) / unit.factor;
  if (!quantity.same_dimension(unit)) {
    const std::string line = " ERROR: argument must have unit [" + INP_unit_text(unit) +
                             "] ,but given is [" + INP_unit_text(quantity) + " ]\n";
    std::fputs(line.c_str(), stdout);
    error = true;
  }
  return value;
}

void INP_use_us_units() { add_gallons(231.0, 16.0); }

void INP_use_imperial_units() { add_gallons(277.42, 20.0); }

int INP_unit_count() { return state().count; }

std::string INP_unit_symbol(int position) {
  if (position < 1 || position > state().count) return "";
  const Symbol& symbol = state().entries[position - 1].symbol;
  return trimmed(std::string_view(symbol.data(), symbol.size()));
}

INP_Unit INP_unit_record(int position) {
  if (position < 1 || position > state().count) return INP_unit_make(0.0);
  return state().entries[position - 1].unit;
}
