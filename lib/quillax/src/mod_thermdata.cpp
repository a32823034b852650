#include "quillax/mod_thermdata.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "input/INP_basics.h"
#include "qxs_state.h"
#include "qxs_thermo.h"
#include "quillax/QXS.h"
#include "quillax/atoms.h"
#include "utils90/decimal.h"
#include "utils90/listout.h"

namespace {

constexpr size_t kLineWidth = 80;

// Columns first..last (1-based) of an 80-column line; short lines read as
// blank-filled.
std::string_view columns(std::string_view line, size_t first, size_t last) {
  if (line.size() < first) return {};
  return line.substr(first - 1, std::min(last, line.size()) - first + 1);
}

// Digits with optional sign; returns the position after them.
size_t scan_digits(std::string_view t, size_t i, bool& any) {
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    any = true;
    ++i;
  }
  return i;
}

// The first token of a field in free format: leading blanks skipped, the
// token ends at a blank or comma.
std::string_view first_token(std::string_view field) {
  size_t start = 0;
  while (start < field.size() && field[start] == ' ') ++start;
  size_t end = start;
  while (end < field.size() && field[end] != ' ' && field[end] != ',') ++end;
  return field.substr(start, end - start);
}

// Parses [sign] digits [. digits] [(E|D) [sign] digits] completely.
bool parse_real_text(std::string_view t, double& value) {
  if (t.empty()) return false;
  size_t i = 0;
  bool mantissa_digits = false;
  if (t[i] == '+' || t[i] == '-') ++i;
  i = scan_digits(t, i, mantissa_digits);
  if (i < t.size() && t[i] == '.') i = scan_digits(t, i + 1, mantissa_digits);
  if (!mantissa_digits) return false;
  const size_t mantissa_end = i;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    bool exp_digits = false;
    i = scan_digits(t, i, exp_digits);
    if (!exp_digits) return false;
  }
  if (i != t.size()) return false;
  double v = 0.0;
  if (mantissa_end < t.size() && (t[mantissa_end] == 'D' || t[mantissa_end] == 'd')) {
    std::string text(t);
    text[mantissa_end] = 'E';
    v = DECIMAL_value(text);
  } else {
    v = DECIMAL_value(t);
  }
  // A number beyond the range of a double cannot be read.
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

// The value of mantissa times ten to the exponent, converted in one step.
double scaled_decimal(std::string_view mantissa, long long exponent) {
  std::array<char, 64> buffer;
  if (mantissa.size() + 24 > buffer.size()) {
    return DECIMAL_value(std::string(mantissa) + 'E' + std::to_string(exponent));
  }
  char* out = std::copy(mantissa.begin(), mantissa.end(), buffer.data());
  *out++ = 'E';
  out = std::to_chars(out, buffer.data() + buffer.size(), exponent).ptr;
  return DECIMAL_value(std::string_view(buffer.data(), static_cast<size_t>(out - buffer.data())));
}

}  // namespace

bool THERMDATA_free_real(std::string_view field, double& value) {
  return parse_real_text(first_token(field), value);
}

bool THERMDATA_free_int(std::string_view field, int& value) {
  const std::string_view t = first_token(field);
  size_t i = 0;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) ++i;
  bool any = false;
  if (scan_digits(t, i, any) != t.size() || !any || t.size() > 10) return false;
  // At most ten characters: the value fits a long long.
  long long v = 0;
  for (size_t k = i; k < t.size(); ++k) v = 10 * v + (t[k] - '0');
  if (t[0] == '-') v = -v;
  if (v > 2147483647LL || v < -2147483647LL - 1) return false;
  value = static_cast<int>(v);
  return true;
}

