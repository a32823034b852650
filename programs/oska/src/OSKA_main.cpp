// Driver: start-up, the one-step time loop with its recovery rule, and the
// orderly end.
#include "OSKA_main.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "EVA.h"
#include "OSKA_csv.h"
#include "OSKA_flows.h"
#include "OSKA_progress.h"
#include "OSKA_summary.h"
#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "input/PLTout.h"
#include "limex/limex_class.h"
#include "limex/xlimex.h"
#include "quillax/QXS.h"
#include "quillax/QXSL.h"
#include "quillax/QX_header.h"
#include "quillax/modQXR.h"
#include "utils90/exceptions.h"
#include "utils90/listout.h"
#include "washcoat/QX_ReadData.h"
#include "washcoat/WC_profile.h"

namespace {

constexpr const char* kInputFile = "oska.inp";


// Temperature, enthalpy and concentrations at t = 0.
void initial_state() {
  EvaState& s = EVA_state();
  const double T0 = EVA_textern(0.0);
  s.T = T0;
  s.Textern = T0;
  s.H = EVA_enthalpy(T0);
  // A tank without gas (no <GASPHASE>) has no gas volume: its gas
  // concentrations are 0, as the model's own concentrations make them.
  const double V = EVA_gas_volume();
  for (size_t i = 0; i < s.cg.size(); ++i) s.cg[i] = V > 0.0 ? s.ngas[i] / V : 0.0;
  std::copy(s.cg.begin(), s.cg.end(), s.c_s.begin());
  if (!s.surfchem) std::fill(s.cov.begin(), s.cov.end(), 0.0);
  s.cov_start = s.cov;
}

void fill_solver(LimexSolver& solver, int n) {
  const EvaState& s = EVA_state();
  solver.n = n;
  solver.t = 0.0;
  solver.t_End = s.profile_t.back();
  solver.h = s.h_ini;
  EVA_state_to_y(std::span<double>(solver.y.data(), static_cast<size_t>(n)));
  for (int i = 1; i <= n; ++i) {
    solver.ys(i) = 0.0;
    solver.rTol(i) = s.rtol;
    solver.aTol(i) = s.atol;
    solver.positive(i) = 0;
  }
  solver.Iopt.clear();
  solver.Iopt(6) = s.surfchem ? 1 : 0;  // consistent initial values of the algebraic components
  // The model's own Jacobian where it is exact, unless OSKA_DIFFERENCE_JACOBIAN
  // asks for the integrator's difference quotients (to check one against the other).
  solver.Iopt(7) = EVA_exact_jacobian() && std::getenv("OSKA_DIFFERENCE_JACOBIAN") == nullptr ? 1 : 0;
  solver.Iopt(8) = n;                   // full Jacobian
  solver.Iopt(9) = n;
  solver.Iopt(10) = 1;                  // reuse of the Jacobian
  solver.Iopt(12) = 1;                  // return after every accepted step
  solver.Ropt.clear();
  solver.Ropt(1) = s.h_max;
  solver.status.clear();
}

// Counts of a run, printed on standard error at its end when the
// environment variable OSKA_STATISTICS is set; standard output keeps its
// layout. The integrator counts per start: a restart closes a segment.
struct RunStatistics {
  long records = 0;
  long steps = 0, model_calls = 0, jacobians = 0, factorisations = 0;  // closed segments
  long segment[4] = {0, 0, 0, 0};                                       // the current one

  void take(const LimexSolver& solver) {
    segment[0] = solver.Iopt(28);
    segment[1] = solver.Iopt(24) + solver.Iopt(25);
    segment[2] = solver.Iopt(29);
    segment[3] = solver.Iopt(26);
  }
  void close_segment() {
    steps += segment[0];
    model_calls += segment[1];
    jacobians += segment[2];
    factorisations += segment[3];
    segment[0] = segment[1] = segment[2] = segment[3] = 0;
  }
  void print() {
    close_segment();
    if (std::getenv("OSKA_STATISTICS") == nullptr) return;
    std::fprintf(stderr, "oska: %ld records, %ld steps, %ld model calls, %ld Jacobians, %ld LU factorisations\n",
                 records, steps, model_calls, jacobians, factorisations);
  }
};

// The failure line on standard output as specified; its meaning follows on
// standard error, so that standard output keeps its layout.
void failure_line(int error) {
  LIST_write("Limex integration failed (error ", error, ")");
  SUMMARY_failure(error);
  std::fflush(stdout);
  std::fprintf(stderr, " error %d means: %s\n", error, OSKA_error_meaning(error).c_str());
}

// Back to the last good state: amounts, coverages and T from it, H from the
// caloric relation, wall-side concentrations from the bulk ones.
void reinitialise(LimexSolver& solver, const std::vector<double>& saved) {
  EvaState& s = EVA_state();
  const int n = solver.n;
  std::copy(saved.begin(), saved.end(), solver.y.data());
  const std::span<double> y(solver.y.data(), static_cast<size_t>(n));
  const size_t ng = static_cast<size_t>(s.ng), nl = static_cast<size_t>(s.nl), ns = static_cast<size_t>(s.ns);
  std::copy_n(y.begin(), ng, s.ngas.begin());
  std::copy_n(y.begin() + ng, nl, s.nliq.begin());
  std::copy_n(y.begin() + ng + nl, ns, s.cov.begin());
  s.T = y[ng + nl + ns + 1];
  s.H = EVA_enthalpy(s.T);
  y[ng + nl + ns] = s.H;
  std::copy(s.cg.begin(), s.cg.end(), s.c_s.begin());
  solver.Iopt(16) = 0;
}

}  // namespace

