#include "SWEEP_summary.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>

#include "plotfile/PLT_reader.h"
#include "plotfile/PLT_results.h"

namespace {

constexpr size_t kTailLines = 5;

// Keys of oska.summary whose values fill the result columns of the same
// names, before the species columns.
const std::vector<std::string>& result_keys() {
  static const std::vector<std::string> keys = {"ignition_time_T0_plus_400K_s", "ignition_time_max_dTdt_s",
                                                "max_dTdt_K_per_s", "t_end_s", "T_final_K"};
  return keys;
}

// Keys of oska.summary after the species columns.
const std::vector<std::string>& cost_keys() {
  static const std::vector<std::string> keys = {"steps", "wall_time_s"};
  return keys;
}

// The columns the sweep fills itself.
const std::vector<std::string>& own_columns() {
  static const std::vector<std::string> names = {"row", "state", "exit", "elapsed_s"};
  return names;
}

std::string number(double value, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The key = value lines of a run's oska.summary; false when there is none.
bool read_run_summary(const std::string& path, std::map<std::string, std::string>& values) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find(" = ");
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 3);
  }
  return true;
}

// Final mole fractions of species that oska.summary does not list, from the
// last record of oska.plt, written as oska.summary writes its own. Fields
// already filled are kept; a problem sets `note`.
void plot_mole_fractions(const std::string& dir, const std::vector<std::string>& species,
                         std::vector<std::string>& fields, std::string& note) {
  const std::string path = dir + "/oska.plt";
  PlotTable table;
  ReactorColumns columns;
  std::string problem;
  if (!PLT_read_file(path, table, problem) || !PLT_reactor_columns(table, columns, problem) || table.rows.empty()) {
    note = problem.empty() ? path + ": no records" : problem;
    return;
  }
  for (size_t k = 0; k < species.size(); ++k) {
    if (!fields[k].empty()) continue;
    const int column = PLT_gas_column(table, columns, species[k]);
    if (column >= 0) {
      fields[k] = number(PLT_mole_fraction(table, columns, table.rows.size() - 1, column), "%.6g");
    } else if (note.empty()) {
      note = path + ": no gas species " + species[k] +
             (columns.gas_known ? "" : " (the gas species of a run with liquid phases are not known)");
    }
  }
}

// Result fields of a run that ended with status 0, in the order of the
// header; empty fields and a note for what cannot be read.
// `species` are the names oska.summary uses (the original names where a
// species map renames them), `native` the same species as oska.plt names them.
std::vector<std::string> results(const std::string& dir, const std::map<std::string, std::string>& summary,
                                 const std::vector<std::string>& species, const std::vector<std::string>& native,
                                 std::string& note) {
  const auto value = [&](const std::string& key) {
    const auto it = summary.find(key);
    return it == summary.end() ? std::string() : it->second;
  };
  std::vector<std::string> fields;
  for (const std::string& key : result_keys()) fields.push_back(value(key));
  std::vector<std::string> fractions;
  bool all_listed = true;
  for (const std::string& name : species) {
    fractions.push_back(value(SWEEP_species_column(name)));
    all_listed = all_listed && !fractions.back().empty();
  }
  if (!all_listed) plot_mole_fractions(dir, native, fractions, note);
  fields.insert(fields.end(), fractions.begin(), fractions.end());
  return fields;
}

// The reason a run was killed, for failures.txt: under Slurm the task's
// output file tells whether the workload manager ended it at its time limit.
std::string killed_reason(const std::string& sweep, const RunStatus& status) {
  std::string reason = "killed by signal " + std::to_string(status.exit_status);
  if (status.slurm_task.empty()) return reason;
  const std::string output = sweep + "/slurm/" + status.slurm_task + ".out";
  std::ifstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.find("DUE TO TIME LIMIT") != std::string::npos)
      return reason + " at the time limit of Slurm task " + status.slurm_task + " (" + output + ")";
  return reason + " (Slurm task " + status.slurm_task + ")";
}

}  // namespace

std::string SWEEP_species_column(const std::string& species) { return "x_" + species; }

std::vector<std::string> SWEEP_summary_header(const SweepTable& table, const std::vector<std::string>& species,
                                              const SpeciesMap& names) {
  std::vector<std::string> header = {"row"};
  header.insert(header.end(), table.names.begin(), table.names.end());
  header.insert(header.end(), {"state", "exit"});
  header.insert(header.end(), result_keys().begin(), result_keys().end());
  for (const std::string& name : species) header.push_back(SWEEP_species_column(names.original(names.native(name))));
  header.insert(header.end(), cost_keys().begin(), cost_keys().end());
  header.push_back("elapsed_s");
  return header;
}

bool SWEEP_is_result_name(const std::string& name) {
  const auto same = [&](const std::string& fixed) {
    return std::equal(fixed.begin(), fixed.end(), name.begin(), name.end(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  };
  for (const auto* names : {&result_keys(), &cost_keys(), &own_columns()})
    if (std::any_of(names->begin(), names->end(), same)) return true;
  const std::string prefix = SWEEP_species_column("");
  return name.size() > prefix.size() && same(prefix + name.substr(prefix.size()));
}

std::string SWEEP_state_label(const std::optional<RunStatus>& status) {
  return status && !status->state.empty() ? status->state : "not run";
}

bool SWEEP_collect(const std::string& sweep, const SweepTable& table, const std::vector<std::string>& species,
                   SummaryCounts& counts, std::string& error) {
  counts = SummaryCounts{};
  // Every case folder holds the template's species.map, if it has one; the
  // plot files name the species by their native names, oska.summary by the
  // original ones.
  SpeciesMap names;
  if (!PLT_read_species_map(SWEEP_case_dir(sweep, 1) + "/" + kSpeciesMapFile, names, error)) return false;
  std::vector<std::string> native, original;
  for (const std::string& name : species) {
    native.push_back(names.native(name));
    original.push_back(names.original(native.back()));
  }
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
    const bool ended = SWEEP_is_final(status);
    std::vector<std::string> fields = {std::to_string(row)};
    fields.insert(fields.end(), table.rows[row - 1].begin(), table.rows[row - 1].end());
    fields.push_back(SWEEP_state_label(status));
    // The signal that stopped an interrupted run is known too.
    const bool stopped = ended || (status && status->state == "interrupted");
    fields.push_back(stopped ? std::to_string(status->exit_status) : "");
    // A run writes its oska.summary when it gets past its input, also when
    // it fails later; one killed or stopped at its input has none.
    std::map<std::string, std::string> run_summary;
    const bool summarised = ended && read_run_summary(dir + "/oska.summary", run_summary);
    std::string note;
    std::vector<std::string> found(result_keys().size() + species.size());
    if (!ended) {
      ++counts.left;
    } else if (status->state == "ok") {
      ++counts.done;
      if (summarised) found = results(dir, run_summary, original, native, note);
      else note = dir + "/oska.summary: cannot be read";
    } else {
      ++counts.failed;
      note = status->state == "killed" ? killed_reason(sweep, *status)
                                       : "exit status " + std::to_string(status->exit_status);
    }
    fields.insert(fields.end(), found.begin(), found.end());
    // Steps of a run without oska.summary from its statistics line.
    const bool counted = ended && status->steps >= 0;
    fields.push_back(summarised ? run_summary["steps"] : counted ? std::to_string(status->steps) : "");
    fields.push_back(summarised ? run_summary["wall_time_s"] : "");
    fields.push_back(ended ? number(status->wall, "%.7g") : "");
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
