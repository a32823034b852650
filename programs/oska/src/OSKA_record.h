// The integrator-independent part of the time loop: the first and every
// accepted record (plot file, progress, CSV copy, summary, the check for a
// tank emptied by its outlet), the recovery rule's messages, the counts of
// the run and the orderly end. Each integrator's loop calls these.
#pragma once

#include <span>
#include <vector>

#include "OSKA_summary.h"

// Counts of a run, printed on standard error at its end when the
// environment variable OSKA_STATISTICS is set; standard output keeps its
// layout. The integrator counts per start: a restart closes a segment.
struct OskaStatistics {
  long records = 0;
  long steps = 0, model_calls = 0, jacobians = 0, factorisations = 0;  // closed segments
  long segment[4] = {0, 0, 0, 0};                                       // the current one

  // The integrator's counts since its last start.
  void take(long seg_steps, long seg_model_calls, long seg_jacobians, long seg_factorisations);
  void close_segment();
  void print();
};

// Whether the integrators take the model's own Jacobian: wherever it is
// exact, unless the environment variable OSKA_DIFFERENCE_JACOBIAN asks for
// the integrators' difference quotients (to check one against the other).
bool OSKA_model_jacobian();

struct OskaRun {
  OskaStatistics statistics;
  SummaryEnd end = SummaryEnd::completed;
  bool written = false;              // every record so far in oska.plt
  bool last_call_succeeded = false;  // the integrator's last call ended with a step
  std::vector<double> saved;         // the last accepted state
};

// Starts the summary, warns of a tolerance too coarse for the tank, opens
// the outputs and writes the record of the start.
void OSKA_run_begin(OskaRun& run, double t, std::span<const double> y, std::span<const double> ys);
// One accepted step: keeps the state and writes its record. False when the
// loop must end: oska.plt could not be written, or the outlet emptied the tank.
bool OSKA_run_record(OskaRun& run, double t, std::span<const double> y, std::span<const double> ys);
// After an integrator's failure line: the first failure after a step prints
// "Trying reinitialization" and returns true (restart from run.saved); a
// failure right after a restart prints "Simulation stopped abnormally".
bool OSKA_run_failure(OskaRun& run);
// Back to the last good state: amounts, coverages and T from it, H from the
// caloric relation, wall-side concentrations from the bulk ones.
void OSKA_run_restore(const OskaRun& run, std::span<double> y);
// The start of the segment after a stop at t, before the integrator makes
// its values consistent: under the forced temperature T takes the
// profile's value after the stop, H that of the caloric relation and the
// wall-side concentrations the bulk ones, so that a jump of the profile is
// not left to the integrator's iteration. Other tanks keep y as it is.
void OSKA_run_stop(double t, std::span<double> y);
// Closes the outputs, prints the counts and the summary and ends the
// process (status 0, or OSKA_RUN_FAILED).
[[noreturn]] void OSKA_run_finish(OskaRun& run);