bool THERMDATA_coefficient(std::string_view field, double& value) {
  // The field without its blanks; a field longer than the buffer is read
  // through a string.
  std::array<char, 32> buffer;
  std::string long_field;
  std::string_view t;
  if (field.size() <= buffer.size()) {
    size_t n = 0;
    for (char c : field) {
      if (c != ' ') buffer[n++] = c;
    }
    t = std::string_view(buffer.data(), n);
  } else {
    for (char c : field) {
      if (c != ' ') long_field += c;
    }
    t = long_field;
  }
  if (t.empty()) {
    value = 0.0;
    return true;
  }
  // Split mantissa and exponent; the exponent may also start with a bare sign.
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  bool any = false;
  size_t j = scan_digits(t, i, any);
  bool point = false;
  if (j < t.size() && t[j] == '.') {
    point = true;
    j = scan_digits(t, j + 1, any);
  }
  if (!any) return false;
  int exponent = 0;
  if (j < t.size()) {
    size_t e = j;
    if (t[e] == 'E' || t[e] == 'e' || t[e] == 'D' || t[e] == 'd') ++e;
    else if (t[e] != '+' && t[e] != '-') return false;
    if (!THERMDATA_free_int(t.substr(e), exponent) || e == t.size()) return false;
  }
  // One decimal conversion of mantissa and exponent together, so that a
  // large exponent with a small mantissa is not taken as an overflow.
  const double v = scaled_decimal(t.substr(0, j), static_cast<long long>(exponent) - (point ? 0 : 8));
  // A coefficient beyond the range of a double cannot be read.
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

ThermRecord THERMDATA_parse(const ThermLines& lines) {
  ThermRecord r;
  const std::string_view l1 = lines[0];
  for (size_t f = 0; f < 4; ++f) {
    const size_t col = 25 + 5 * f;
    auto& e = r.elements[f];
    e.symbol = qxs::pad(columns(l1, col, col + 1), 2);
    for (char& c : e.symbol) {
      if (c == '0') c = ' ';
    }
    e.count_ok = THERMDATA_free_int(columns(l1, col + 2, col + 4), e.count);
    if (!e.count_ok) e.count = 0;
  }
  if (!THERMDATA_free_real(columns(l1, 47, 56), r.t_low)) return r;
  if (!THERMDATA_free_real(columns(l1, 57, 66), r.t_high)) return r;
  const std::string_view sw = columns(l1, 67, 74);
  if (qxs::trim(sw).empty()) {
    r.t_switch = 1000.0;
  } else if (!THERMDATA_free_real(sw, r.t_switch)) {
    return r;
  }
  // Line 2: upper a1..a5; line 3: upper a6, a7, lower a1..a3; line 4: lower a4..a7.
  double* targets[14] = {&r.upper[0], &r.upper[1], &r.upper[2], &r.upper[3], &r.upper[4],
                         &r.upper[5], &r.upper[6], &r.lower[0], &r.lower[1], &r.lower[2],
                         &r.lower[3], &r.lower[4], &r.lower[5], &r.lower[6]};
  for (size_t n = 0; n < 14; ++n) {
    const std::string_view line = lines[1 + n / 5];
    const size_t col = 1 + 15 * (n % 5);
    if (!THERMDATA_coefficient(columns(line, col, col + 14), *targets[n])) return r;
  }
  r.ok = true;
  return r;
}

// --- the loaded file ---------------------------------------------------------

void THERMDATA_load_lines(std::span<const std::string> lines) {
  auto& s = qxs::state();
  s.thermdata.clear();
  for (size_t i = 0; i + 4 <= lines.size(); i += 4) {
    ThermLines record;
    for (size_t j = 0; j < 4; ++j) record[j] = qxs::pad(lines[i + j], kLineWidth);
    s.thermdata.emplace(record[0].substr(0, 8), std::move(record));  // first one kept
  }
  s.thermdata_loaded = true;
}

namespace {

// The loaded record of a name, nullptr when there is none.
const ThermLines* record_lines(std::string_view name) {
  auto& s = qxs::state();
  if (!s.thermdata_loaded) qxs::load_thermdata_file();
  const auto it = s.thermdata.find(qxs::pad8(name));
  return it == s.thermdata.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<ThermLines> THERMDATA_find(std::string_view name) {
  const ThermLines* lines = record_lines(name);
  if (lines == nullptr) return std::nullopt;
  return *lines;
}

// --- reading a species' record ---------------------------------------------

namespace {

// Slot (0-based) of an element symbol in the atom-type list; a new symbol
// takes the first blank slot. A full list ends the run.
size_t atom_type_slot(std::string_view symbol) {
  auto& types = qxs::state().atom_types;
  for (size_t j = 0; j < types.size(); ++j) {
    if (qxs::trim(types[j]).empty()) types[j] = qxs::pad(symbol, 2);
    if (qxs::same_symbol(types[j], symbol)) return j;
  }
  LIST_write("Error: More than ATOMMAX atom types defined");
  LIST_write("check thermdata or increase parameter in parameterQX");
  LIST_write("found atom types:");
  for (const auto& t : types) std::printf("%-2.2s  ", t.c_str());
  std::printf("%-2.2s  \n", qxs::pad(symbol, 2).c_str());
  INP_stop(1);
}

}  // namespace

void QXS_read_thermdata(int k) { qxs::read_thermdata(k); }

void qxs::read_thermdata(int k) {
  auto& s = state();
  const std::string name = rec(k).symbol;
  const ThermLines* lines = record_lines(name);
  auto& r = rec(k);
  if (!lines) {
    LIST_write("WARNING: species ", name, " not found in thermdata");
    r.hcpinfo = {0.0, -1.0, 0.0};
    r.m = 0.0;
    r.natom.fill(0);
    r.lo.fill(0.0);
    r.hi.fill(0.0);
    return;
  }
  const ThermRecord t = THERMDATA_parse(*lines);
  r.m = 0.0;
  r.natom.fill(0);
  for (const auto& e : t.elements) {
    if (trim(e.symbol).empty()) continue;
    const size_t slot = atom_type_slot(e.symbol);
    if (!e.count_ok) continue;
    r.natom[slot] = e.count;
    if (e.count != 0) {
      const float product = ATOMS_weight(e.symbol) * static_cast<float>(e.count);
      r.m += static_cast<double>(product) * 0.001;
    }
  }
  r.hcpinfo = {t.t_low - 20.0, t.t_switch, t.t_high};
  r.hi = t.upper;
  r.lo = t.lower;
  if (!t.ok) {
    LIST_write("ERROR: incorrect thermdata for species ", name);
    COND_raise(s.err_thermo, "incorrect thermdata for species " + name);
    return;
  }
  for (auto& a : r.hi) a *= kR;
  for (auto& a : r.lo) a *= kR;
}

// --- evaluation ------------------------------------------------------------

using namespace qxs::thermo;

double QXS_cp(int k, double T) { return heat_capacity(qxs::rec(k), T); }

double QXS_h(int k, double T) { return enthalpy(qxs::rec(k), T); }

double QXS_fit_switch(int k) {
  const auto& r = qxs::rec(k);
  return without_data(r) ? std::nan("") : r.hcpinfo[1];
}

double QXS_s(int k, double T) {
  const auto& r = qxs::rec(k);
  if (without_data(r)) return 0.0;
  const Range x = select(r, T);
  double s = s_at(x.a, x.Te);
  if (T != x.Te) s += cp_at(x.a, x.Te) * std::log((T < 1.0 ? 1.0 : T) / x.Te);
  return s;
}

bool QXS_has_thermo(int k) {
  const auto& r = qxs::rec(k);
  if (without_data(r)) return false;
  return cp_at(r.lo.data(), r.hcpinfo[0]) >= 0.0;
}
