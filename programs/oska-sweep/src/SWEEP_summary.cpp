#include "SWEEP_summary.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>

#include "plotfile/PLT_reader.h"
#include "plotfile/PLT_results.h"

namespace {

constexpr size_t kTailLines = 5;

const std::vector<std::string>& result_names() {
  static const std::vector<std::string> names = {"row",     "state",   "exit",  "t_dT400", "t_max_dTdt",
                                                 "t_final", "T_final", "steps", "wall_s"};
  return names;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

// Result fields of a finished run from its plot file; empty fields and a
// note when the file cannot be read.
std::vector<std::string> results(const std::string& dir, const std::vector<std::string>& species, std::string& note) {
  std::vector<std::string> fields(4 + species.size());
  PlotTable table;
  const std::string path = dir + "/oska.plt";
  if (!PLT_read_file(path, table, note)) return fields;
  if (!PLT_result_fields(table, kIgnitionRise, species, fields, note) || !note.empty()) note = path + ": " + note;
  return fields;
}

}  // namespace

std::vector<std::string> SWEEP_summary_header(const SweepTable& table, const std::vector<std::string>& species,
                                              const SpeciesMap& names) {
  const std::vector<std::string>& fixed = result_names();
  std::vector<std::string> header = {fixed[0]};
  header.insert(header.end(), table.names.begin(), table.names.end());
  header.insert(header.end(), fixed.begin() + 1, fixed.begin() + 7);
  for (const std::string& name : species) header.push_back("X_" + names.original(names.native(name)));
  header.insert(header.end(), fixed.begin() + 7, fixed.end());
  return header;
}

bool SWEEP_is_result_name(const std::string& name) {
  const auto same = [&](const std::string& fixed) {
    return std::equal(fixed.begin(), fixed.end(), name.begin(), name.end(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  };
  return std::any_of(result_names().begin(), result_names().end(), same) ||
         (name.size() > 2 && (name[0] == 'X' || name[0] == 'x') && name[1] == '_');
}

bool SWEEP_collect(const std::string& sweep, const SweepTable& table, const std::vector<std::string>& species,
                   SummaryCounts& counts, std::string& error) {
  counts = SummaryCounts{};
  // Every case folder holds the template's species.map, if it has one; the
  // plot files name the species by their native names.
  SpeciesMap names;
  if (!PLT_read_species_map(SWEEP_case_dir(sweep, 1) + "/" + kSpeciesMapFile, names, error)) return false;
  std::vector<std::string> native;
  for (const std::string& name : species) native.push_back(names.native(name));
  std::ofstream summary(sweep + "/summary.csv", std::ios::trunc);
  std::ofstream failures(sweep + "/failures.txt", std::ios::trunc);
  if (!summary || !failures) {
    error = sweep + ": cannot write summary.csv or failures.txt";
    return false;
  }
  const auto csv_line = [&](const std::vector<std::string>& fields) {
    for (size_t k = 0; k < fields.size(); ++k) summary << (k ? "," : "") << SWEEP_csv_field(fields[k]);
    summary << '\n';
  };
  csv_line(SWEEP_summary_header(table, species, names));
  for (size_t row = 1; row <= table.rows.size(); ++row) {
    const std::string dir = SWEEP_case_dir(sweep, row);
    const std::optional<RunStatus> status = SWEEP_read_status(dir);
    std::vector<std::string> fields = {std::to_string(row)};
    fields.insert(fields.end(), table.rows[row - 1].begin(), table.rows[row - 1].end());
    std::string note;
    std::vector<std::string> found(4 + species.size());
    if (!SWEEP_is_final(status)) {
      ++counts.left;
      fields.push_back(status ? "unfinished" : "not run");
      fields.push_back("");
    } else {
      fields.push_back(status->state);
      fields.push_back(std::to_string(status->exit_status));
      if (status->state == "ok") {
        ++counts.done;
        found = results(dir, native, note);
      } else {
        ++counts.failed;
        note = status->state == "killed" ? "killed by signal " + std::to_string(status->exit_status)
                                         : "exit status " + std::to_string(status->exit_status);
      }
    }
    fields.insert(fields.end(), found.begin(), found.end());
    fields.push_back(status && status->steps >= 0 ? std::to_string(status->steps) : "");
    fields.push_back(SWEEP_is_final(status) ? number(status->wall) : "");
    csv_line(fields);
    if (note.empty()) continue;
    failures << "row " << row << " (" << dir << "): " << note << '\n';
    if (status && status->state != "ok")
      for (const char* file : {"output.txt", "errors.txt"})
        for (const std::string& line : SWEEP_last_lines(dir + "/" + file, kTailLines))
          failures << "  " << file << " | " << line << '\n';
  }
  return true;
}
