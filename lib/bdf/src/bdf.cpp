/*
 * Integrates B y' = f(t, y) with a diagonal B on IDA, keeping all IDA objects in a BdfWork record
 * that the BdfSolver owns. BDF_init builds the vectors (with this project's vector operations) and
 * the IDA memory, then start() guesses y' from f / B, marks algebraic rows and, on the first start
 * only, sets the options and attaches the linear solver before IDACalcIC. BDF_step takes one IDA
 * step and copies the state back into the record. The residual and Jacobian callbacks find the
 * record through IDA's user data, and the Jacobians use the B left by the latest model call.
 */
#include "bdf/bdf.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include <ida/ida.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_band.h>
#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_band.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include "bdf/bdf_linsol.h"
#include "bdf/bdf_vector.h"

struct BdfWork {
  // Back-pointer through which keep_message stores IDA's failure message in the solver record.
  BdfSolver* owner = nullptr;
  int n = 0;
  BdfModel model = nullptr;
  // A copy of the caller's options; BDF_set_end changes this copy's end time.
  BdfOptions options;
  SUNContext ctx = nullptr;
  void* ida = nullptr;
  N_Vector yy = nullptr, yp = nullptr, id = nullptr;
  SUNMatrix A = nullptr;
  SUNLinearSolver ls = nullptr;
  // The model's B as triplets, and as the diagonal of the last call.
  std::vector<double> B_entries, B;
  // Sized n, so the model can return at most n triplets.
  std::vector<int> ir, ic;
  // Sparse: the iteration matrix's pattern (S and the diagonal), where each
  // entry of S and each diagonal entry sit in it, S's values and u, v.
  std::vector<sunindextype> colptr, rowind, s_position, diagonal_position;
  std::vector<double> s_values, u, v;
  // The rank-one solver reads this flag through a pointer at every setup.
  bool rank_one = false;  // u v^T non-zero at the last Jacobian
};

