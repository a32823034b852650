/*
 * Provides two custom SUNDIALS linear solvers: a dense LU solver that calls LAPACK dgetrf/dgetrs
 * on a SUNDenseMatrix's column-major data, and a wrapper that solves with an inner solver for M
 * and, when an external flag is set, corrects each solution by Sherman–Morrison to solve with M -
 * u v^T. Setup must come before solve. Setup factors the matrix, and for the wrapper it also
 * stores z = M^{-1} u and the denominator 1 - v·z, which each solve reuses. The wrapper frees its
 * inner solver and two work vectors. The u, v and active arrays are borrowed pointers, read at
 * every setup and solve.
 */
#include "bdf/bdf_linsol.h"

#include <cmath>
#include <vector>

#include <nvector/nvector_serial.h>
#include <sunmatrix/sunmatrix_dense.h>

extern "C" {
// LAPACK's Fortran entry points, so every argument is passed by pointer.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
// The trailing size_t is the hidden length of the one-character trans argument, as Fortran
// character arguments expect.
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, size_t trans_len);
}

namespace {

// ---- dense LU on LAPACK ------------------------------------------------------------

struct LapackDense {
  // Order of the square matrix. It is used for m, n and both leading dimensions, so the
  // SUNDenseMatrix must be exactly n by n.
  int n = 0;
  // Row interchanges written by dgetrf in setup and read by dgetrs in every later solve. It holds
  // n entries.
  std::vector<int> ipiv;
  // Raw LAPACK info from the last setup or solve, returned by the lastflag op.
  sunindextype last_flag = 0;
};

LapackDense* dense_content(SUNLinearSolver S) { return static_cast<LapackDense*>(S->content); }

SUNLinearSolver_Type direct_type(SUNLinearSolver) { return SUNLINEARSOLVER_DIRECT; }
SUNLinearSolver_ID custom_id(SUNLinearSolver) { return SUNLINEARSOLVER_CUSTOM; }
int no_op(SUNLinearSolver) { return SUNLS_SUCCESS; }

// Factors A in place, so after setup the matrix data holds L and U rather than the original
// entries.
int dense_setup(SUNLinearSolver S, SUNMatrix A) {
  LapackDense* c = dense_content(S);
  int info = 0;
  dgetrf_(&c->n, &c->n, SUNDenseMatrix_Data(A), &c->n, c->ipiv.data(), &info);
  c->last_flag = info;
  // A zero pivot is recoverable: IDA retries with a smaller step.
  return info == 0 ? SUNLS_SUCCESS : (info > 0 ? SUNLS_LUFACT_FAIL : SUNLS_PACKAGE_FAIL_UNREC);
}

// Copies b into x and then solves in place with the stored factors. The tolerance argument is
// ignored because the solve is direct.
int dense_solve(SUNLinearSolver S, SUNMatrix A, N_Vector x, N_Vector b, realtype) {
  LapackDense* c = dense_content(S);
  N_VScale(1.0, b, x);
  const char trans = 'N';
  const int one = 1;
  int info = 0;
  dgetrs_(&trans, &c->n, &one, SUNDenseMatrix_Data(A), &c->n, c->ipiv.data(), N_VGetArrayPointer(x), &c->n, &info,
          1);
  c->last_flag = info;
  return info == 0 ? SUNLS_SUCCESS : SUNLS_PACKAGE_FAIL_UNREC;
}

sunindextype dense_last_flag(SUNLinearSolver S) { return dense_content(S)->last_flag; }

// Deletes the content first, then frees the generic object and its ops table through
// SUNLinSolFreeEmpty.
int dense_free(SUNLinearSolver S) {
  if (S == nullptr) return SUNLS_SUCCESS;
  delete dense_content(S);
  S->content = nullptr;
  SUNLinSolFreeEmpty(S);
  return SUNLS_SUCCESS;
}

// ---- rank-one correction ---------------------------------------------------------

struct RankOne {
  // Solves with the uncorrected matrix M. This solver owns it and frees it in rank_one_free.
  SUNLinearSolver inner = nullptr;
  // z holds M^{-1} u after a corrected setup. u is an N_Vector copy of u_values, needed because
  // the inner solve takes vectors.
  N_Vector z = nullptr, u = nullptr;
  // Borrowed arrays of at least the vector length. They must outlive this solver and are reread at
  // every setup.
  const double* u_values = nullptr;
  const double* v_values = nullptr;
  const bool* active = nullptr;
  bool corrected = false;  // whether the last setup had a rank-one part
  // Holds 1 - v·z, the Sherman–Morrison denominator for M - u v^T.
  double denominator = 1.0;
};

RankOne* rank_one_content(SUNLinearSolver S) { return static_cast<RankOne*>(S->content); }

// Takes its length from x, so v_values must have at least that many entries.
double dot_v(const RankOne* c, N_Vector x) {
  const double* a = N_VGetArrayPointer(x);
  const sunindextype n = N_VGetLength(x);
  double sum = 0.0;
  for (sunindextype i = 0; i < n; ++i) sum += c->v_values[i] * a[i];
  return sum;
}

int rank_one_initialize(SUNLinearSolver S) { return SUNLinSolInitialize(rank_one_content(S)->inner); }

int rank_one_setup(SUNLinearSolver S, SUNMatrix A) {
  RankOne* c = rank_one_content(S);
  const int flag = SUNLinSolSetup(c->inner, A);
  // Cleared first, so a failed or inactive setup leaves solve with the plain inner result.
  c->corrected = false;
  if (flag != SUNLS_SUCCESS || !*c->active) return flag;
  double* u = N_VGetArrayPointer(c->u);
  const sunindextype n = N_VGetLength(c->u);
  for (sunindextype i = 0; i < n; ++i) u[i] = c->u_values[i];
  // Computes z = M^{-1} u with the factors just built.
  const int solved = SUNLinSolSolve(c->inner, A, c->z, c->u, 0.0);
  if (solved != SUNLS_SUCCESS) return solved;
  c->denominator = 1.0 - dot_v(c, c->z);
  // M - u v^T singular (or nearly): recoverable, IDA shortens the step.
  if (!std::isfinite(c->denominator) || std::fabs(c->denominator) < 1e-12) return SUNLS_LUFACT_FAIL;
  c->corrected = true;
  return SUNLS_SUCCESS;
}

int rank_one_solve(SUNLinearSolver S, SUNMatrix A, N_Vector x, N_Vector b, realtype tol) {
  RankOne* c = rank_one_content(S);
  const int flag = SUNLinSolSolve(c->inner, A, x, b, tol);
  if (flag != SUNLS_SUCCESS || !c->corrected) return flag;
  // Applies x = M^{-1}b + z (v·M^{-1}b)/(1 - v·z). For example, with M = 2, u = v = 1 and b = 3: z
  // = 0.5 and the denominator is 0.5. The inner x = 1.5, and the correction adds 1.5/0.5·0.5 =
  // 1.5, giving 3, which solves (2 - 1)x = 3.
  N_VLinearSum(1.0, x, dot_v(c, x) / c->denominator, c->z, x);
  return SUNLS_SUCCESS;
}

// Reports only the inner solver's flag. A denominator failure in setup appears only as the
// returned code.
sunindextype rank_one_last_flag(SUNLinearSolver S) { return SUNLinSolLastFlag(rank_one_content(S)->inner); }

int rank_one_free(SUNLinearSolver S) {
  if (S == nullptr) return SUNLS_SUCCESS;
  RankOne* c = rank_one_content(S);
  SUNLinSolFree(c->inner);
  N_VDestroy(c->z);
  N_VDestroy(c->u);
  delete c;
  S->content = nullptr;
  SUNLinSolFreeEmpty(S);
  return SUNLS_SUCCESS;
}

}  // namespace

