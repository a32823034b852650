// The integrator core: first-call set-up, the extrapolation step with its
// order and step-size control, and the return protocol.
#include "limex/xlimex.h"
#include "limex/xlimex_dense.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "limex_internal.h"

namespace {

constexpr double kRho = 0.25;

// Outcome of one attempt of a step.
enum class Outcome { Accepted, Reduced, Failed };

struct Attempt {
  Outcome outcome = Outcome::Accepted;
  int code = 0;          // error code when Failed
  LimexReduction why = LimexReduction::NoConvergence;
  int value = 0;         // component or FcnInfo for the reduction line
  double factor = 1;     // new H / old H
  int used = 0;          // accepted column
};

double sgn_dir(const LimexSolver& s) { return s.t_End >= s.t ? 1.0 : -1.0; }

double quotient_tol(const LimexSolver& s, int i) {
  return s.Iopt(11) == 1 ? s.aTol(i + 1) / s.rTol(i + 1) : s.aTol(1) / s.rTol(1);
}

double rtol(const LimexSolver& s, int i) { return s.Iopt(11) == 1 ? s.rTol(i + 1) : s.rTol(1); }

void compute_scaling(LimexSolver& s) {
  LimexWork& w = *s.work;
  for (int i = 0; i < s.n; ++i) {
    const double v = std::fabs(s.y(i + 1)) + quotient_tol(s, i);
    w.scal[i] = v > 0 ? v : 1.0;  // no information on the size: unit weight
  }
}

// End point of the steps: t_End, or Ropt(3) when integration beyond t_End
// is enabled up to it.
double step_limit(const LimexSolver& s) {
  if (s.Iopt(17) == 1 && (s.Ropt(3) - s.t_End) * sgn_dir(s) >= 0) return s.Ropt(3);
  return s.t_End;
}

void copy_statistics(LimexSolver& s) {
  const LimexWork& w = *s.work;
  s.Iopt(24) = static_cast<int>(w.nfcn);
  s.Iopt(25) = static_cast<int>(w.nfcn_jac);
  s.Iopt(26) = static_cast<int>(w.nlu);
  s.Iopt(27) = static_cast<int>(w.nsolve);
  s.Iopt(28) = static_cast<int>(w.nsteps);
  s.Iopt(29) = static_cast<int>(w.njac);
}

void fail(LimexSolver& s, int code) {
  s.status(1) = code;
  if (s.work) {
    if (s.work->monitor >= 1) LIMEX_print_error(s, code);
    s.work->started = false;
    copy_statistics(s);
  }
  s.h = 0;
}

// Effective maximum step from Ropt(1) and the interval of this call: every
// call derives it anew, so that a continuation call with a later t_End is
// not held to the interval of an earlier call.
void derive_max_step(LimexSolver& s) {
  LimexWork& w = *s.work;
  const double lim = step_limit(s);
  const double interval = std::fabs(lim - s.t);
  if (s.Ropt(1) > 0) {
    w.hmax_eff = s.Ropt(1);
    if (lim != s.t_End) w.hmax_eff = std::min(w.hmax_eff, interval);
  } else {
    w.hmax_eff = interval;
  }
}

void init_control(LimexSolver& s) {
  LimexWork& w = *s.work;
  const int n = s.n;
  w.nfcn = w.nfcn_jac = w.nlu = w.nsolve = w.nsteps = w.njac = 0;
  w.steps_before_limit = 0;
  w.n = n;
  const double h0 = s.h == 0 ? 1e-4 : std::fabs(s.h);
  w.H = h0 * sgn_dir(s);
  w.km = s.Iopt(5) == 1 ? 7 : 5;
  compute_scaling(s);
  if (s.Iopt(11) == 1)
    w.tol = LIMEX_nrm2(n, s.rTol.data()) / std::sqrt(static_cast<double>(n));
  else
    w.tol = s.rTol(1);
  w.ml = s.Iopt(8);
  w.mu = s.Iopt(9);
  w.band = 2 * w.ml + w.mu + 1 < n;
  if (w.band) {
    w.ldJ = w.ml + w.mu + 1;
    w.ldF = 2 * w.ml + w.mu + 1;
  } else {
    w.ml = w.mu = n - 1;
    w.ldJ = w.ldF = n;
  }
  // Work per column and convergence coefficients of the harmonic sequence.
  w.A[1] = 1 + std::sqrt(static_cast<double>(n));
  for (int j = 2; j <= w.km; ++j) w.A[j] = w.A[j - 1] + j - 1;
  const double rt = kRho * w.tol;
  for (int k = 2; k <= w.km; ++k)
    for (int j = k + 1; j <= w.km; ++j)
      w.alpha[k][j] = std::pow(rt, (w.A[k] - w.A[j]) / (k * (w.A[j] - w.A[1])));
  w.kmax = w.km - 1;
  for (int k = 2; k <= w.km - 1; ++k) {
    if (1.01 * w.A[k + 1] > w.alpha[k][k + 1] * w.A[k]) {
      w.kmax = k;
      break;
    }
  }
  w.k = w.kmax;
  w.kappa = w.kmax;
  w.qkappa = 1;
  for (int j = 1; j <= LIMEX_KM_MAX + 1; ++j) w.blk[j] = 0;
  w.blk[w.kmax + 1] = -1;
  w.Wstar = 0;
  w.jac_valid = false;
  w.renew_jac = true;
  w.plot_done = false;
  // Dense output.
  w.dense_mode = s.Iopt(13);
  w.dense_points = s.Iopt(14);
  if (s.Iopt(15) == 0 || (w.dense_mode == 1 && w.dense_points < 2) ||
      (w.dense_mode == 2 && w.dense_points == 0))
    w.dense_mode = 0;
  w.dout = w.dense_mode != 0 ? LIMEX_channel(s.Iopt(15)) : nullptr;
  w.dense_t0 = s.t;
  w.dense_t1 = s.t_End;
  w.dense_next = 0;
}

bool negative_component(const LimexSolver& s, const double* y, int& comp) {
  for (int i = 0; i < s.n; ++i) {
    if (s.positive(i + 1) == 1 && y[i] < 0) {
      comp = i + 1;
      return true;
    }
  }
  return false;
}

// One linearly implicit substep i >= 2 of column j: x := scaled increment
// solving (B_i/Hj - J) x = f / scal. Returns 0, a positive value for a
// singular matrix, or the negative LAPACK code.
int substep_solution(LimexSolver& s, double Hj, bool& direct) {
  LimexWork& w = *s.work;
  const int n = s.n;
  if (!direct) {
    for (int i = 0; i < n; ++i) w.x[i] = w.f[i] / w.scal[i];
    LIMEX_solve_scaled(s, w.x.data());
    LIMEX_copy(n, w.x.data(), w.z.data());
    for (int it = 0; it < 10; ++it) {
      LIMEX_scaled_Bdiff(s, Hj, w.z.data(), w.d.data());
      if (LIMEX_nrm2(n, w.d.data()) < 10 * LIMEX_EPS) return 0;
      LIMEX_solve_scaled(s, w.d.data());
      LIMEX_axpy(n, 1.0, w.d.data(), w.x.data());
      LIMEX_copy(n, w.d.data(), w.z.data());
      bool small = true;
      for (int i = 0; i < n && small; ++i) small = std::fabs(w.z[i]) <= 0.1 * rtol(s, i);
      if (small) return 0;
    }
    direct = true;
    if (w.monitor >= 2) {
      LIMEX_print_line(w.mon, "");
      LIMEX_print_line(w.mon, " Warning: switch to direct solution of higher order approximations");
    }
  }
  const int info = LIMEX_factor(s, Hj, w.nzi, w.Bi.data(), w.iri.data(), w.ici.data());
  if (info != 0) return info;
  for (int i = 0; i < n; ++i) w.x[i] = w.f[i] / w.scal[i];
  LIMEX_solve_scaled(s, w.x.data());
  return 0;
}

// Extrapolates the newest column (rowT, rowTd, rowTp) into the tableaux.
void extrapolate(LimexWork& w, int n, int j) {
  auto row = [&](std::vector<double>& tab, int m) { return tab.data() + static_cast<std::size_t>(m - 1) * n; };
  for (auto [tab, cur] : {std::pair{&w.T, &w.rowT}, {&w.Td, &w.rowTd}, {&w.Tp, &w.rowTp}}) {
    double* c = cur->data();
    for (int m = 1; m <= j - 1; ++m) {
      const double ratio = static_cast<double>(j) / (j - m) - 1;
      double* old = row(*tab, m);
      for (int i = 0; i < n; ++i) {
        const double v = c[i];
        c[i] = v + (v - old[i]) / ratio;
        old[i] = v;
      }
    }
    LIMEX_copy(n, c, row(*tab, j));
  }
}

// Test for index and consistency in column 2 of the first steps: a
// component whose first increment does not shrink with the substep
// (ratio r of the increments of columns 1 and 2 below 1.5, where a smooth
// component gives 2) has no asymptotic expansion. Inconsistent algebraic
// values give r near 1, an index above 1 gives r near 0.5 or below. A stiff
// component gives r between 1 and 1.5 too while H is far above the time
// scale of its fast transient, which the step-size reductions then go on
// to resolve. The verdict is therefore
// drawn only from algebraic components (differential values are free
// initial data), and not while a differential component of relevant size
// shows the same signature: then the step is in a stiff transient, and
// algebraic components tied to it follow it. The increments are the
// scaled ones (relative to scal), like the tolerance added to them: an
// inconsistency far below the tolerance gives a ratio far above 1.5 whatever
// the unit of the component (1e-6 K on 1000 K is no fault, and an increment
// in mol is not measured against one in K for the 0.1 D bound). Returns 0,
// -43 or -44.
int index_fault(LimexSolver& s, double dmax, int reductions, bool first_step) {
  LimexWork& w = *s.work;
  LIMEX_mark_differential(s, w.nz0, w.B0.data(), w.ic0.data());
  double fault_ratio = HUGE_VAL;
  bool transient = false;
  for (int i = 0; i < s.n; ++i) {
    const double d2 = std::fabs(w.x1[i]);
    if (d2 <= 1e-30) continue;
    const double r = (0.5 * rtol(s, i) + w.delta1[i]) / d2;
    if (r >= 1.5) continue;
    if (w.monitor >= 2 && first_step && reductions == 0) {
      char buf[96];
      std::snprintf(buf, sizeof buf, " Warning: component %5d has no asymptotic expansion", i + 1);
      LIMEX_print_line(w.mon, buf);
    }
    if (!(w.delta1[i] > 0.1 * dmax)) continue;
    if (w.isdiff[i])
      transient = true;
    else if (fault_ratio == HUGE_VAL)
      fault_ratio = r;
  }
  if (transient || fault_ratio == HUGE_VAL || reductions < 3) return 0;
  return fault_ratio < 0.6 ? LIMEX_ERR_INDEX : LIMEX_ERR_INCONSISTENT;
}

// Singular iteration matrix: a reduction to Hj / 8 or an error.
Attempt singular(LimexSolver& s, int j, int reductions, int& sing_count, double& H,
                 double& hmax_step) {
  LimexWork& w = *s.work;
  Attempt a;
  if (s.Iopt(5) == 0 && ++sing_count > 5) {
    a.outcome = Outcome::Failed;
    a.code = LIMEX_ERR_SINGULAR;
    return a;
  }
  if (reductions == 0 && w.nsteps >= 1) w.blk[w.k] = -2;
  a.outcome = Outcome::Reduced;
  a.why = LimexReduction::Singular;
  a.factor = 1.0 / (8 * j);
  H = H / (8 * j);
  hmax_step = std::fabs(H);
  return a;
}

Attempt lu_error(LimexSolver& s, int info) {
  s.status(2) = info;
  Attempt a;
  a.outcome = Outcome::Failed;
  a.code = LIMEX_ERR_LU_ARGUMENT;
  return a;
}

Attempt reduce(LimexReduction why, int value, double factor, double& H) {
  Attempt a;
  a.outcome = Outcome::Reduced;
  a.why = why;
  a.value = value;
  a.factor = factor;
  H *= factor;
  return a;
}

// The columns of one attempt of a step of size H from (tcur, y).
Attempt columns(LimexSolver& s, LimexFcn fcn, double tcur, double& H, double hmax_step,
                int reductions, int& sing_count, double& theta) {
  LimexWork& w = *s.work;
  const int n = s.n;
  const double qmin = hmax_step > 0 ? std::max(0.01, std::fabs(H) / hmax_step) : 0.01;
  bool direct = false;
  const bool first_step = w.nsteps == 0;
  const bool index_test = s.Iopt(5) == 0 && w.nsteps < 3;
  double dmax = 0;
  theta = HUGE_VAL;
  for (int j = 1; j <= w.kmax + 1; ++j) {
    const double Hj = H / j;
    int info = LIMEX_factor(s, Hj, w.nz0, w.B0.data(), w.ir0.data(), w.ic0.data());
    if (info < 0) return lu_error(s, info);
    if (info > 0) return singular(s, j, reductions, sing_count, H, hmax_step);
    // First substep with f0.
    for (int i = 0; i < n; ++i) w.x[i] = w.f0[i] / w.scal[i];
    LIMEX_solve_scaled(s, w.x.data());
    LIMEX_copy(n, w.x.data(), w.x1.data());
    for (int i = 0; i < n; ++i) w.yi[i] = s.y(i + 1) + w.scal[i] * w.x[i];
    int comp = 0;
    if (negative_component(s, w.yi.data(), comp))
      return reduce(LimexReduction::Negative, comp, 0.5, H);
    for (int sub = 2; sub <= j; ++sub) {
      int info_f = 1;
      const bool ok = LIMEX_call(s, fcn, tcur + (sub - 1) * Hj, w.yi.data(), w.f.data(), w.Bi,
                                 w.iri, w.ici, w.nzi, info_f);
      ++w.nfcn;
      if (!ok) {
        Attempt a;
        a.outcome = Outcome::Failed;
        a.code = LIMEX_ERR_NZMAX;
        return a;
      }
      if (info_f < 0) return reduce(LimexReduction::FcnInfo, info_f, 0.5, H);
      const bool was_direct = direct;
      info = substep_solution(s, Hj, direct);
      if (info < 0) return lu_error(s, info);
      if (info > 0) return singular(s, j, reductions, sing_count, H, hmax_step);
      if (j == 2 && sub == 2) {
        // Contraction of two increments computed with the same factors.
        if (!was_direct && !direct) {
          double diff = 0, base = 0;
          for (int i = 0; i < n; ++i) {
            diff += (w.x[i] - w.x1[i]) * (w.x[i] - w.x1[i]);
            base += w.x1[i] * w.x1[i];
          }
          theta = base > 0 ? std::sqrt(diff / base) : (diff > 0 ? HUGE_VAL : 0.0);
        }
      }
      for (int i = 0; i < n; ++i) w.yi[i] += w.scal[i] * w.x[i];
      if (negative_component(s, w.yi.data(), comp))
        return reduce(LimexReduction::Negative, comp, 0.5, H);
    }
    // Newest column: value, derivative of the last and of the first substep.
    for (int i = 0; i < n; ++i) {
      w.rowT[i] = w.yi[i];
      w.rowTd[i] = w.scal[i] * w.x[i] / Hj;
      w.rowTp[i] = w.scal[i] * w.x1[i] / Hj;
    }
    if (index_test) {
      if (j == 1) {
        dmax = 0;
        for (int i = 0; i < n; ++i) {
          w.delta1[i] = std::fabs(w.x1[i]);  // scaled, as in the test
          dmax = std::max(dmax, w.delta1[i]);
        }
      } else if (j == 2) {
        const int code = index_fault(s, dmax, reductions, first_step);
        if (code != 0) {
          Attempt a;
          a.outcome = Outcome::Failed;
          a.code = code;
          return a;
        }
      }
    }
    extrapolate(w, n, j);
    if (j == 1) continue;
    // Error estimate of column j.
    const double* Tjj = w.T.data() + static_cast<std::size_t>(j - 1) * n;
    const double* Tjm = w.T.data() + static_cast<std::size_t>(j - 2) * n;
    double err = 0;
    bool converged = true;
    for (int i = 0; i < n; ++i) {
      double den = quotient_tol(s, i) + std::fabs(Tjj[i]);
      if (den <= 0) den = 1.0;
      const double q = std::fabs(Tjj[i] - Tjm[i]) / den;
      if (!(q <= rtol(s, i))) converged = false;
      if (!(q <= err)) err = q;  // also carries a NaN into err
    }
    if (std::isnan(err)) err = HUGE_VAL;
    const double qj = std::max(qmin, std::pow(err / (kRho * w.tol), 1.0 / j));
    const double Wj = w.A[j] * qj;
    if (j - 1 <= w.k + 1 && (j == 2 || 1.01 * Wj < w.Wstar)) {
      w.kappa = j - 1;
      w.qkappa = qj;
      w.Wstar = Wj;
    }
    if (j < w.k && !first_step) continue;
    if (converged) {
      if (w.kappa == j - 1 && j + 1 <= w.km && w.blk[j] >= 0) {
        const double qp = std::max(qmin, w.qkappa / w.alpha[j][j + 1]);
        if (1.01 * w.A[j + 1] * qp < w.Wstar) {
          w.kappa = j;
          w.qkappa = qp;
        }
      }
      Attempt a;
      a.outcome = Outcome::Accepted;
      a.used = j;
      return a;
    }
    const int L = std::min(w.k + 1, w.kmax);
    double r = 1.0 / w.qkappa;
    if (w.kappa < w.k) r *= w.alpha[w.kappa + 1][w.k + 1];
    if (j - 1 >= L || w.qkappa > w.alpha[w.kappa + 1][L + 1]) {
      r = std::min(0.9, 0.5 * r);
      if (w.nsteps >= 1) w.blk[w.k] = -2;
      return reduce(LimexReduction::NoConvergence, 0, r, H);
    }
  }
  // Not reached: the last column always decides.
  return reduce(LimexReduction::NoConvergence, 0, 0.5, H);
}

// Whether a kept Jacobian should be renewed although the contraction test
// passed: that test compares increments whose difference shrinks with H, so
// alone it keeps a stale Jacobian while the step size collapses or stalls.
// A stale Jacobian shows in the step-size control instead: it is kept only
// while the steps do not shrink, and renewed after a rejected step.
bool stale_jacobian(const LimexWork& w, double H, int reductions) {
  return reductions > 0 || std::fabs(w.H) < std::fabs(H);
}

// Renews scaling and Jacobian at the start of the step.
int new_jacobian(LimexSolver& s, LimexFcn fcn, LimexJac jac, double tcur) {
  LimexWork& w = *s.work;
  compute_scaling(s);
  const int code = LIMEX_jacobian(s, fcn, jac, tcur);
  w.jac_valid = code == 0;
  w.jac_new_this_step = true;
  return code;
}

// One accepted step (or an error code) from (s.t, s.y).
int one_step(LimexSolver& s, LimexFcn fcn, LimexJac jac, int& used) {
  LimexWork& w = *s.work;
  const int n = s.n;
  const double tcur = s.t;
  double H = w.H;
  const double dist = step_limit(s) - tcur;
  double hmax_step = w.hmax_eff;
  // The growth limit keeps later steps within the maximum; the first step
  // (or one after a change of the maximum) is cut to it here.
  if (hmax_step > 0 && std::fabs(H) > hmax_step) H = std::copysign(hmax_step, H);
  if (1.01 * std::fabs(H) > std::fabs(dist)) {
    H = dist;
    hmax_step = std::min(hmax_step, std::fabs(dist));
  }
  for (int j = 1; j <= w.kmax; ++j) ++w.blk[j];

  int info = 0;
  const bool ok = LIMEX_call(s, fcn, tcur, s.y.data(), w.f0.data(), w.B0, w.ir0, w.ic0, w.nz0, info);
  ++w.nfcn;
  if (!ok) return LIMEX_ERR_NZMAX;
  if (info < 0) {
    w.error_component = info;
    return LIMEX_ERR_FCN_FIRST;
  }
  LIMEX_copy(n, s.y.data(), w.ystart.data());
  LIMEX_copy(n, s.ys.data(), w.ysstart.data());
  LIMEX_defect(n, w.f0.data(), w.nz0, w.B0.data(), w.ir0.data(), w.ic0.data(), s.ys.data(),
               w.F0.data());
  w.jac_new_this_step = false;
  if (w.renew_jac || !w.jac_valid || s.Iopt(10) == 0) {
    const int code = new_jacobian(s, fcn, jac, tcur);
    if (code != 0) return code;
  }
  if (s.Iopt(18) != 0 && !w.plot_done && w.nsteps == std::max(0, s.Iopt(18))) {
    LIMEX_plot_jacobian(s, w.nsteps);
    w.plot_done = true;
  }

  int reductions = 0, sing_count = 0;
  double theta = HUGE_VAL;
  for (;;) {
    if (H == 0 || std::fabs(H) < 10 * (10 * LIMEX_EPS) * std::fabs(tcur)) {
      w.error_value = H;
      return LIMEX_ERR_STEP_TOO_SMALL;
    }
    const Attempt a = columns(s, fcn, tcur, H, hmax_step, reductions, sing_count, theta);
    if (a.outcome == Outcome::Accepted) {
      used = a.used;
      break;
    }
    if (a.outcome == Outcome::Failed) return a.code;
    if (a.why == LimexReduction::Singular) hmax_step = std::fabs(H);
    ++reductions;
    if (w.monitor >= 2) LIMEX_print_reduction(s, reductions, a.why, a.value, a.factor);
    if (reductions > 20) return LIMEX_ERR_REDUCTIONS;
    if (!w.jac_new_this_step) {
      // The reused Jacobian may be the cause: start over with a fresh one.
      LIMEX_copy(n, w.ysstart.data(), s.ys.data());
      LIMEX_defect(n, w.f0.data(), w.nz0, w.B0.data(), w.ir0.data(), w.ic0.data(), s.ys.data(),
                   w.F0.data());
      const int code = new_jacobian(s, fcn, jac, tcur);
      if (code != 0) return code;
    }
  }

  // Acceptance.
  const double* Tj = w.T.data() + static_cast<std::size_t>(used - 1) * n;
  const double* Tdj = w.Td.data() + static_cast<std::size_t>(used - 1) * n;
  const double* Tpj = w.Tp.data() + static_cast<std::size_t>(used - 1) * n;
  double* y0 = w.dense.data();
  double* yp0 = y0 + n;
  LIMEX_copy(n, w.ystart.data(), y0);
  LIMEX_copy(n, Tpj, yp0);
  for (int i = 0; i < n; ++i) {
    double v = Tj[i];
    // Extrapolation of non-negative substep values may dip below zero by
    // less than the error estimate; such a value is set to zero.
    if (s.positive(i + 1) == 1 && v < 0) v = 0;
    s.y(i + 1) = v;
    s.ys(i + 1) = Tdj[i];
  }
  s.t = tcur + H;
  ++w.nsteps;
  w.H = H / w.qkappa;
  w.k = w.kappa;
  w.renew_jac = s.Iopt(10) == 0 || !(theta <= LIMEX_THMIN) || stale_jacobian(w, H, reductions);
  w.error_value = H;  // the step just made, for the step line
  return 0;
}

// Whether t has reached t_End: within rounding (then t := t_End exactly),
// or beyond it when integration beyond t_End is enabled.
bool reached_end(LimexSolver& s) {
  const LimexWork& w = *s.work;
  const double gap = s.t_End - s.t;
  if (std::fabs(gap) < 10 * (10 * LIMEX_EPS) * std::fabs(s.t) ||
      std::fabs(gap) < 10 * LIMEX_EPS * std::fabs(w.H)) {
    s.t = s.t_End;
    return true;
  }
  return s.Iopt(17) == 1 && gap * sgn_dir(s) < 0;
}

}  // namespace

