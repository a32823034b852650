// Steady state of a flowing tank: damped Newton steps with pseudo-transient
// steps where they stall.
#include "OSKA_steady.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "EVA.h"
#include "OSKA_flows.h"
#include "OSKA_record.h"
#include "OSKA_summary.h"
#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "utils90/listout.h"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t trans_len);
}

namespace {

// Newton iterations of one attempt at f(y) = 0, and of one implicit Euler step.
constexpr int kNewtonIterations = 20;
constexpr int kStepIterations = 8;
// Halvings of a damped Newton step before the iteration counts as stalled.
constexpr int kDampings = 10;
// Pseudo-transient steps between two attempts at f(y) = 0, and in all.
constexpr int kStepsPerRound = 10;
constexpr int kMaxPseudoSteps = 2000;
// First pseudo-transient step (s), its growth after a converged step and
// its cut after a failed one; below kSmallestStep the solver gives up.
constexpr double kFirstStep = 1e-7;
constexpr double kStepGrowth = 2.0;
constexpr double kStepCut = 0.25;
constexpr double kSmallestStep = 1e-20;
// Steps of at least kLongStep (s) are converged as tightly as f(y) = 0 and
// end the solve when they no longer change the state: the reactions may
// keep sums of unknowns (a dissolved pair that only turn into each other)
// that leave f(y) = 0 singular, but not B y' = f. Steps grow no further
// than kLargestStep.
constexpr double kLongStep = 1e6;
constexpr double kLargestStep = 1e12;
// Norm of the Newton correction that ends an implicit Euler step: its error
// is left to the following steps, which the steady iteration corrects.
constexpr double kStepConverged = 1.0;
// Largest relative change of T in one Newton step.
constexpr double kMaxTemperatureChange = 0.5;

size_t sz(int n) { return static_cast<size_t>(n); }

struct SteadyOption {
  bool requested = false;
  std::string position;  // where "steady" was read
};

SteadyOption& option() {
  static SteadyOption o;
  return o;
}

// The model and its iteration matrix at a fixed time, with the work arrays
// of the solve, allocated once.
class SteadySolver {
 public:
  SteadySolver(double t, int n) : t_(t), n_(n) {
    const size_t N = sz(n);
    for (auto* v : {&f_, &B_, &w_, &atol_, &dy_, &dy1_, &y1_, &g_, &y_old_, &f_work_}) v->assign(N, 0.0);
    Bfull_.assign(N, 0.0);
    ir_.assign(N, 0);
    ic_.assign(N, 0);
    ipiv_.assign(N, 0);
    J_.assign(N * N, 0.0);
    const EvaState& s = EVA_state();
    ng_ = s.ng;
    iH_ = s.ng + s.nl + s.ns;
    iT_ = iH_ + 1;
    // Absolute tolerances as the integrators': atol for amounts and
    // concentrations; a coverage takes the share of the wall's sites that
    // amount makes.
    std::fill(atol_.begin(), atol_.end(), s.atol);
    if (s.A > 0.0) {
      for (int k = 0; k < s.ns; ++k) {
        const double factor = s.cov_factor[sz(k)];
        if (factor > 0.0) atol_[sz(s.ng + s.nl + k)] = s.atol * factor / s.A;
      }
    }
    exact_ = OSKA_model_jacobian();
  }

  // With wall chemistry the reactions keep the coverages' sum: the
  // coverage rows of f(y) = 0 are then dependent, and the row of the
  // largest coverage in y is replaced by that sum's value in y.
  void conserve_sites(std::span<const double> y) {
    const EvaState& s = EVA_state();
    if (!s.surfchem || s.ns == 0) return;
    cov0_ = s.ng + s.nl;
    site_total_ = 0.0;
    site_row_ = cov0_;
    for (int k = cov0_; k < cov0_ + s.ns; ++k) {
      site_total_ += y[sz(k)];
      if (y[sz(k)] > y[sz(site_row_)]) site_row_ = k;
    }
  }

