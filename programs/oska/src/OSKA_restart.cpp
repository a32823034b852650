// Restart from a record: reading the record back and mapping its columns
// onto the state of this run.
#include "OSKA_restart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "EVA.h"
#include "input/STR_proc.h"
#include "quillax/QXSG.h"
#include "quillax/QXSL.h"
#include "quillax/QXSS.h"

namespace {

constexpr size_t kPlotWidth = 15;  // the plot file's names are cut to its field width
// Amounts, coverages and concentrations below this are rounding debris of
// the integration (records hold values such as -5.5e-35): they start as 0.
constexpr double kClip = 1e-300;

// The column names in the writers' order; `name` forms one name of a
// prefix, a species or quantity name and its unit.
std::vector<std::string> columns(std::string (*name)(std::string_view, std::string_view, std::string_view)) {
  const EvaState& s = EVA_state();
  std::vector<std::string> c;
  c.push_back(name("", "time", "s"));
  c.push_back(name("", "Textern", "K"));
  c.push_back(name("", "T", "K"));
  const bool csv = c[0] != "time";
  for (int i = 1; i <= s.ng; ++i) c.push_back(name(csv ? "x_" : "", QXSG_name(i), "-"));
  for (int j = 1; j <= s.nl; ++j) c.push_back(name(csv ? "n_" : "", QXSL_name(j), "mol"));
  c.push_back(name("", "mass", "kg"));
  c.push_back(name("", "volume", "m3"));
  c.push_back(name("", "V_gas", "m3"));
  for (int P = 1; P <= s.nphases; ++P) c.push_back(name("m_", QXSL_phase_name(P), "kg"));
  c.push_back(name("", "Film_thick", "m"));
  if (s.surfchem) {
    for (int i = 1; i <= s.ng; ++i) c.push_back(name("cg_", QXSG_name(i), "mol/m3"));
    for (int i = 1; i <= s.ncs; ++i) c.push_back(name("c_s_", QXSG_name(i), "mol/m3"));
    for (int k = 1; k <= s.ns; ++k) c.push_back(name("cov_", QXSS_name(k), "-"));
  }
  c.push_back(name("", "heat_flow", "W"));
  return c;
}

std::string plot_name(std::string_view prefix, std::string_view text, std::string_view) {
  std::string name = std::string(prefix) + std::string(STR_trim(text));
  name = std::string(STR_trim(name)).substr(0, kPlotWidth);
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  return name;
}

std::string csv_name(std::string_view prefix, std::string_view text, std::string_view unit) {
  return std::string(prefix) + std::string(STR_trim(text)) + " [" + std::string(unit) + "]";
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// What differs between the file's columns and this run's, or "" when they agree.
std::string difference(const std::vector<std::string>& found, const std::vector<std::string>& expected) {
  if (found == expected) return "";
  const std::set<std::string> in_file(found.begin(), found.end()), here(expected.begin(), expected.end());
  std::vector<std::string> only_file, only_here;
  for (const std::string& n : found)
    if (here.count(n) == 0) only_file.push_back(n);
  for (const std::string& n : expected)
    if (in_file.count(n) == 0) only_here.push_back(n);
  std::string text = "the record does not fit this input:";
  if (!only_file.empty()) text += " columns only in the file: " + listed(only_file) + ";";
  if (!only_here.empty()) text += " columns only in this input: " + listed(only_here) + ";";
  if (only_file.empty() && only_here.empty()) {
    size_t k = 0;
    while (k < found.size() && k < expected.size() && found[k] == expected[k]) ++k;
    text += " the columns are in another order (column " + std::to_string(k + 1) + " is " + found[k] +
            " in the file, " + expected[k] + " in this input)";
  } else {
    text.pop_back();
  }
  return text;
}

std::string number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

// Row of the record at `time`: the nearest, the later one of equal times.
bool choose_row(const PlotTable& table, bool time_given, double time, size_t& row, std::string& error) {
  if (table.rows.empty()) {
    error = "holds no records";
    return false;
  }
  row = table.rows.size() - 1;
  if (!time_given) return true;
  const double first = table.rows.front()[0], last = table.rows.back()[0];
  const double slack = 1e-6 * std::max(std::fabs(first), std::fabs(last));
  if (!(time >= first - slack && time <= last + slack)) {
    error = "time " + number(time) + " s lies outside its records (" + number(first) + " to " + number(last) + " s)";
    return false;
  }
  double best = INFINITY;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const double distance = std::fabs(table.rows[r][0] - time);
    if (distance <= best) {
      best = distance;
      row = r;
    }
  }
  return true;
}

// The value of column `k` in `row`; false, naming the column, when it is
// not a number.
bool take(const PlotTable& table, size_t row, size_t k, double& value, std::string& error) {
  value = table.rows[row][k];
  if (std::isfinite(value)) return true;
  error = "record at time " + number(table.rows[row][0]) + " s: " + table.names[k] + " is not a number";
  return false;
}

double clipped(double x) { return x > kClip ? x : 0.0; }

bool fill(const PlotTable& table, size_t row, bool csv, RestartRecord& record, std::string& error) {
  const EvaState& s = EVA_state();
  const size_t ng = static_cast<size_t>(s.ng), nl = static_cast<size_t>(s.nl), ns = static_cast<size_t>(s.ns);
  // The columns the state is made of must hold numbers; the others
  // (Textern, volumes, phase masses, film thickness, bulk concentrations,
  // heat flow) are formed anew and may be "nan" (a film of a tank without
  // an interface).
  std::vector<double> v(table.names.size(), 0.0);
  const size_t first_wall = 3 + ng + nl + 4 + static_cast<size_t>(s.nphases) + ng;
  for (size_t k = 0; k < v.size(); ++k) {
    const bool used = k == 0 || k == 2 || (k >= 3 && k < 3 + ng + nl) || k == 3 + ng + nl || k == 5 + ng + nl ||
                      (s.surfchem && k >= first_wall && k + 1 < v.size());
    if (used && !take(table, row, k, v[k], error)) return false;
  }
  record.time = v[0];
  record.T = v[2];
  if (!(record.T > 0.0)) {
    error = "record at time " + number(record.time) + " s: T is not a positive temperature";
    return false;
  }
  size_t k = 3;
  record.ngas.assign(v.begin() + static_cast<long>(k), v.begin() + static_cast<long>(k + ng));
  k += ng;
  record.nliq.resize(nl);
  for (size_t j = 0; j < nl; ++j) record.nliq[j] = clipped(v[k + j]);
  k += nl;
  const double mass = v[k];
  const size_t V_gas = k + 2;
  k += 3 + static_cast<size_t>(s.nphases) + 1;  // mass, volume, V_gas, phase masses, film
  if (csv) {
    // Mole fractions: the gas amount is the gas mass over its mean molar
    // mass, which does not depend on the pressure of the earlier run. Where
    // the liquid outweighs the gas a hundredfold the difference of the
    // masses loses digits: there it is the gas volume's amount at this
    // input's pressure.
    double liquid_mass = 0.0, molar_mass = 0.0, sum = 0.0;
    for (size_t j = 0; j < nl; ++j) liquid_mass += record.nliq[j] * s.Ml[j];
    for (size_t i = 0; i < ng; ++i) {
      record.ngas[i] = clipped(record.ngas[i]);
      sum += record.ngas[i];
      molar_mass += record.ngas[i] * s.Mg[i];
    }
    const double gas_mass = std::max(mass - liquid_mass, 0.0);
    double total = sum > 0.0 && molar_mass > 0.0 ? gas_mass * sum / molar_mass : 0.0;
    if (gas_mass < 1e-2 * mass) total = std::max(v[V_gas], 0.0) * s.p / (EVA_R * record.T);
    for (double& n : record.ngas) n = sum > 0.0 ? clipped(n / sum * total) : 0.0;
  } else {
    for (double& n : record.ngas) n = clipped(n);
  }
  record.cov.assign(ns, 0.0);
  record.c_s.assign(static_cast<size_t>(s.ncs), 0.0);
  if (s.surfchem) {
    k += ng;  // bulk concentrations: the model forms them from the amounts
    for (size_t i = 0; i < record.c_s.size(); ++i) record.c_s[i] = clipped(v[k + i]);
    k += record.c_s.size();
    for (size_t i = 0; i < ns; ++i) record.cov[i] = clipped(v[k + i]);
  }
  return true;
}

// Whether the two tables hold the same records: their count and last time.
bool same_records(const PlotTable& plot, const PlotTable& csv) {
  if (plot.rows.size() != csv.rows.size() || plot.rows.empty()) return false;
  const double a = plot.rows.back()[0], b = csv.rows.back()[0];
  return std::fabs(a - b) <= 1e-6 * std::max(std::fabs(a), std::fabs(b));
}

}  // namespace