// Returns nullptr if the empty solver cannot be allocated. The pivot array is sized once here, so
// n must match every matrix later passed to setup.
SUNLinearSolver BDF_lapack_dense(int n, SUNContext ctx) {
  SUNLinearSolver S = SUNLinSolNewEmpty(ctx);
  if (S == nullptr) return nullptr;
  auto* c = new LapackDense;
  c->n = n;
  c->ipiv.assign(static_cast<size_t>(n), 0);
  S->content = c;
  S->ops->gettype = direct_type;
  S->ops->getid = custom_id;
  S->ops->initialize = no_op;
  S->ops->setup = dense_setup;
  S->ops->solve = dense_solve;
  S->ops->lastflag = dense_last_flag;
  S->ops->free = dense_free;
  return S;
}

// Takes ownership of inner. like fixes the layout of the two work vectors, which must be
// serial-style vectors because setup and dot_v use raw array pointers.
SUNLinearSolver BDF_rank_one_solver(SUNLinearSolver inner, N_Vector like, const double* u, const double* v,
                                    const bool* active, SUNContext ctx) {
  SUNLinearSolver S = SUNLinSolNewEmpty(ctx);
  if (S == nullptr) return nullptr;
  auto* c = new RankOne;
  c->inner = inner;
  c->z = N_VClone(like);
  c->u = N_VClone(like);
  c->u_values = u;
  c->v_values = v;
  c->active = active;
  S->content = c;
  S->ops->gettype = direct_type;
  S->ops->getid = custom_id;
  S->ops->initialize = rank_one_initialize;
  S->ops->setup = rank_one_setup;
  S->ops->solve = rank_one_solve;
  S->ops->lastflag = rank_one_last_flag;
  S->ops->free = rank_one_free;
  return S;
}