  // Damped Newton iteration on g(y) = f(y) - rdt B (y - y_old), at most
  // `iterations` times, until the correction's norm is below `tolerance`.
  bool newton(std::span<double> y, double rdt, int iterations, double tolerance, SteadyResult& result,
              int& taken) {
    taken = 0;
    for (int it = 0; it < iterations; ++it) {
      ++taken;
      if (!residual(y.data(), rdt, g_.data())) {
        result.reason = "the model returned an infinite or undefined value";
        return false;
      }
      weights(y.data());
      if (!factorise(y.data(), rdt)) {
        result.reason = "singular iteration matrix";
        ++result.jacobians;
        return false;
      }
      ++result.jacobians;
      for (size_t i = 0; i < sz(n_); ++i) dy_[i] = -g_[i];
      solve(dy_.data());
      const double norm0 = wrms(dy_.data());
      const double lambda_max = bound(y.data(), dy_.data());
      double lambda = lambda_max, norm1 = 0.0;
      bool accepted = false;
      for (int d = 0; d <= kDampings; ++d, lambda *= 0.5) {
        for (size_t i = 0; i < sz(n_); ++i) y1_[i] = y[i] + lambda * dy_[i];
        clip(y1_.data());
        if (!residual(y1_.data(), rdt, g_.data())) continue;
        for (size_t i = 0; i < sz(n_); ++i) dy1_[i] = -g_[i];
        solve(dy1_.data());
        norm1 = wrms(dy1_.data());
        // The correction from the trial point, with the same matrix, must be
        // shorter than the step that led there (natural monotonicity).
        if (std::isfinite(norm1) && (norm1 < norm0 || norm0 <= tolerance)) {
          accepted = true;
          break;
        }
      }
      if (!accepted) {
        result.reason = "the damped Newton iteration stalled";
        return false;
      }
      std::copy(y1_.begin(), y1_.end(), y.begin());
      result.residual_norm = norm1;
      // Converged after an undamped step whose next correction is small:
      // that correction is applied too.
      if (norm1 <= tolerance && lambda == lambda_max) {
        for (size_t i = 0; i < sz(n_); ++i) y[i] += dy1_[i];
        clip(y.data());
        return true;
      }
    }
    result.reason = "no convergence in " + std::to_string(iterations) + " Newton iterations";
    return false;
  }

  // One implicit Euler step of B y' = f of length dt from y.
  // `change` is the weighted RMS norm of the step's change of y.
  bool pseudo_step(std::span<double> y, double dt, SteadyResult& result, double& change) {
    std::copy(y.begin(), y.end(), y_old_.begin());
    int taken = 0;
    SteadyResult scratch;
    const double tolerance = dt >= kLongStep ? STEADY_CONVERGED : kStepConverged;
    const bool ok = newton(y, 1.0 / dt, kStepIterations, tolerance, scratch, taken);
    result.jacobians += scratch.jacobians;
    for (size_t i = 0; i < sz(n_); ++i) dy_[i] = y[i] - y_old_[i];
    change = wrms(dy_.data());
    result.residual_norm = scratch.residual_norm;
    if (!ok) {
      std::copy(y_old_.begin(), y_old_.end(), y.begin());
      result.reason = scratch.reason;
    }
    return ok;
  }

 private:
  // g = f(y) - rdt B (y - y_old); false where the model fails.
  bool residual(const double* y, double rdt, double* g) {
    int nz = 0, info = 0;
    EVA_residual(n_, nz, t_, y, g, Bfull_.data(), ir_.data(), ic_.data(), info);
    if (info < 0) return false;
    std::fill(B_.begin(), B_.end(), 0.0);
    for (int k = 0; k < nz; ++k) {
      if (ir_[sz(k)] == ic_[sz(k)]) B_[sz(ir_[sz(k)] - 1)] = Bfull_[sz(k)];
    }
    if (rdt > 0.0) {
      for (size_t i = 0; i < sz(n_); ++i) g[i] -= rdt * B_[i] * (y[i] - y_old_[i]);
    }
    if (site_row_ >= 0) {
      double sum = -site_total_;
      for (int k = cov0_; k < cov0_ + EVA_state().ns; ++k) sum += y[k];
      g[site_row_] = sum;
    }
    for (size_t i = 0; i < sz(n_); ++i) {
      if (!std::isfinite(g[i])) return false;
    }
    return true;
  }

  // Weights of the norm at y: rtol |y_i| + atol_i; the enthalpy's absolute
  // part is the contents' R T (H itself may pass through 0).
  void weights(const double* y) {
    const EvaState& s = EVA_state();
    double amount = 0.0;
    for (int i = 0; i < s.ng + s.nl; ++i) amount += std::fabs(y[i]);
    for (size_t i = 0; i < sz(n_); ++i) w_[i] = 1.0 / (s.rtol * std::fabs(y[i]) + atol_[i]);
    w_[sz(iH_)] = 1.0 / (s.rtol * (std::fabs(y[iH_]) + amount * EVA_R * std::fabs(y[iT_])) + s.atol);
  }