namespace {

size_t sz(int n) { return static_cast<size_t>(n); }

// f and B at (t, y); false when the model fails or B is not a diagonal of order n.
bool evaluate(BdfWork& w, double t, const double* y, double* f) {
  // Example: nz = 2, ir = ic = {1, 3} sets B[0] and B[2] and leaves B[1] zero. A repeated index
  // keeps the last value. Clearing B first stops entries left out of this call from surviving the
  // previous one.
  int nz = 0, info = 0;
  w.model(w.n, nz, t, y, f, w.B_entries.data(), w.ir.data(), w.ic.data(), info);
  if (info < 0 || nz < 0 || nz > w.n) return false;
  std::fill(w.B.begin(), w.B.end(), 0.0);
  for (size_t k = 0; k < sz(nz); ++k) {
    const int i = w.ir[k];
    if (i != w.ic[k] || i < 1 || i > w.n) return false;
    w.B[sz(i - 1)] = w.B_entries[k];
  }
  return true;
}

// F = B y' - f; a failing model is recoverable (IDA shortens the step).
int residual(realtype t, N_Vector yy, N_Vector yp, N_Vector rr, void* user_data) {
  BdfWork& w = *static_cast<BdfWork*>(user_data);
  double* r = N_VGetArrayPointer(rr);
  // A positive return is IDA's recoverable failure. f is written into r and turned into the
  // residual in place.
  if (!evaluate(w, t, N_VGetArrayPointer(yy), r)) return 1;
  const double* p = N_VGetArrayPointer(yp);
  for (size_t i = 0; i < sz(w.n); ++i) r[i] = w.B[i] * p[i] - r[i];
  return 0;
}

// cj B - df/dy from the model's dense Jacobian.
int dense_jacobian(realtype t, realtype cj, N_Vector yy, N_Vector yp, N_Vector, SUNMatrix J, void* user_data,
                   N_Vector, N_Vector, N_Vector) {
  BdfWork& w = *static_cast<BdfWork*>(user_data);
  double* a = SUNDenseMatrix_Data(J);
  const size_t n = sz(w.n);
  // The model writes only some entries, so the rest must start at zero.
  std::fill(a, a + n * n, 0.0);
  int info = 0;
  w.options.dense_jacobian(w.n, t, N_VGetArrayPointer(yy), N_VGetArrayPointer(yp), a, w.n, 0, 0, 0, info);
  if (info < 0) return 1;
  // Negating gives -df/dy, and the loop below adds cj B on the diagonal (column-major, so (j, j)
  // sits at j + j n).
  for (size_t k = 0; k < n * n; ++k) a[k] = -a[k];
  for (size_t j = 0; j < n; ++j) a[j + j * n] += cj * w.B[j];
  return 0;
}

// cj B - S on the fixed pattern; u and v kept for the rank-one correction.
int sparse_jacobian(realtype t, realtype cj, N_Vector yy, N_Vector, N_Vector, SUNMatrix J, void* user_data, N_Vector,
                    N_Vector, N_Vector) {
  BdfWork& w = *static_cast<BdfWork*>(user_data);
  int info = 0;
  w.options.sparse_jacobian(t, N_VGetArrayPointer(yy), w.s_values.data(), w.u.data(), w.v.data(), info);
  if (info < 0) return 1;
  // The index arrays are rewritten from the fixed pattern, so the positions computed by
  // build_sparse_pattern always match.
  std::copy(w.colptr.begin(), w.colptr.end(), SUNSparseMatrix_IndexPointers(J));
  std::copy(w.rowind.begin(), w.rowind.end(), SUNSparseMatrix_IndexValues(J));
  double* a = SUNSparseMatrix_Data(J);
  // Diagonal entries that are not in S start from zero before cj B is added.
  std::fill(a, a + w.rowind.size(), 0.0);
  for (size_t k = 0; k < w.s_values.size(); ++k) a[w.s_position[k]] = -w.s_values[k];
  for (size_t j = 0; j < sz(w.n); ++j) a[w.diagonal_position[j]] += cj * w.B[j];
  const auto nonzero = [](double x) { return x != 0.0; };
  // u v^T is non-zero only when both u and v have a non-zero entry.
  w.rank_one = std::any_of(w.u.begin(), w.u.end(), nonzero) && std::any_of(w.v.begin(), w.v.end(), nonzero);
  return 0;
}

void keep_message(int, const char*, const char*, char* msg, void* user_data) {
  BdfWork& w = *static_cast<BdfWork*>(user_data);
  w.owner->message = msg;
}

// Only failures get a name. IDAGetReturnFlagName returns an allocated string, which is freed here.
int finish(BdfSolver& s, int flag) {
  s.flag = flag;
  if (flag < 0) {
    char* name = IDAGetReturnFlagName(flag);
    s.flag_name = name;
    std::free(name);
  } else {
    s.flag_name.clear();
  }
  return flag;
}

// The pattern of S with the diagonal added, and where S's entries land in it.
bool build_sparse_pattern(BdfWork& w) {
  // Example: n = 2, colptr {0, 1, 2}, rowind {1, 0}. This gives colptr {0, 2, 4} and rowind {0, 1,
  // 0, 1}, with s_position {1, 2} and diagonal_position {0, 3}.
  const BdfOptions& o = w.options;
  const int n = w.n;
  if (o.colptr.size() != sz(n + 1) || o.colptr[0] != 0 || o.sparse_jacobian == nullptr) return false;
  const size_t nnz = sz(o.colptr[sz(n)]);
  if (o.rowind.size() != nnz) return false;
  w.colptr.assign(sz(n + 1), 0);
  w.rowind.clear();
  w.s_position.assign(nnz, 0);
  w.diagonal_position.assign(sz(n), 0);
  for (int j = 0; j < n; ++j) {
    bool diagonal = false;
    for (int k = o.colptr[sz(j)]; k < o.colptr[sz(j + 1)]; ++k) {
      const int i = o.rowind[sz(k)];
      // Rows must lie in [0, n) and strictly ascend within a column; a repeated row is refused.
      if (i < 0 || i >= n || (k > o.colptr[sz(j)] && i <= o.rowind[sz(k - 1)])) return false;
      // The diagonal goes in before the first row at or below it. When that row is the diagonal
      // itself, S's entry and the diagonal share one position.
      if (!diagonal && i >= j) {
        diagonal = true;
        w.diagonal_position[sz(j)] = static_cast<sunindextype>(w.rowind.size());
        if (i > j) w.rowind.push_back(j);
      }
      w.s_position[sz(k)] = static_cast<sunindextype>(w.rowind.size());
      w.rowind.push_back(i);
    }
    // Every row of this column lies above the diagonal, so the diagonal goes last.
    if (!diagonal) {
      w.diagonal_position[sz(j)] = static_cast<sunindextype>(w.rowind.size());
      w.rowind.push_back(j);
    }
    w.colptr[sz(j + 1)] = static_cast<sunindextype>(w.rowind.size());
  }
  // u and v get their size here, before attach_linear_solver passes their data pointers to the
  // rank-one solver, and they are never resized later.
  w.s_values.assign(nnz, 0.0);
  w.u.assign(sz(n), 0.0);
  w.v.assign(sz(n), 0.0);
  return true;
}

// Matrix, linear solver and Jacobian for the chosen solver.
int attach_linear_solver(BdfWork& w) {
  const BdfOptions& o = w.options;
  switch (o.solver) {
    case BdfLinearSolver::dense:
      w.A = SUNDenseMatrix(w.n, w.n, w.ctx);
      w.ls = BDF_lapack_dense(w.n, w.ctx);
      break;
    case BdfLinearSolver::band:
      // Each half-bandwidth must lie in [0, n).
      if (o.ml < 0 || o.mu < 0 || o.ml >= w.n || o.mu >= w.n) return IDA_ILL_INPUT;
      w.A = SUNBandMatrix(w.n, o.mu, o.ml, w.ctx);
      w.ls = SUNLinSol_Band(w.yy, w.A, w.ctx);
      break;
    case BdfLinearSolver::klu: {
      if (!build_sparse_pattern(w)) return IDA_ILL_INPUT;
      w.A = SUNSparseMatrix(w.n, w.n, static_cast<sunindextype>(w.rowind.size()), CSC_MAT, w.ctx);
      w.ls = SUNLinSol_KLU(w.yy, w.A, w.ctx);
      // AMD: on reaction networks, whose patterns are nearly symmetric, it
      // gave LU factors a quarter the size of COLAMD's (n-heptane, 633
      // unknowns).
      if (w.ls != nullptr && SUNLinSol_KLUSetOrdering(w.ls, 0) != SUNLS_SUCCESS) return IDA_ILL_INPUT;
      if (o.rank_one == BdfRankOne::sherman_morrison && w.ls != nullptr) {
        // The wrapper takes ownership of the KLU solver, so w.ls is the only solver BDF_free
        // releases.
        w.ls = BDF_rank_one_solver(w.ls, w.yy, w.u.data(), w.v.data(), &w.rank_one, w.ctx);
      }
      break;
    }
  }
  if (w.A == nullptr || w.ls == nullptr) return IDA_MEM_FAIL;
  int flag = IDASetLinearSolver(w.ida, w.ls, w.A);
  if (flag != IDA_SUCCESS) return flag;
  // KLU always uses the model's sparse Jacobian. The band solver always uses difference quotients,
  // even when dense_jacobian is set.
  if (o.solver == BdfLinearSolver::klu) return IDASetJacFn(w.ida, sparse_jacobian);
  if (o.solver == BdfLinearSolver::dense && o.dense_jacobian != nullptr) return IDASetJacFn(w.ida, dense_jacobian);
  return IDA_SUCCESS;
}

int set_tolerances(BdfWork& w) {
  const BdfOptions& o = w.options;
  // The scalar atol applies whenever no per-component vector is given.
  if (o.atol_vector.empty()) return IDASStolerances(w.ida, o.rtol, o.atol);
  if (o.atol_vector.size() != sz(w.n)) return IDA_ILL_INPUT;
  N_Vector atol = N_VClone(w.yy);
  if (atol == nullptr) return IDA_MEM_FAIL;
  std::copy(o.atol_vector.begin(), o.atol_vector.end(), N_VGetArrayPointer(atol));
  const int flag = IDASVtolerances(w.ida, o.rtol, atol);  // IDA keeps its own copy
  N_VDestroy(atol);
  return flag;
}

// Guess of y' (f / B for the differential rows), the ids, and the
// consistent initial values from (t, y).
int start(BdfSolver& s, double t, const double* y, bool first) {
  // first selects IDAInit and the one-time settings; a restart keeps the options and the linear
  // solver and calls IDAReInit.
  BdfWork& w = *s.work;
  double* yy = N_VGetArrayPointer(w.yy);
  double* yp = N_VGetArrayPointer(w.yp);
  double* id = N_VGetArrayPointer(w.id);
  std::copy(y, y + w.n, yy);
  const bool ok = evaluate(w, t, yy, yp);
  for (size_t i = 0; i < sz(w.n); ++i) {
    // IDA's id: 1 for differential rows, 0 for algebraic rows (B zero).
    id[i] = w.B[i] != 0.0 ? 1.0 : 0.0;
    // Example: B = 2, f = 4 gives y' = 2. When the model fails, every guess is 0.
    yp[i] = ok && w.B[i] != 0.0 ? yp[i] / w.B[i] : 0.0;
  }
  int flag = first ? IDAInit(w.ida, residual, t, w.yy, w.yp) : IDAReInit(w.ida, t, w.yy, w.yp);
  if (flag == IDA_SUCCESS) flag = IDASetId(w.ida, w.id);
  if (flag == IDA_SUCCESS) flag = IDASetStopTime(w.ida, w.options.t_end);
  if (flag == IDA_SUCCESS && first) flag = IDASetUserData(w.ida, &w);
  if (flag == IDA_SUCCESS && first) flag = set_tolerances(w);
  if (flag == IDA_SUCCESS && first) flag = IDASetSuppressAlg(w.ida, w.options.algebraic_error_test ? SUNFALSE : SUNTRUE);
  if (flag == IDA_SUCCESS && first && w.options.h_max > 0.0) flag = IDASetMaxStep(w.ida, w.options.h_max);
  if (flag == IDA_SUCCESS && first && w.options.h_init > 0.0) flag = IDASetInitStep(w.ida, w.options.h_init);
  if (flag == IDA_SUCCESS && first) flag = attach_linear_solver(w);
  if (flag == IDA_SUCCESS && first && w.options.newton_convergence > 0.0) {
    flag = IDASetNonlinConvCoef(w.ida, w.options.newton_convergence);
  }
  // IDA_YA_YDP_INIT computes the algebraic components and the derivatives of the differential
  // ones; t_end serves as IDA's first output time.
  if (flag == IDA_SUCCESS) flag = IDACalcIC(w.ida, IDA_YA_YDP_INIT, w.options.t_end);
  if (flag == IDA_SUCCESS) flag = IDAGetConsistentIC(w.ida, w.yy, w.yp);
  // The state is copied even on failure, so s.y then holds whatever IDA left in its vectors.
  s.t = t;
  std::copy(yy, yy + w.n, s.y.begin());
  std::copy(yp, yp + w.n, s.yp.begin());
  return finish(s, flag);
}

}  // namespace

