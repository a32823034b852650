// The folder of a sweep: its settings, the copy of its table, one case
// folder per row with the template's files and the row's variables, and the
// status file that a finished run leaves in its case folder.
//
//   SWEEP/sweep.conf          settings (key = value lines)
//   SWEEP/table.csv           the table the cases were made from
//   SWEEP/cases/0001/...      the template's files, sweep.def, output.txt, errors.txt, run.status
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SWEEP_table.h"

// The file of DEFINE commands in each case folder; the template's oska.inp
// must include it.
inline constexpr const char* kDefinesFile = "sweep.def";

struct SweepSettings {
  std::string template_dir;           // absolute
  std::string oska;                   // absolute path of the reactor program
  std::vector<std::string> species;   // species whose final mole fractions are summarised
  double timeout = 0.0;               // seconds a run may take; 0: no limit
};

struct RunStatus {
  std::string state;   // "running", "interrupted" (the sweep was stopped), "ok", "failed", "killed"
  int exit_status = 0; // the program's exit status, or the signal that ended it
  double wall = 0.0;   // seconds
  long steps = -1;     // integrator steps; -1 when the run did not report them
  std::string slurm_task;  // "JOB_TASK" of the Slurm array task that ran it; empty elsewhere
};

// Case folder of row `row` (1-based): SWEEP/cases/ and the row number with
// at least four digits.
std::string SWEEP_case_dir(const std::string& sweep, size_t row);

// Checks that `dir` holds an oska.inp that includes the variables file with
// {INCLUDE sweep.def}; false with a message otherwise.
bool SWEEP_check_template(const std::string& dir, std::string& error);

// Makes or reuses the sweep folder: a new folder gets the settings and a
// copy of the table; an existing one must have been made from the same
// table. Case folders are made for every row without a final status.
bool SWEEP_prepare(const std::string& sweep, const std::string& table_path, const SweepTable& table,
                   const SweepSettings& settings, std::string& error);

bool SWEEP_write_settings(const std::string& sweep, const SweepSettings& settings, std::string& error);
bool SWEEP_read_settings(const std::string& sweep, SweepSettings& settings, std::string& error);

// The status of a row's run; none when it has not been started.
std::optional<RunStatus> SWEEP_read_status(const std::string& case_dir);
// Written through a temporary file, so a reader never sees half of it.
bool SWEEP_write_status(const std::string& case_dir, const RunStatus& status);

// True for "ok", "failed" and "killed": the run has ended.
bool SWEEP_is_final(const std::optional<RunStatus>& status);

// Last `count` lines of a text file.
std::vector<std::string> SWEEP_last_lines(const std::string& path, size_t count);
