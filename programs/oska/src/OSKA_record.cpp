#include "OSKA_record.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "EVA.h"
#include "OSKA_checks.h"
#include "OSKA_csv.h"
#include "OSKA_flows.h"
#include "OSKA_main.h"
#include "OSKA_progress.h"
#include "OSKA_rop.h"
#include "OSKA_steady.h"
#include "input/INP_basics.h"
#include "utils90/listout.h"

bool OSKA_model_jacobian() { return EVA_exact_jacobian() && std::getenv("OSKA_DIFFERENCE_JACOBIAN") == nullptr; }

void OskaStatistics::take(long seg_steps, long seg_model_calls, long seg_jacobians, long seg_factorisations) {
  segment[0] = seg_steps;
  segment[1] = seg_model_calls;
  segment[2] = seg_jacobians;
  segment[3] = seg_factorisations;
}

void OskaStatistics::close_segment() {
  steps += segment[0];
  model_calls += segment[1];
  jacobians += segment[2];
  factorisations += segment[3];
  segment[0] = segment[1] = segment[2] = segment[3] = 0;
}

void OskaStatistics::print() {
  close_segment();
  if (std::getenv("OSKA_STATISTICS") == nullptr) return;
  std::fprintf(stderr, "oska: %ld records, %ld steps, %ld model calls, %ld Jacobians, %ld LU factorisations\n",
               records, steps, model_calls, jacobians, factorisations);
}

void OSKA_run_begin(OskaRun& run, double t, std::span<const double> y, std::span<const double> ys) {
  const EvaState& s = EVA_state();
  SUMMARY_begin(s.profile_t.back(), s.textern_switch);
  OSKA_check_tolerance();
  run.saved.assign(y.begin(), y.end());
  // A plot file that cannot be written ends the run: its records would be lost.
  run.written = EVA_write_header() && EVA_write_step(t, y, ys);
  CSV_open();
  CSV_record(t, ys);
  ROP_open();
  ROP_record(t, y);
  FLOW_begin();
  SUMMARY_record(t, y);
  run.statistics.records = 1;
}

bool OSKA_run_record(OskaRun& run, double t, std::span<const double> y, std::span<const double> ys) {
  run.last_call_succeeded = true;
  std::copy(y.begin(), y.end(), run.saved.begin());
  run.written = EVA_write_step(t, y, ys);
  OSKA_progress(t, EVA_state().profile_t.back());
  CSV_record(t, ys);
  ROP_record(t, y);
  SUMMARY_record(t, y);
  ++run.statistics.records;
  if (FLOW_tank_emptied(y)) {
    std::printf(" Tank emptied: the outlet has removed the gas of the tank by t = %g s\n", t);
    run.end = SummaryEnd::tank_empty;
    return false;
  }
  return run.written;
}

bool OSKA_run_failure(OskaRun& run) {
  if (!run.last_call_succeeded) {
    LIST_write("Simulation stopped abnormally");
    run.end = SummaryEnd::stopped_abnormally;
    return false;
  }
  LIST_write("Trying reinitialization");
  run.statistics.close_segment();
  run.last_call_succeeded = false;
  return true;
}

void OSKA_run_restore(const OskaRun& run, std::span<double> y) {
  EvaState& s = EVA_state();
  std::copy(run.saved.begin(), run.saved.end(), y.begin());
  const size_t ng = static_cast<size_t>(s.ng), nl = static_cast<size_t>(s.nl), ns = static_cast<size_t>(s.ns);
  std::copy_n(y.begin(), ng, s.ngas.begin());
  std::copy_n(y.begin() + ng, nl, s.nliq.begin());
  std::copy_n(y.begin() + ng + nl, ns, s.cov.begin());
  s.T = y[ng + nl + ns + 1];
  s.H = EVA_enthalpy(s.T);
  y[ng + nl + ns] = s.H;
  std::copy(s.cg.begin(), s.cg.end(), s.c_s.begin());
}

void OSKA_run_stop(double t, std::span<double> y) {
  EvaState& s = EVA_state();
  if (!s.textern_switch) return;
  const size_t iH = static_cast<size_t>(s.ng + s.nl + s.ns);
  EVA_y_to_state(y);
  s.T = EVA_textern(t);
  s.H = EVA_enthalpy(s.T);
  y[iH] = s.H;
  y[iH + 1] = s.T;
  EVA_concentrations();
  std::copy_n(s.cg.begin(), EVA_wall_unknowns(), y.begin() + static_cast<long>(iH + 2));
}

void OSKA_run_finish(OskaRun& run) {
  if (run.written && run.end == SummaryEnd::completed && STEADY_requested()) STEADY_finish(run);
  if (!run.written) run.end = SummaryEnd::plot_not_written;
  OSKA_progress_finish();
  run.statistics.print();
  const OskaStatistics& st = run.statistics;
  SUMMARY_finish(run.end, {st.steps, st.model_calls, st.jacobians});

  std::vector<double>().swap(run.saved);
  CSV_close();
  ROP_close();
  const bool written = EVA_close_output() && run.written;
  EVA_release();
  INP_stop(run.end != SummaryEnd::completed || !written ? OSKA_RUN_FAILED : 0);
}