int BDF_init(BdfSolver& s, int n, double t0, const double* y0, BdfModel model, const BdfOptions& options) {
  // Releases a previous integration, so init can be called again on the same record.
  BDF_free(s);
  if (n <= 0 || model == nullptr) return finish(s, IDA_ILL_INPUT);
  s.n = n;
  s.y.assign(sz(n), 0.0);
  s.yp.assign(sz(n), 0.0);
  s.work = new BdfWork;
  BdfWork& w = *s.work;
  w.owner = &s;
  w.n = n;
  w.model = model;
  w.options = options;
  w.B_entries.assign(sz(n), 0.0);
  w.B.assign(sz(n), 0.0);
  w.ir.assign(sz(n), 0);
  w.ic.assign(sz(n), 0);
  // An early return leaves a partly built record, which BDF_free later releases.
  if (SUNContext_Create(nullptr, &w.ctx) != 0) return finish(s, IDA_MEM_FAIL);
  w.yy = N_VNew_Serial(n, w.ctx);
  w.yp = N_VNew_Serial(n, w.ctx);
  w.id = N_VNew_Serial(n, w.ctx);
  // IDA writes y' into yp with yp's own operations.
  for (N_Vector v : {w.yy, w.yp, w.id}) BDF_use_fast_vector_ops(v);
  w.ida = IDACreate(w.ctx);
  if (w.yy == nullptr || w.yp == nullptr || w.id == nullptr || w.ida == nullptr) return finish(s, IDA_MEM_FAIL);
  // IDA's failure messages go into s.message rather than being printed.
  IDASetErrHandlerFn(w.ida, keep_message, &w);
  return start(s, t0, y0, true);
}

