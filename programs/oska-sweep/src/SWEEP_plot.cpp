#include "SWEEP_plot.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "SWEEP_table.h"

namespace {

int index_of(const std::vector<std::string>& names, const std::string& name) {
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

bool as_number(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size();
}

// A text in single quotes for gnuplot; in labels and titles an underscore
// is kept from starting a subscript.
std::string gnuplot_text(const std::string& text, bool label = false) {
  std::string out;
  for (char c : text) {
    if (c == '\'') out += '\'';
    if (c == '_' && label) out += '\\';
    out += c;
  }
  return out;
}

// Axis label of a summary column: what it holds, with its unit.
std::string axis_label(const std::string& column) {
  static const std::map<std::string, std::string> known = {
      {"ignition_time_T0_plus_400K_s", "time at which T passes T0 + 400 K / s"},
      {"ignition_time_max_dTdt_s", "time of the largest dT/dt / s"},
      {"max_dTdt_K_per_s", "largest dT/dt / (K/s)"},
      {"t_end_s", "final time / s"},
      {"T_final_K", "final temperature / K"},
      {"wall_time_s", "wall time of the integration / s"},
      {"elapsed_s", "wall time of the run / s"},
      {"steps", "integrator steps"}};
  const auto it = known.find(column);
  return it == known.end() ? column : it->second;
}

// A value as a key for grouping: numbers by their value, so that 1 and 1.0
// fall into one line.
std::string value_key(const std::string& text) {
  double value = 0.0;
  if (!as_number(text, value)) return text;
  char key[40];
  std::snprintf(key, sizeof key, "%.17g", value);
  return key;
}

}  // namespace

bool SWEEP_parse_plot(const std::string& text, PlotRequest& request, std::string& error) {
  std::vector<std::string> parts;
  SWEEP_split_csv(text, parts);
  if (parts.size() < 2 || parts.size() > 3 || std::any_of(parts.begin(), parts.end(), [](auto& p) { return p.empty(); })) {
    error = "--plot wants Y,X or Y,X,SERIES (X may be written 1000/NAME), not \"" + text + "\"";
    return false;
  }
  request.y = parts[0];
  request.x = parts[1];
  if (const size_t slash = request.x.find('/'); slash != std::string::npos) {
    if (!as_number(request.x.substr(0, slash), request.x_scale) || request.x_scale == 0.0) {
      error = "--plot: \"" + parts[1] + "\" is not of the form NUMBER/NAME";
      return false;
    }
    request.x = request.x.substr(slash + 1);
  }
  if (parts.size() == 3) request.series = parts[2];
  return true;
}

std::vector<std::string> SWEEP_line_columns(const SweepTable& table, const std::string& x, const std::string& first) {
  std::vector<std::string> columns;
  for (size_t k = 0; k < table.names.size(); ++k) {
    if (table.names[k] == x) continue;
    const std::string one = value_key(table.rows.front()[k]);
    const bool varied = std::any_of(table.rows.begin(), table.rows.end(),
                                    [&](const std::vector<std::string>& row) { return value_key(row[k]) != one; });
    if (varied) columns.push_back(table.names[k]);
  }
  if (const auto it = std::find(columns.begin(), columns.end(), first); it != columns.end())
    std::rotate(columns.begin(), it, it + 1);
  return columns;
}

bool SWEEP_plot(const std::string& sweep, const SweepTable& table, const PlotRequest& request, std::string& error) {
  const std::string summary = sweep + "/summary.csv";
  std::ifstream in(summary);
  std::string line;
  std::vector<std::string> header, fields;
  if (!std::getline(in, line) || !SWEEP_split_csv(line, header)) {
    error = summary + ": cannot be read";
    return false;
  }
  const int y = index_of(header, request.y), x = index_of(header, request.x);
  for (const std::string& name : {request.y, request.x, request.series}) {
    if (!name.empty() && index_of(header, name) < 0) {
      error = summary + ": no column \"" + name + "\"";
      return false;
    }
  }
  // The lines: SERIES first, then every other column the table varies.
  std::vector<std::string> line_names = SWEEP_line_columns(table, request.x, request.series);
  if (!request.series.empty() && std::find(line_names.begin(), line_names.end(), request.series) == line_names.end())
    line_names.insert(line_names.begin(), request.series);
  std::vector<size_t> line_columns;
  for (const std::string& name : line_names) line_columns.push_back(static_cast<size_t>(index_of(header, name)));
  // Points per combination of values, in the order the combinations first
  // appear; the title shows the values as the first of their line wrote them.
  std::vector<std::string> order;
  std::map<std::string, std::string> titles;
  std::map<std::string, std::vector<std::pair<double, double>>> points;
  while (std::getline(in, line)) {
    SWEEP_split_csv(line, fields);
    if (fields.size() != header.size()) continue;
    double px = 0.0, py = 0.0;
    if (!as_number(fields[static_cast<size_t>(x)], px) || !as_number(fields[static_cast<size_t>(y)], py)) continue;
    if (request.log_y && py <= 0.0) continue;
    if (request.x_scale != 0.0) px = request.x_scale / px;
    std::string key, title;
    for (size_t k = 0; k < line_columns.size(); ++k) {
      key += value_key(fields[line_columns[k]]) + '\n';
      title += (k ? ", " : "") + line_names[k] + " = " + fields[line_columns[k]];
    }
    if (!points.count(key)) {
      order.push_back(key);
      titles[key] = line_columns.empty() ? request.y : title;
    }
    points[key].emplace_back(px, py);
  }
  if (order.empty()) {
    error = summary + ": no run has a value of " + request.y;
    return false;
  }
  const std::string data = sweep + "/plot.dat", script = sweep + "/plot.gp";
  {
    std::ofstream out(data, std::ios::trunc);
    out.precision(10);
    for (const std::string& key : order) {
      std::vector<std::pair<double, double>>& list = points[key];
      std::sort(list.begin(), list.end());
      out << "# " << titles[key] << '\n';
      for (const auto& [px, py] : list) out << px << ' ' << py << '\n';
      out << "\n\n";
    }
  }
  char scale[32];
  std::snprintf(scale, sizeof scale, "%g", request.x_scale);
  const std::string xlabel = request.x_scale != 0.0 ? scale + (" / " + request.x) : request.x;
  std::ofstream gp(script, std::ios::trunc);
  gp << "set terminal pngcairo size 800,600 font \",11\"\n"
     << "set output '" << gnuplot_text(request.png) << "'\n"
     << "set xlabel '" << gnuplot_text(xlabel, true) << "'\nset ylabel '" << gnuplot_text(axis_label(request.y), true) << "'\n"
     << "set grid\nset key outside right top\n"
     << (request.log_y ? "set logscale y\nset format y \"10^{%L}\"\n" : "") << "plot ";
  for (size_t i = 0; i < order.size(); ++i) {
    gp << (i ? ", " : "") << "'" << gnuplot_text(data) << "' index " << i << " using 1:2 with linespoints pointtype 7 "
       << "linewidth 2 title '" << gnuplot_text(titles[order[i]], true) << "'";
  }
  gp << '\n';
  gp.close();
  const pid_t child = fork();
  if (child == 0) {
    execlp("gnuplot", "gnuplot", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                ? "gnuplot is not installed (scripts/install-deps.sh installs it)"
                : "gnuplot failed on " + script;
    return false;
  }
  return true;
}