  double wrms(const double* v) const {
    double sum = 0.0;
    for (size_t i = 0; i < sz(n_); ++i) sum += (v[i] * w_[i]) * (v[i] * w_[i]);
    return std::sqrt(sum / n_);
  }

  // Iteration matrix J - rdt B at y, factorised.
  bool factorise(const double* y, double rdt) {
    if (exact_) {
      int info = 0;
      // J_ holds the last LU factors; the model's Jacobian sets only the
      // entries that can be non-zero.
      std::fill(J_.begin(), J_.end(), 0.0);
      EVA_jacobian(n_, t_, y, nullptr, J_.data(), n_, n_, n_, 0, info);
      if (info < 0) return false;
    } else {
      difference_jacobian(y);
    }
    for (size_t i = 0; i < sz(n_); ++i) J_[i * sz(n_) + i] -= rdt * B_[i];
    // An unknown that nothing changes (an inert liquid, a species absent
    // from every reaction and flow) has a zero row: it keeps its value.
    for (size_t i = 0; i < sz(n_) && rdt == 0.0; ++i) {
      bool zero = true;
      for (size_t j = 0; j < sz(n_) && zero; ++j) zero = J_[j * sz(n_) + i] == 0.0;
      if (zero) J_[i * sz(n_) + i] = 1.0;
    }
    if (site_row_ >= 0) {
      const int ns = EVA_state().ns;
      for (int j = 0; j < n_; ++j) J_[sz(j) * sz(n_) + sz(site_row_)] = j >= cov0_ && j < cov0_ + ns ? 1.0 : 0.0;
    }
    for (double v : J_) {
      if (!std::isfinite(v)) return false;
    }
    int info = 0;
    dgetrf_(&n_, &n_, J_.data(), &n_, ipiv_.data(), &info);
    return info == 0;
  }

  // Forward differences of f for tanks without the model's exact Jacobian;
  // B_ is that of y (set by the residual at y just before).
  void difference_jacobian(const double* y) {
    const EvaState& s = EVA_state();
    int nz = 0, info = 0;
    std::copy(y, y + n_, y1_.begin());
    EVA_residual(n_, nz, t_, y, f_.data(), Bfull_.data(), ir_.data(), ic_.data(), info);
    const double root_eps = std::sqrt(std::numeric_limits<double>::epsilon());
    for (size_t j = 0; j < sz(n_); ++j) {
      const double h = root_eps * std::max(std::fabs(y[j]), atol_[j] / s.rtol + (j == sz(iT_) ? 1.0 : 0.0));
      y1_[j] = y[j] + h;
      EVA_residual(n_, nz, t_, y1_.data(), f_work_.data(), Bfull_.data(), ir_.data(), ic_.data(), info);
      const double dh = y1_[j] - y[j];
      for (size_t i = 0; i < sz(n_); ++i) J_[j * sz(n_) + i] = (f_work_[i] - f_[i]) / dh;
      y1_[j] = y[j];
    }
  }

  void solve(double* x) const {
    const char trans = 'N';
    const int one = 1;
    int info = 0;
    dgetrs_(&trans, &n_, &one, J_.data(), &n_, ipiv_.data(), x, &n_, &info, 1);
  }

  // Whether component i must stay non-negative: amounts, coverages and the
  // wall-side concentrations; not H and T.
  bool non_negative(size_t i) const { return i != sz(iH_) && i != sz(iT_); }

  // Largest step factor (at most 1) that keeps the non-negative components
  // above -atol_i (they are then clipped to 0) and changes T by at most
  // half its value.
  double bound(const double* y, const double* dy) const {
    double lambda = 1.0;
    for (size_t i = 0; i < sz(n_); ++i) {
      if (non_negative(i) && y[i] + dy[i] < -atol_[i] && y[i] >= 0.0) {
        lambda = std::min(lambda, (y[i] + atol_[i]) / -dy[i]);
      }
    }
    const double T = y[iT_], dT = std::fabs(dy[iT_]);
    if (dT > kMaxTemperatureChange * T) lambda = std::min(lambda, kMaxTemperatureChange * T / dT);
    return lambda;
  }

