// Variable-order BDF integrator for B y' = f(t, y), B diagonal (zero
// entries make algebraic rows of index 1), on SUNDIALS IDA.
//
// The model has the extrapolation integrator's form: it returns f and the
// non-zero entries of B as triplets (1-based ir = ic, nz of them). IDA solves
// the residual F = B y' - f. Consistent initial values come first (the
// algebraic components and the derivatives of the differential ones), then
// every BDF_step takes one accepted step, never past the end time.
//
// Linear solvers: dense LU (LAPACK) or band (SUNDIALS) with the model's
// dense Jacobian or IDA's difference quotients, or sparse LU (KLU) with a
// Jacobian df/dy = S + u v^T on a fixed compressed-column pattern of S.
#pragma once

#include <string>
#include <vector>

// Model: f(t, y) into f, the diagonal of B as triplets; info < 0 on failure.
using BdfModel = void (*)(int n, int& nz, double t, const double* y, double* f, double* B, int* ir, int* ic,
                          int& info);
// Dense Jacobian df/dy, column-major: entry (i, j) at J[(i-1) + (j-1)*ldJ]
// (the extrapolation integrator's form; ys, ml, mu and flag are unused and
// every entry not written is zero). info < 0 on failure.
using BdfDenseJacobian = void (*)(int n, double t, const double* y, const double* ys, double* J, int ldJ, int ml,
                                  int mu, int flag, int& info);
// Sparse Jacobian df/dy = S + u v^T: S's values in the pattern's order,
// the rank-one factors u and v (length n; zero when there is none).
using BdfSparseJacobian = void (*)(double t, const double* y, double* values, double* u, double* v, int& info);

enum class BdfLinearSolver { dense, band, klu };

// What the sparse solver does with the rank-one part u v^T of df/dy.
enum class BdfRankOne {
  drop,              // left out of the iteration matrix (the residual stays exact)
  sherman_morrison,  // solves with the full matrix by a Sherman-Morrison correction
};

struct BdfOptions {
  double rtol = 1e-6, atol = 1e-20;
  // Absolute tolerance per component (length n), replacing atol when given.
  std::vector<double> atol_vector;
  double h_init = 0.0;  // first step; 0: IDA's own estimate
  double h_max = 0.0;   // largest step; 0: unlimited
  // Smallest step; a step that fails below it ends the integration. Steps
  // below the rounding of t (4 eps |t|) always end it: they would not move t.
  double h_min = 0.0;
  double t_end = 0.0;   // the integration never steps past it
  BdfLinearSolver solver = BdfLinearSolver::dense;
  int ml = 0, mu = 0;  // half-bandwidths of the band solver
  // Dense and band solvers: the model's Jacobian, or null for difference quotients.
  BdfDenseJacobian dense_jacobian = nullptr;
  // Sparse solver: pattern of S (0-based, ascending rows per column) and its Jacobian.
  std::vector<int> colptr, rowind;
  BdfSparseJacobian sparse_jacobian = nullptr;
  BdfRankOne rank_one = BdfRankOne::sherman_morrison;
  // Whether the algebraic components take part in the error test. Left
  // out, their accuracy follows from the differential ones (an algebraic
  // value formed by cancellation cannot meet a tiny atol).
  bool algebraic_error_test = false;
  // Newton iterations stop when their estimated error is below this
  // fraction of the error test's tolerance (IDA's default is 0.33; 0 keeps
  // it). A tighter value leaves less iteration error in the step's error
  // estimate.
  double newton_convergence = 0.0;
};

// Counts since the last start (BDF_init or BDF_restart).
struct BdfStatistics {
  long steps = 0;
  long model_calls = 0;  // difference-quotient calls included
  long jacobians = 0;
  long factorisations = 0;  // linear solver setups
  long newton_iterations = 0;
};

struct BdfWork;  // IDA memory, vectors, matrix and linear solver

struct BdfSolver {
  int n = 0;
  double t = 0.0;
  std::vector<double> y, yp;  // the state after the last accepted step
  // Last IDA return code (negative: failure) and its name; IDA's own
  // message of the failure, which is never printed.
  int flag = 0;
  std::string flag_name;
  std::string message;
  BdfWork* work = nullptr;
};

// Sets up IDA for n unknowns from (t0, y0) and computes consistent initial
// values. Returns the IDA code (negative: failure, also kept in s.flag).
int BDF_init(BdfSolver& s, int n, double t0, const double* y0, BdfModel model, const BdfOptions& options);
// Starts again from (t, y) with the same model and options (after a
// failure): consistent initial values anew, the counts from zero.
int BDF_restart(BdfSolver& s, double t, const double* y);
// Moves the end time, which the steps never pass and which the next start's
// consistent values look towards (it must then lie after the start): the
// end of the next segment of an integration that stops and restarts where
// its inputs change abruptly.
void BDF_set_end(BdfSolver& s, double t_end);
// One accepted step: s.t, s.y and s.yp after it. Returns the IDA code
// (0, 1 when the end time is reached, negative on failure).
int BDF_step(BdfSolver& s);
BdfStatistics BDF_statistics(const BdfSolver& s);
// Frees everything and leaves the record as a fresh one.
void BDF_free(BdfSolver& s);
