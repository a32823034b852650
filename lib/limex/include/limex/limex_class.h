// The LimexSolver record: everything a caller hands to the linearly implicit
// extrapolation integrator xlimex and everything it gets back, plus the
// work storage the integrator keeps between calls.
//
// Calling order: LimexSolver_init once; fill t, t_End, h, y, ys, rTol, aTol,
// Iopt, Ropt and positive; call xlimex (xlimex.h) as often as needed;
// LimexSolver_free at the end.
//
// Numbering is 1-based at this interface: solver.y(i), solver.Iopt(12),
// solver.Ropt(1), solver.status(1); data() yields the plain 0-based array.
#pragma once

#include <cstddef>
#include <memory>

// Model function of B(t, y) * y' = f(t, y).
//   in:  n, t, y (y[0] .. y[n-1]), fcn_info (0: first call of a step,
//        1: call inside the extrapolation, 2: call for the difference-quotient
//        Jacobian)
//   out: f (n values); nz non-zero entries of B as triplets B[k], ir[k], ic[k]
//        (k = 0 .. nz-1, row and column numbers 1-based, nz <= nzmax);
//        fcn_info < 0 when f cannot be evaluated at this point, else 0.
using LimexFcn = void (*)(int n, int& nz, double t, const double* y, double* f,
                          double* B, int* ir, int* ic, int& fcn_info);

// Analytical Jacobian dF/dy of F = f - B * ys, written unscaled into J.
// Full storage: entry (i, j) at J[(i-1) + (j-1)*ldJ]. Band storage (used when
// 2*ml + mu + 1 < n): entry (i, j) at J[(mu + i - j) + (j-1)*ldJ] with
// ldJ = ml + mu + 1. J arrives zeroed. flag is passed through unchanged;
// jac_info < 0 reports failure. Called only when Iopt(7) = 1.
using LimexJac = void (*)(int n, double t, const double* y, const double* ys,
                          double* J, int ldJ, int ml, int mu, int flag,
                          int& jac_info);

// Fixed-size option array addressed from 1.
template <class T, int N>
class LimexOptionArray {
 public:
  T& operator()(int i) { return v_[i - 1]; }
  const T& operator()(int i) const { return v_[i - 1]; }
  T* data() { return v_; }
  const T* data() const { return v_; }
  static constexpr int size() { return N; }
  void clear() {
    for (T& x : v_) x = T{};
  }

 private:
  T v_[N] = {};
};

// Vector of the record's capacity addressed from 1.
template <class T>
class LimexVector {
 public:
  T& operator()(int i) { return p_[i - 1]; }
  const T& operator()(int i) const { return p_[i - 1]; }
  T* data() { return p_.get(); }
  const T* data() const { return p_.get(); }
  int size() const { return n_; }

  // Storage for n zeroed values (used by LimexSolver_init).
  void allocate(int n) {
    p_ = std::make_unique<T[]>(static_cast<std::size_t>(n));
    n_ = n;
  }
  void release() {
    p_.reset();
    n_ = 0;
  }

 private:
  std::unique_ptr<T[]> p_;
  int n_ = 0;
};

struct LimexWork;  // the integrator's internal storage

// Error codes returned in status(1).
enum LimexError : int {
  LIMEX_OK = 0,
  LIMEX_ERR_N = -1,
  LIMEX_ERR_RTOL = -2,
  LIMEX_ERR_ATOL = -3,
  // -4 .. -21: Iopt(i) out of range, code -(i + 3)
  LIMEX_ERR_ROPT1 = -27,
  LIMEX_ERR_ROPT2 = -28,
  LIMEX_ERR_INITIAL_NEGATIVE = -32,
  LIMEX_ERR_FCN_FIRST = -33,
  LIMEX_ERR_NZMAX = -34,
  LIMEX_ERR_FCN_JACOBIAN = -35,
  LIMEX_ERR_JAC = -36,
  LIMEX_ERR_LU_ARGUMENT = -39,
  LIMEX_ERR_INDEX = -43,
  LIMEX_ERR_INCONSISTENT = -44,
  LIMEX_ERR_NEGATIVE = -45,
  LIMEX_ERR_REDUCTIONS = -46,
  LIMEX_ERR_SINGULAR = -47,
  LIMEX_ERR_STEPS = -48,
  LIMEX_ERR_NEWTON = -49,
  LIMEX_ERR_STEP_TOO_SMALL = -50,
};

// Code of Iopt(i) out of range.
constexpr int LIMEX_iopt_error(int i) { return -(i + 3); }

struct LimexSolver {
  LimexSolver();
  ~LimexSolver();
  LimexSolver(const LimexSolver&) = delete;
  LimexSolver& operator=(const LimexSolver&) = delete;

  int n = 0;          // number of equations, 1 <= n <= nMax
  double t = 0;       // in: start time; out: time reached
  double t_End = 0;   // end of the integration interval
  double h = 0;       // in: initial step (0: 1e-4); out: next step, 0 after an error
  LimexVector<double> y;      // solution
  LimexVector<double> ys;     // derivative dy/dt
  LimexVector<double> rTol;   // relative tolerances (> 0)
  LimexVector<double> aTol;   // absolute tolerances (>= 0)
  LimexOptionArray<int, 30> Iopt;
  LimexOptionArray<double, 5> Ropt;
  LimexVector<int> positive;  // 1: component must not become negative
  LimexOptionArray<int, 3> status;

  // Capacities fixed by LimexSolver_init.
  int nMax = 0;
  int ml_max = 0;
  int mu_max = 0;
  int nzmax = 0;
  int reserve = 0;

  std::unique_ptr<LimexWork> work;
};

// Prints the banner when this is the first record of the process, clears the
// record and allocates all storage for n unknowns. Omitted (negative)
// capacities default to: ml_max = n, mu_max = ml_max, nzmax = n, reserve = 20.
void LimexSolver_init(LimexSolver& s, int n, int ml_max = -1, int mu_max = -1,
                      int nzmax = -1, int reserve = -1);

// Frees every array of the record.
void LimexSolver_free(LimexSolver& s);

// True when the record keeps its Jacobian and factors in band storage.
bool LimexSolver_banded_storage(const LimexSolver& s);

// Forgets that the banner was printed and closes the output channels opened
// for numbers other than 6 (for a clean start in tests).
void LIMEX_reset();