  void clip(double* y) const {
    for (size_t i = 0; i < sz(n_); ++i) {
      if (non_negative(i) && y[i] < 0.0) y[i] = 0.0;
    }
  }

  double t_;
  int n_;
  int ng_ = 0, iH_ = 0, iT_ = 0;
  bool exact_ = false;
  int site_row_ = -1, cov0_ = 0;  // the replaced coverage row (-1: none), the first coverage
  double site_total_ = 0.0;
  std::vector<double> f_, B_, Bfull_, w_, atol_, dy_, dy1_, y1_, g_, y_old_, f_work_, J_;
  std::vector<int> ir_, ic_, ipiv_;
};

std::string number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

}  // namespace

bool STEADY_read_option() {
  SteadyOption& o = option();
  if (!INP_key_yesno("steady", 0, 1, o.requested)) return false;
  o.position = INP_position();
  return true;
}

bool STEADY_requested() { return option().requested; }

void STEADY_reset() { option() = SteadyOption{}; }

void STEADY_check() {
  if (!option().requested) return;
  const EvaState& s = EVA_state();
  const bool inlet = s.mdot_in > 0.0 || s.vdot_in > 0.0;
  const bool outlet = s.mdot_out > 0.0 || s.vdot_out > 0.0 || FLOW_outlet_mode();
  if (inlet && outlet) return;
  const char* missing = !inlet && !outlet ? "neither <INLET> nor <OUTLET>" : !inlet ? "no <INLET>" : "no <OUTLET>";
  INP_error("steady yes (" + option().position + ") needs a flowing tank with an <INLET> and an <OUTLET>; this " +
            "tank has " + missing + ": a closed tank has no steady state other than its equilibrium");
}

SteadyResult STEADY_solve(double t, std::span<double> y) {
  SteadyResult result;
  const int n = static_cast<int>(y.size());
  SteadySolver solver(t, n);
  solver.conserve_sites(y);
  std::vector<double> start(y.begin(), y.end());
  int taken = 0;
  double dt = kFirstStep;
  while (true) {
    result.converged = solver.newton(y, 0.0, kNewtonIterations, STEADY_CONVERGED, result, taken);
    result.newton_iterations += taken;
    if (result.converged) {
      result.reason.clear();
      return result;
    }
    // Newton stalled: back to the state before it, then implicit Euler
    // steps of growing length carry the state toward the steady one.
    std::copy(start.begin(), start.end(), y.begin());
    for (int k = 0; k < kStepsPerRound;) {
      if (result.pseudo_transient_steps >= kMaxPseudoSteps) {
        result.reason = "no convergence after " + std::to_string(kMaxPseudoSteps) + " pseudo-transient steps";
        return result;
      }
      double change = 0.0;
      if (solver.pseudo_step(y, dt, result, change)) {
        ++result.pseudo_transient_steps;
        ++k;
        if (dt >= kLongStep && change <= STEADY_CONVERGED) {
          result.converged = true;
          result.reason.clear();
          return result;
        }
        dt = std::min(dt * kStepGrowth, kLargestStep);
      } else {
        dt *= kStepCut;
        if (dt < kSmallestStep) {
          result.reason =
              "the pseudo-transient step fell below " + number(kSmallestStep) + " s (" + result.reason + ")";
          return result;
        }
      }
    }
    start.assign(y.begin(), y.end());
  }
}

void STEADY_finish(OskaRun& run) {
  const EvaState& s = EVA_state();
  const double t = s.profile_t.back();
  std::vector<double> y = run.saved;
  EVA_select_profile_piece(t);
  const SteadyResult result = STEADY_solve(t, y);
  SUMMARY_result("steady_state", result.converged ? "converged" : "not_converged");
  if (!result.converged) SUMMARY_result("steady_failure", result.reason);
  SUMMARY_result("steady_residual_norm", number(result.residual_norm));
  SUMMARY_result("steady_newton_iterations", std::to_string(result.newton_iterations));
  SUMMARY_result("steady_pseudo_transient_steps", std::to_string(result.pseudo_transient_steps));
  SUMMARY_result("steady_jacobians", std::to_string(result.jacobians));
  if (!result.converged) {
    LIST_write("Steady state not found: ", result.reason);
    run.end = SummaryEnd::steady_not_converged;
    return;
  }
  EVA_y_to_state(y);
  const std::vector<double> ys(y.size(), 0.0);  // steady: no change in time
  OSKA_run_record(run, t, y, ys);
}
