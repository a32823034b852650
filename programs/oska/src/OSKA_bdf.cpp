#include "OSKA_bdf.h"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "OSKA_record.h"
#include "OSKA_stops.h"
#include "OSKA_summary.h"
#include "bdf/bdf.h"
#include "input/INP_basics.h"
#include "utils90/listout.h"

namespace {

BdfLinearSolver to_bdf(EvaLinearSolver solver) {
  switch (solver) {
    case EvaLinearSolver::klu: return BdfLinearSolver::klu;
    case EvaLinearSolver::band: return BdfLinearSolver::band;
    default: return BdfLinearSolver::dense;
  }
}

BdfOptions options_for(EvaLinearSolver solver) {
  const EvaState& s = EVA_state();
  BdfOptions o;
  o.rtol = s.rtol;
  o.atol = s.atol;
  o.h_init = s.h_ini;
  o.h_max = s.h_max;
  o.t_end = s.profile_t.back();
  o.solver = to_bdf(solver);
  // With atol 1e-20 mol IDA's default (0.33) leaves enough iteration error
  // in the local error estimate to cut steps needlessly: 0.1 took 11-20 %
  // fewer steps at rtol 1e-6 on GRI-Mech 3.0, n-dodecane and n-heptane.
  // (0.05 took fewer still, but failed twice to converge where a tank's
  // temperature crosses the 1000 K jump of the NASA fits.)
  o.newton_convergence = 0.1;
  // The algebraic unknowns (T, and the coverages and wall-side
  // concentrations where they are algebraic) take part in the error test,
  // as IDA's guide advises for index-1 systems. Measured against the
  // default integrator at rtol 1e-10 on GRI-Mech 3.0: the same ignition
  // time at rtol 1e-6 with 2 % fewer steps; at rtol 1e-8 an error of
  // 5e-8 of the ignition time against 5e-7 left out, with 19 % fewer steps.
  // The platinum wall takes 25 % more steps at the same accuracy.
  o.algebraic_error_test = true;
  if (OSKA_model_jacobian()) o.dense_jacobian = EVA_jacobian;
  const int n = EVA_unknowns();
  o.atol_vector.assign(static_cast<size_t>(n), s.atol);
  // atol is an amount: a coverage takes the share of the interface's
  // sites that amount makes (atol in coverage units of 1e-20 cannot be
  // met by Newton's iteration against coverages of order 1).
  if (s.A > 0.0) {
    for (int k = 0; k < s.ns; ++k) {
      const double factor = s.cov_factor[static_cast<size_t>(k)];
      if (factor > 0.0) o.atol_vector[static_cast<size_t>(s.ng + s.nl + k)] = s.atol * factor / s.A;
    }
  }
  if (solver == EvaLinearSolver::klu) {
    const EvaSparsePattern& p = EVA_iteration_pattern();
    o.colptr = p.colptr;
    o.rowind = p.rowind;
    o.sparse_jacobian = EVA_iteration_jacobian;
  }
  return o;
}

// The failure line on standard output; IDA's own message on standard error.
void failure_line(const BdfSolver& solver) {
  LIST_write("BDF integration failed (IDA error " + std::to_string(solver.flag) + " " + solver.flag_name + ")");
  SUMMARY_failure(solver.flag, solver.flag_name + ": " + solver.message);
  std::fflush(stdout);
  std::fprintf(stderr, " IDA: %s\n", solver.message.c_str());
}

void take(OskaStatistics& statistics, const BdfSolver& solver) {
  const BdfStatistics st = BDF_statistics(solver);
  statistics.take(st.steps, st.model_calls, st.jacobians, st.factorisations);
}

}  // namespace

bool OSKA_bdf_linear_solver(EvaLinearSolver& solver, std::string& refusal) {
  const bool exact = OSKA_model_jacobian();
  solver = EVA_state().linear_solver;
  if (solver == EvaLinearSolver::automatic) {
    // The sparse LU pays for large systems whose iteration matrix leaves
    // entries out (tanks with liquids or surfaces take every entry). It is
    // the pattern the sparse LU would factorise, built once either way.
    const int n = EVA_unknowns();
    const bool sparse = exact && n >= OSKA_SPARSE_FROM &&
                        EVA_iteration_pattern().rowind.size() < static_cast<size_t>(n) * static_cast<size_t>(n);
    solver = sparse ? EvaLinearSolver::klu : EvaLinearSolver::dense;
  }
  if (solver == EvaLinearSolver::band) {
    refusal = "linear_solver band does not fit this model: the caloric row couples T to every amount, so the "
              "Jacobian is not banded; use auto, dense or klu";
    return false;
  }
  if (solver == EvaLinearSolver::klu && !exact) {
    refusal = "linear_solver klu needs the model's exact Jacobian, which this run lacks (OSKA_DIFFERENCE_JACOBIAN "
              "set); use auto or dense";
    return false;
  }
  return true;
}

void OSKA_run_bdf() {
  EvaLinearSolver choice = EvaLinearSolver::dense;
  std::string refusal;
  if (!OSKA_bdf_linear_solver(choice, refusal)) {
    LIST_write("ERROR: ", refusal);
    EVA_release();
    INP_stop(1);
  }
  const int n = EVA_unknowns();
  std::vector<double> y(static_cast<size_t>(n), 0.0);
  const std::vector<double> ys(static_cast<size_t>(n), 0.0);
  EVA_state_to_y(y);
  OskaRun run;
  OSKA_run_begin(run, 0.0, y, ys);

  const double t_end = EVA_state().profile_t.back();
  // A profile that ends at the start leaves nothing to integrate: the
  // record of the start is the run (consistent values need a later time).
  if (!(t_end > 0.0)) OSKA_run_finish(run);
  const OskaStops stops = OSKA_run_stops();
  EVA_select_profile_piece(0.0);
  double segment_end = stops.segment_end(0.0);
  BdfOptions options = options_for(choice);
  options.t_end = segment_end;
  BdfSolver solver;
  int flag = BDF_init(solver, n, 0.0, y.data(), EVA_residual, options);
  take(run.statistics, solver);
  while (true) {
    if (flag < 0) {
      failure_line(solver);
      if (!OSKA_run_failure(run)) break;
      OSKA_run_restore(run, y);
      // The last good state of a failure at a stop is the one before it.
      if (stops.starts_segment(solver.t)) OSKA_run_stop(solver.t, y);
      flag = BDF_restart(solver, solver.t, y.data());
      take(run.statistics, solver);
      continue;
    }
    if (!run.written || !(t_end > solver.t)) break;
    if (solver.t >= segment_end) {
      // The next segment: a fresh start from values made consistent with the
      // inputs after the stop (the later value of a jump).
      EVA_select_profile_piece(solver.t);
      y = solver.y;
      OSKA_run_stop(solver.t, y);
      segment_end = stops.segment_end(solver.t);
      BDF_set_end(solver, segment_end);
      run.statistics.close_segment();
      flag = BDF_restart(solver, solver.t, y.data());
      take(run.statistics, solver);
      continue;
    }
    flag = BDF_step(solver);
    take(run.statistics, solver);
    if (flag >= 0 && !OSKA_run_record(run, solver.t, solver.y, solver.yp)) break;
  }
  BDF_free(solver);
  OSKA_run_finish(run);
}