void EVA_setup() {
  INP_init();
  if (!INP_open(INP_MAIN_FILE, kInputFile)) {
    LIST_write("ERROR: can't open file ", kInputFile);
    INP_stop(1);
  }
  QX_ReadData();
  QX_header("QUILLAX * OSKA", "Well-mixed tank reactor: gas, liquid and surface chemistry", {}, {},
            std::string_view(" "));
  EVA_allocate();
  if (INP_tag("OSKA", 1, 1)) {
    EVA_read_reactor();
    EVA_check_start();
  }
  INP_check_end();
  INP_close(INP_MAIN_FILE);
}

void OSKA_main() {
  QXSL_enable();
  EVA_setup();
  EVA_run();
}

void OSKA_reset() {
  for (int handle = 1; handle <= PLT_MAX_HANDLE; ++handle) PLT_close(handle);
  EVA_reset();
  OSKA_progress_reset();
  SUMMARY_reset();
  FLOW_reset();
  CSV_reset();
  QXWC_Reset();
  QXR_Reset();
  QXS_reset();
  LIMEX_reset();
  COND_reset_all();
  INP_reset();
}

void EVA_run() {
  EVA_prepare_model();
  initial_state();

  const EvaState& s = EVA_state();
  const int n = EVA_unknowns();
  LimexSolver solver;
  LimexSolver_init(solver, n);
  fill_solver(solver, n);
  std::vector<double> saved(static_cast<size_t>(n), 0.0);

  const auto y = [&] { return std::span<const double>(solver.y.data(), static_cast<size_t>(n)); };
  const auto ys = [&] { return std::span<const double>(solver.ys.data(), static_cast<size_t>(n)); };
  // A plot file that cannot be written ends the run: its records would be lost.
  bool written = EVA_write_header() && EVA_write_step(solver.t, y(), ys());
  CSV_open();
  CSV_record(solver.t, ys());
  FLOW_begin();
  SUMMARY_begin(s.profile_t.back(), s.textern_switch);
  SUMMARY_record(solver.t, y());
  RunStatistics statistics;
  statistics.records = 1;

  bool last_call_succeeded = false;
  SummaryEnd end = SummaryEnd::completed;
  while (written && s.profile_t.back() > solver.t) {
    xlimex(solver, EVA_residual, EVA_jacobian);
    statistics.take(solver);
    const int error = solver.status(1);
    if (error >= 0) {
      last_call_succeeded = true;
      std::copy_n(solver.y.data(), n, saved.begin());
      written = EVA_write_step(solver.t, y(), ys());
      OSKA_progress(solver.t, solver.t_End);
      CSV_record(solver.t, ys());
      SUMMARY_record(solver.t, y());
      ++statistics.records;
      if (FLOW_tank_emptied(y())) {
        std::printf(" Tank emptied: the outlet has removed the gas of the tank by t = %g s\n", solver.t);
        end = SummaryEnd::tank_empty;
        break;
      }
    } else if (error == LIMEX_ERR_STEPS) {
      solver.Iopt(16) = 0;  // fresh start from the state reached
      statistics.close_segment();
    } else if (!last_call_succeeded) {
      failure_line(error);
      LIST_write("Simulation stopped abnormally");
      end = SummaryEnd::stopped_abnormally;
      break;
    } else {
      failure_line(error);
      LIST_write("Trying reinitialization");
      reinitialise(solver, saved);
      statistics.close_segment();
      last_call_succeeded = false;
    }
  }
  if (!written) end = SummaryEnd::plot_not_written;
  OSKA_progress_finish();
  statistics.print();
  SUMMARY_finish(end, {statistics.steps, statistics.model_calls, statistics.jacobians});

  std::vector<double>().swap(saved);
  CSV_close();
  written = EVA_close_output() && written;
  LimexSolver_free(solver);
  EVA_release();
  INP_stop(end != SummaryEnd::completed || !written ? OSKA_RUN_FAILED : 0);
}
