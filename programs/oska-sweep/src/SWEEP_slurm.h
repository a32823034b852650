// Sweeps on a Slurm cluster: the rows still to run are grouped into tasks
// of one or more rows, the tasks into job arrays that respect the
// cluster's MaxArraySize, and each array gets a batch script. A task finds
// its rows in a task file of the sweep folder, one line per task.
//
//   SWEEP/sweep.sbatch           the batch script of a single array
//   SWEEP/sweep-1.sbatch, ...    one per array when the tasks need several
//   SWEEP/slurm/tasks-N.txt      rows of each task ("1-3,7"), N new for each set of scripts
//   SWEEP/slurm/JOB_TASK.out     output of each array task
#pragma once

#include <string>
#include <vector>

// Slurm's default MaxArraySize: array indices run from 0 to 1000.
inline constexpr long kDefaultMaxArraySize = 1001;

struct SlurmOptions {
  int throttle = 0;                   // most array tasks of one array at a time; 0: no limit
  int rows_per_task = 1;              // rows one task runs one after the other
  long max_array_size = 0;            // 0: ask the cluster (scontrol show config)
  bool retry_failed = false;
  std::vector<std::string> extra;     // further #SBATCH options, e.g. "--partition=short"
};

// Row numbers in Slurm's array notation, e.g. "1-3,5,8-9".
std::string SWEEP_array_ranges(const std::vector<size_t>& rows);
// Reads that notation back; false with nothing read for anything else.
bool SWEEP_parse_ranges(const std::string& text, std::vector<size_t>& rows);

// MaxArraySize from the output of "scontrol show config"; 0 when it is not there.
long SWEEP_max_array_size_in(const std::string& config);

// Groups `rows` in their order into tasks of up to `rows_per_task` rows.
std::vector<std::vector<size_t>> SWEEP_slurm_tasks(const std::vector<size_t>& rows, int rows_per_task);
// Tasks one array may hold: its indices run from 1 and stay below MaxArraySize.
size_t SWEEP_tasks_per_array(long max_array_size);

struct SlurmScripts {
  std::vector<std::string> scripts;   // to submit, each with sbatch
  size_t rows = 0, tasks = 0;
  long max_array_size = 0;
  std::string max_array_source;       // where MaxArraySize came from
};

// Writes the task file and the batch scripts for the rows without a final
// status (failed ones too with retry_failed). False with a message when
// nothing is left to run or a file cannot be written.
bool SWEEP_write_slurm_scripts(const std::string& sweep, const std::string& self, size_t rows,
                               const SlurmOptions& options, SlurmScripts& written, std::string& error);

// Runs the rows of task `index` (1-based) of a task file one after the
// other (the job of one array task). Returns 0 when every run ended with 0,
// 1 otherwise; a task stopped by a signal ends at the row it was running.
int SWEEP_run_task(const std::string& sweep, const std::string& task_file, size_t index);
