// Steady state of a flowing tank, asked for by "steady yes" in <OSKA>.
//
// The run integrates to the last time of <T-PROFILE> as usual; from the
// state of the last record the program then solves f(y) = 0 of the same
// model (inlet, outlet, energy balance, wall, liquids, the algebraic rows
// included) at that time: damped Newton steps on the model's Jacobian
// (dense LU), and where Newton stalls, implicit Euler steps of B y' = f with
// a growing step (pseudo-transient steps) until Newton converges from their
// state. Amounts, coverages and wall-side concentrations are kept
// non-negative. The steady state is written as one more record at the last
// time, and its convergence figures go to oska.summary.
#pragma once

#include <span>
#include <string>

struct OskaRun;

// Offers the current item of <OSKA> to the option "steady"; true when taken.
bool STEADY_read_option();
// Whether the run asks for a steady state.
bool STEADY_requested();
// After <OSKA>: refuses "steady yes" for a tank without both an inlet and
// an outlet (a closed tank has no steady state but its equilibrium).
void STEADY_check();
// Forgets the option.
void STEADY_reset();

// Outcome of a steady solve.
struct SteadyResult {
  bool converged = false;
  // Weighted RMS norm of the last Newton correction (weights 1 / (rtol |y_i|
  // + atol_i), as the integrators' error test): below kSteadyConverged when
  // converged.
  double residual_norm = 0.0;
  int newton_iterations = 0;      // Newton iterations on f(y) = 0
  int pseudo_transient_steps = 0; // accepted implicit Euler steps
  int jacobians = 0;
  std::string reason;             // why it failed, empty when converged
};

// Norm of the Newton correction below which the state counts as steady.
inline constexpr double STEADY_CONVERGED = 0.01;

// Solves f(y) = 0 of the model at time t from y (the model prepared), and
// leaves the result in y: the steady state when converged, else the last
// state the solver reached.
SteadyResult STEADY_solve(double t, std::span<double> y);

// At the orderly end of a run that reached its end time: solves from the
// last record, writes the steady state as a record and its figures to the
// summary. A failure prints a message and marks the run as ended without a
// steady state (exit status 2); the records written before are kept.
void STEADY_finish(OskaRun& run);
