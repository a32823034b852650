// Running the rows of a sweep: one run in its case folder, and all rows on
// this machine through GNU parallel (Slurm: SWEEP_slurm.h).
#pragma once

#include <string>
#include <vector>

// Runs the reactor program in the case folder of `row` with its standard
// output in output.txt and its standard error in errors.txt, and records
// state, exit status, wall time and steps in run.status (under Slurm also
// the array task). A run that exceeds the settings' time limit is killed.
// A row whose run has ended with status 0 is not run again. SIGTERM, SIGINT
// and SIGHUP are passed on to the run; it is recorded as interrupted, or
// under Slurm as killed, and this program then ends by the same signal.
// Returns the exit status for the job runner: 0 for a run that ended with 0,
// otherwise 1.
int SWEEP_run_one(const std::string& sweep, size_t row);

struct LocalRunOptions {
  int jobs = 0;             // 0: one per core (parallel's default)
  bool retry_failed = false;
};

// From now on SIGTERM, SIGINT and SIGHUP stop the sweep instead of ending
// this program: a signal before the runs start keeps them from starting,
// one while they run is passed on to GNU parallel and every run under it.
void SWEEP_catch_stop_signals();
// The signal that stopped the sweep; 0 while none has come.
int SWEEP_stop_signal();

// Runs every row without a final status (failed and killed ones too with
// retry_failed) through GNU parallel, which keeps its job log in
// SWEEP/joblog. Shows runs done, failed and left on standard error while it
// runs when that is a terminal. A stop signal (see above) goes to the whole
// tree of processes under parallel; once it has ended, rows still marked
// running are recorded as interrupted, to run again on the next call.
// False with a message when parallel cannot be started.
bool SWEEP_run_local(const std::string& sweep, const std::string& self, size_t rows, const LocalRunOptions& options,
                     std::string& error);

// "runs: 12 done, 1 failed, 11 left"
std::string SWEEP_progress_text(size_t done, size_t failed, size_t left);