int BDF_restart(BdfSolver& s, double t, const double* y) {
  // A restart needs IDA memory from a successful BDF_init.
  if (s.work == nullptr || s.work->ida == nullptr) return finish(s, IDA_MEM_NULL);
  return start(s, t, y, false);
}

void BDF_set_end(BdfSolver& s, double t_end) {
  if (s.work == nullptr) return;
  s.work->options.t_end = t_end;
  if (s.work->ida != nullptr) IDASetStopTime(s.work->ida, t_end);
}

int BDF_step(BdfSolver& s) {
  if (s.work == nullptr || s.work->ida == nullptr) return finish(s, IDA_MEM_NULL);
  BdfWork& w = *s.work;
  double t = s.t;
  // A model that fails beyond some time would otherwise let the steps
  // creep towards it for ever.
  IDASetMinStep(w.ida, std::max(w.options.h_min, 4 * DBL_EPSILON * std::fabs(t)));
  // One internal step that never passes the stop time t_end; t receives the time reached.
  const int flag = IDASolve(w.ida, w.options.t_end, &t, w.yy, w.yp, IDA_ONE_STEP);
  // Non-negative codes, such as reaching the stop time, carry a valid state; a failure leaves s
  // unchanged apart from the flag.
  if (flag >= 0) {
    s.t = t;
    const double* yy = N_VGetArrayPointer(w.yy);
    const double* yp = N_VGetArrayPointer(w.yp);
    std::copy(yy, yy + w.n, s.y.begin());
    std::copy(yp, yp + w.n, s.yp.begin());
  }
  return finish(s, flag);
}

