// oska.csv: the records as comma-separated values with named, unit-labelled
// columns.
#include "OSKA_csv.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "EVA.h"
#include "OSKA_names.h"
#include "input/INP_link.h"
#include "input/STR_proc.h"
#include "quillax/QXSG.h"
#include "quillax/QXSL.h"
#include "quillax/QXSS.h"

namespace {

// enabled holds the csv option from the input; file is non-null only between a successful CSV_open
// and CSV_close, and CSV_record writes nothing otherwise.
struct CsvState {
  bool enabled = false;
  std::FILE* file = nullptr;
};

CsvState& cs() {
  static CsvState state;
  return state;
}

// A header field "prefix name [unit]"; quoted when a species' own name
// holds a comma or a quote.
void column(std::string& header, std::string_view prefix, std::string_view name, std::string_view unit) {
  if (!header.empty()) header += ',';
  std::string field(prefix);
  field += STR_trim(name);
  field += " [";
  field += unit;
  field += ']';
  // The CSV quoting rule: the whole field is wrapped in quotes and each quote doubled, so prefix
  // x_, name a,b and unit - give "x_a,b [-]".
  if (field.find_first_of(",\"") != std::string::npos) {
    std::string quoted = "\"";
    for (char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    field = quoted + '"';
  }
  header += field;
}

// A value with 10 significant digits; "nan" for anything not finite, which
// pandas reads as a missing value.
void value(std::FILE* file, double x, bool first = false) {
  // Only the first value of a row goes without a leading comma.
  if (!first) std::fputc(',', file);
  if (std::isfinite(x)) {
    std::fprintf(file, "%.10g", x);
  } else {
    std::fputs("nan", file);
  }
}

}  // namespace

// Returns INP_key_yesno's result, so a section reader can try this option alongside its others.
bool CSV_read_option() { return INP_key_yesno("csv", 0, 1, cs().enabled); }

bool CSV_enabled() { return cs().enabled; }

// The column order here must match the value order in CSV_record; a file that cannot be opened
// leaves the run going with a warning and no CSV rows.
void CSV_open() {
  CsvState& c = cs();
  if (!c.enabled) return;
  c.file = std::fopen("oska.csv", "w");
  if (c.file == nullptr) {
    std::fprintf(stderr, " WARNING: oska.csv cannot be written\n");
    return;
  }
  const EvaState& s = EVA_state();
  std::string header;
  column(header, "", "time", "s");
  column(header, "", "Textern", "K");
  column(header, "", "T", "K");
  // Gas columns are mole fractions here, where oska.plt writes the amounts.
  for (int i = 1; i <= s.ng; ++i) column(header, "x_", NAMES_gas(i), "-");
  for (int j = 1; j <= s.nl; ++j) column(header, "n_", QXSL_name(j), "mol");
  column(header, "", "mass", "kg");
  column(header, "", "volume", "m3");
  column(header, "", "V_gas", "m3");
  for (int P = 1; P <= s.nphases; ++P) column(header, "m_", QXSL_phase_name(P), "kg");
  column(header, "", "Film_thick", "m");
  if (s.surfchem) {
    for (int i = 1; i <= s.ng; ++i) column(header, "cg_", NAMES_gas(i), "mol/m3");
    for (int i = 1; i <= s.ncs; ++i) column(header, "c_s_", NAMES_gas(i), "mol/m3");
    for (int k = 1; k <= s.ns; ++k) column(header, "cov_", NAMES_surface(k), "-");
  }
  column(header, "", "heat_flow", "W");
  std::fprintf(c.file, "%s\n", header.c_str());
}

void CSV_record(double t, std::span<const double> ys) {
  std::FILE* file = cs().file;
  if (file == nullptr) return;
  const EvaState& s = EVA_state();
  value(file, t, true);
  value(file, s.Textern);
  value(file, s.T);
  double total = 0.0;
  for (double n : s.ngas) total += n;
  // Fractions are taken against the summed gas amounts; an empty gas phase writes 0 for each
  // species rather than dividing by zero.
  for (double n : s.ngas) value(file, total > 0.0 ? n / total : 0.0);
  for (double n : s.nliq) value(file, n);
  value(file, EVA_total_mass());
  value(file, EVA_total_volume());
  value(file, EVA_gas_volume());
  for (int P = 1; P <= s.nphases; ++P) value(file, EVA_phase_mass(P));
  value(file, EVA_film_thickness());
  if (s.surfchem) {
    for (double c : s.cg) value(file, c);
    for (double c : s.c_s) value(file, c);
    for (double theta : s.cov) value(file, theta);
  }
  const size_t iH = static_cast<size_t>(s.ng + s.nl + s.ns);
  // ys holds the derivatives, with H at iH and T at iH + 1, so the heat flow is the heat capacity
  // times dT/dt minus dH/dt, the same value that oska.plt gets.
  value(file, EVA_gas_heat_capacity(s.T) * ys[iH + 1] - ys[iH]);
  std::fputc('\n', file);
}

void CSV_close() {
  CsvState& c = cs();
  // Setting file to null makes a second close, or a record after it, do nothing.
  if (c.file != nullptr) std::fclose(c.file);
  c.file = nullptr;
}

void CSV_reset() {
  CSV_close();
  // The reset also clears enabled, so a later run writes no CSV unless its own input asks for one.
  cs() = CsvState{};
}