void xlimex(LimexSolver& s, LimexFcn fcn, LimexJac jac) {
  s.status.clear();
  if (!s.work || s.nMax == 0) {
    s.status(1) = LIMEX_ERR_N;
    s.h = 0;
    return;
  }
  LimexWork& w = *s.work;
  const bool first = s.Iopt(16) == 0 || !w.started;
  if (first) {
    w.monitor = 0;
    w.mon = stdout;
    if (s.Iopt(1) >= 0 && s.Iopt(1) <= 2 && s.Iopt(2) >= 0) {
      w.monitor = s.Iopt(1);
      if (w.monitor > 0) w.mon = LIMEX_channel(s.Iopt(2));
    }
    w.nfcn = w.nfcn_jac = w.nlu = w.nsolve = w.nsteps = w.njac = 0;
    const int code = LIMEX_check_input(s);
    if (code != 0) return fail(s, code);
    if (s.Iopt(16) == 1 && w.monitor >= 1)
      LIMEX_print_line(w.mon, " Warning: Iopt(16) = 1 but there was no call before;"
                              " treated as a first call");
    w.sol = s.Iopt(3) > 0 ? LIMEX_channel(s.Iopt(4)) : nullptr;
    init_control(s);
    derive_max_step(s);
    if (std::fabs(w.H) > w.hmax_eff && w.hmax_eff > 0) w.H = std::copysign(w.hmax_eff, w.H);
    if (w.monitor >= 1) LIMEX_print_option_box(s);
    if (w.sol) LIMEX_print_solution(s, true, s.t);
    if (s.Iopt(6) == 1) {
      const int civ = LIMEX_consistent_initial_values(s, fcn, jac);
      if (civ != 0) {
        s.status(3) = 1;
        return fail(s, civ);
      }
    }
    if (w.dense_mode == 1 && w.dense_next == 0) {
      // The first equidistant point is the start itself.
      LIMEX_dense_write(w.dout, s.t, s.n, s.y.data());
      w.dense_next = 1;
    }
    if (w.monitor >= 1) {
      LIMEX_print_step_header(s);
      LIMEX_print_step_line(s, 0, false, s.t, w.H, 0, w.k + 1);
    }
  } else {
    derive_max_step(s);
  }
  for (;;) {
    if (reached_end(s)) break;
    const double t_before = s.t;
    const int aimed = w.k + 1;
    int used = 0;
    const int code = one_step(s, fcn, jac, used);
    if (code != 0) return fail(s, code);
    const double Hstep = s.t - t_before;
    s.Iopt(16) = 1;
    w.started = true;
    if (w.monitor >= 1) LIMEX_print_step_line(s, w.nsteps, w.jac_new_this_step, s.t, Hstep, used, aimed);
    if (w.nsteps - w.steps_before_limit > LIMEX_MAX_STEPS) {
      // The step is accepted and kept, and so is the control: a
      // continuation call goes on as if the limit had not been met.
      w.steps_before_limit = w.nsteps;
      fail(s, LIMEX_ERR_STEPS);
      w.started = true;
      return;
    }
    if (std::fabs(w.H) < 10 * (10 * LIMEX_EPS) * std::fabs(s.t)) {
      w.error_value = w.H;
      return fail(s, LIMEX_ERR_STEP_TOO_SMALL);
    }
    int points = 0;
    if (w.dense_mode != 0) points = LIMEX_dense_step(s, t_before, Hstep);
    const bool end = reached_end(s);
    if (w.sol && s.Iopt(3) == 2) LIMEX_print_solution(s, false, s.t);
    if (end || s.Iopt(12) == 1) break;
    if (s.Iopt(12) == 2 && points > 0 && (w.dense_mode == 2 || w.dense_mode == 3)) break;
  }
  if (w.sol && s.Iopt(3) == 1 && s.t == s.t_End) LIMEX_print_solution(s, false, s.t);
  s.h = w.H;
  copy_statistics(s);
}