BdfStatistics BDF_statistics(const BdfSolver& s) {
  BdfStatistics st;
  if (s.work == nullptr || s.work->ida == nullptr) return st;
  void* ida = s.work->ida;
  long dq_calls = 0;
  IDAGetNumSteps(ida, &st.steps);
  IDAGetNumResEvals(ida, &st.model_calls);
  IDAGetNumLinResEvals(ida, &dq_calls);
  // Residual calls made by the difference-quotient Jacobian are counted separately by IDA and
  // added here.
  st.model_calls += dq_calls;
  IDAGetNumJacEvals(ida, &st.jacobians);
  IDAGetNumLinSolvSetups(ida, &st.factorisations);
  IDAGetNumNonlinSolvIters(ida, &st.newton_iterations);
  return st;
}

void BDF_free(BdfSolver& s) {
  if (s.work != nullptr) {
    BdfWork& w = *s.work;
    if (w.ida != nullptr) IDAFree(&w.ida);
    if (w.ls != nullptr) SUNLinSolFree(w.ls);
    if (w.A != nullptr) SUNMatDestroy(w.A);
    if (w.yy != nullptr) N_VDestroy(w.yy);
    if (w.yp != nullptr) N_VDestroy(w.yp);
    if (w.id != nullptr) N_VDestroy(w.id);
    if (w.ctx != nullptr) SUNContext_Free(&w.ctx);
    delete s.work;
  }
  // Resetting the record lets BDF_init, BDF_step and BDF_restart see a fresh record with no work.
  s = BdfSolver{};
}