std::vector<std::string> RESTART_plot_columns() { return columns(plot_name); }
std::vector<std::string> RESTART_csv_columns() { return columns(csv_name); }

bool RESTART_load(const std::string& plot_path, bool time_given, double time, RestartRecord& record,
                  std::string& error) {
  PlotTable plot, csv;
  std::string message;
  if (!PLT_read_file(plot_path, plot, message)) {
    error = message;
    return false;
  }
  const std::string csv_path = (std::filesystem::path(plot_path).parent_path() / "oska.csv").string();
  bool use_csv = false;
  record.source = plot_path + " (the plot file's digits: no oska.csv beside it)";
  if (std::filesystem::exists(csv_path)) {
    if (PLT_read_csv_file(csv_path, csv, message) && same_records(plot, csv)) {
      use_csv = true;
      record.source = csv_path + " (full precision)";
    } else {
      record.source = plot_path + " (the plot file's digits: " + csv_path + " holds other records)";
    }
  }
  const PlotTable& table = use_csv ? csv : plot;
  const std::string& path = use_csv ? csv_path : plot_path;
  const std::string differs = difference(table.names, use_csv ? RESTART_csv_columns() : RESTART_plot_columns());
  size_t row = 0;
  if (!differs.empty()) {
    error = path + ": " + differs;
    return false;
  }
  if (!choose_row(table, time_given, time, row, message) || !fill(table, row, use_csv, record, message)) {
    error = path + ": " + message;
    return false;
  }
  return true;
}
