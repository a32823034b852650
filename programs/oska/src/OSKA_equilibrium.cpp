// Chemical equilibrium of the gas by the element-potential method.
#include "OSKA_equilibrium.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "EVA.h"
#include "input/STR_proc.h"
#include "quillax/QXS.h"
#include "quillax/QXSG.h"
#include "quillax/mod_thermdata.h"

namespace {

constexpr double kP0 = 101325.0;  // reference pressure of the species data
constexpr double kExpMax = 700.0;  // exp beyond this would overflow in the sums
constexpr int kNewtonMax = 2000;   // far starts need about one step per unit of ln x
constexpr int kOuterMax = 100;
constexpr double kStepMax = 20.0;  // largest change of an element potential per Newton step

// The problem of one mixture: the elements it holds, the species made only
// of them and the work arrays of the iterations.
class Equilibrium {
 public:
  Equilibrium(std::span<const double> x, double p);

  // Equilibrium at T, from the potentials of the last solve; false when the
  // iterations do not converge.
  bool solve(double T);
  // Enthalpy of the equilibrium amounts at the last solve's T, and of the
  // mixture x at T, both per mole of the mixture, J.
  double equilibrium_enthalpy() const;
  double mixture_enthalpy(std::span<const double> x, double T) const;
  // Heat capacity of the equilibrium amounts with the composition frozen, J/K.
  double frozen_heat_capacity() const;
  // Mole fractions of the last solve (all gas species).
  void fractions(std::span<double> x) const;

 private:
  bool solve_at(double T);
  bool minimise(double lnN);
  double potential(std::span<const double> lambda, double lnN);
  void amounts(std::span<const double> lambda, double lnN);

  int m_ = 0;                       // elements held
  std::vector<int> species_;        // 0-based gas indexes of the species taken
  std::vector<double> a_;           // atoms, species_.size() x m_
  std::vector<double> b_;           // atoms of the mixture per mole
  std::vector<double> g_;           // g/(R T) + ln(p/p0) of the species taken
  std::vector<double> n_;           // amounts per mole of the mixture
  std::vector<double> lambda_, trial_, grad_, hess_, step_;
  double lnp_ = 0.0, T_ = 0.0, lnN_ = 0.0;
  int ng_ = 0;
};

Equilibrium::Equilibrium(std::span<const double> x, double p) : ng_(static_cast<int>(x.size())) {
  lnp_ = std::log(p / kP0);
  // Elements: the atom slots that the mixture holds.
  std::vector<int> slots;
  std::vector<double> totals;
  for (int j = 1; j <= QXS_ATOMMAX; ++j) {
    double total = 0.0;
    for (int i = 1; i <= ng_; ++i) total += x[static_cast<size_t>(i - 1)] * QXS_natom(QXSG_registry_index(i), j);
    if (total > 0.0) {
      slots.push_back(j);
      totals.push_back(total);
    }
  }
  m_ = static_cast<int>(slots.size());
  b_ = totals;
  // Species made only of those elements, with thermodynamic data.
  for (int i = 1; i <= ng_; ++i) {
    const int k = QXSG_registry_index(i);
    if (!QXS_has_thermo(k)) continue;
    bool inside = true, any = false;
    for (int j = 1; j <= QXS_ATOMMAX; ++j) {
      const int count = QXS_natom(k, j);
      if (count == 0) continue;
      any = true;
      if (std::find(slots.begin(), slots.end(), j) == slots.end()) inside = false;
    }
    if (!inside || !any) continue;
    species_.push_back(i - 1);
    for (int j : slots) a_.push_back(QXS_natom(k, j));
  }
  const size_t ns = species_.size(), m = static_cast<size_t>(m_);
  g_.assign(ns, 0.0);
  n_.assign(ns, 0.0);
  for (auto* v : {&lambda_, &trial_, &grad_, &step_}) v->assign(m, 0.0);
  hess_.assign(m * m, 0.0);
}

void Equilibrium::amounts(std::span<const double> lambda, double lnN) {
  const size_t m = static_cast<size_t>(m_);
  for (size_t s = 0; s < species_.size(); ++s) {
    double z = lnN - g_[s];
    for (size_t j = 0; j < m; ++j) z += a_[s * m + j] * lambda[j];
    n_[s] = std::exp(std::min(z, kExpMax));
  }
}

double Equilibrium::potential(std::span<const double> lambda, double lnN) {
  amounts(lambda, lnN);
  double phi = 0.0;
  for (double n : n_) phi += n;
  for (size_t j = 0; j < static_cast<size_t>(m_); ++j) phi -= b_[j] * lambda[j];
  return phi;
}

// Solves the m x m system hess_ step_ = -grad_ by Gaussian elimination with
// partial pivoting; a vanishing pivot (an element whose species have all
// underflowed) is replaced by a tiny one, which moves that potential up.
void solve_small(int m, std::vector<double>& h, std::vector<double>& g, std::vector<double>& d) {
  const size_t n = static_cast<size_t>(m);
  for (size_t j = 0; j < n; ++j) d[j] = -g[j];
  double scale = 0.0;
  for (size_t j = 0; j < n; ++j) scale = std::max(scale, std::fabs(h[j * n + j]));
  for (size_t c = 0; c < n; ++c) {
    size_t piv = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(h[r * n + c]) > std::fabs(h[piv * n + c])) piv = r;
    if (piv != c) {
      for (size_t k = 0; k < n; ++k) std::swap(h[c * n + k], h[piv * n + k]);
      std::swap(d[c], d[piv]);
    }
    if (std::fabs(h[c * n + c]) <= 1e-300 + 1e-30 * scale) h[c * n + c] = 1e-300 + 1e-30 * scale;
    for (size_t r = c + 1; r < n; ++r) {
      const double f = h[r * n + c] / h[c * n + c];
      if (f == 0.0) continue;
      for (size_t k = c; k < n; ++k) h[r * n + k] -= f * h[c * n + k];
      d[r] -= f * d[c];
    }
  }
  for (size_t c = n; c-- > 0;) {
    for (size_t k = c + 1; k < n; ++k) d[c] -= h[c * n + k] * d[k];
    d[c] /= h[c * n + c];
  }
}

// Element potentials for the total amount exp(lnN): damped Newton steps on
// the convex potential until every element balance holds to 1e-14
// relative.
bool Equilibrium::minimise(double lnN) {
  const size_t m = static_cast<size_t>(m_);
  double phi = potential(lambda_, lnN);
  for (int iteration = 0; iteration < kNewtonMax; ++iteration) {
    std::fill(grad_.begin(), grad_.end(), 0.0);
    std::fill(hess_.begin(), hess_.end(), 0.0);
    for (size_t s = 0; s < species_.size(); ++s) {
      const double* a = &a_[s * m];
      for (size_t j = 0; j < m; ++j) {
        if (a[j] == 0.0) continue;
        grad_[j] += a[j] * n_[s];
        for (size_t k = 0; k < m; ++k) hess_[j * m + k] += a[j] * a[k] * n_[s];
      }
    }
    double worst = 0.0;
    for (size_t j = 0; j < m; ++j) {
      grad_[j] -= b_[j];
      worst = std::max(worst, std::fabs(grad_[j]) / b_[j]);
    }
    if (worst <= 1e-14) return true;
    solve_small(m_, hess_, grad_, step_);
    // At most kStepMax in any potential: from a far start the Newton step of
    // an element whose species are all scarce is of the order of b / n.
    double largest = 0.0;
    for (double d : step_) largest = std::max(largest, std::fabs(d));
    if (largest > kStepMax) {
      for (double& d : step_) d *= kStepMax / largest;
    }
    double slope = 0.0;
    for (size_t j = 0; j < m; ++j) slope += grad_[j] * step_[j];
    // Backtracking: the full step where it lowers the potential enough.
    // Near the minimum the decrease (half the Newton decrement, -slope/2)
    // drowns in the rounding of the potential: there the full step is
    // taken, in the region where Newton's method converges quadratically.
    const bool near = -slope <= 1e-10 * (1.0 + std::fabs(phi));
    double t = 1.0;
    bool accepted = false;
    for (int halving = 0; halving < 60 && !accepted; ++halving, t *= 0.5) {
      for (size_t j = 0; j < m; ++j) trial_[j] = lambda_[j] + t * step_[j];
      const double trial_phi = potential(trial_, lnN);
      if (std::isfinite(trial_phi) && (near || trial_phi <= phi + 1e-4 * t * slope)) {
        phi = trial_phi;
        accepted = true;
      }
    }
    // Within rounding of the minimum the potential no longer falls: accept
    // a balance that holds to 1e-11.
    if (!accepted || trial_ == lambda_) {
      amounts(lambda_, lnN);
      return worst <= 1e-11;
    }
    lambda_ = trial_;
  }
  return false;
}

bool Equilibrium::solve(double T) {
  if (m_ == 0 || species_.empty()) return false;
  const std::vector<double> lambda = lambda_;
  const double lnN = lnN_;
  if (solve_at(T)) return true;
  // At low temperatures the species' amounts at a poor start span hundreds
  // of decades and the Newton matrix loses the scarce ones: approach T from
  // 2000 K in steps of 1/T, each from the last one's potentials.
  constexpr double kWarm = 2000.0;
  constexpr int kSteps = 40;
  if (!(T < kWarm)) return false;
  std::fill(lambda_.begin(), lambda_.end(), 0.0);
  lnN_ = 0.0;
  for (int k = 0; k <= kSteps; ++k) {
    const double inverse = 1.0 / kWarm + (1.0 / T - 1.0 / kWarm) * k / kSteps;
    if (!solve_at(k == kSteps ? T : 1.0 / inverse)) {
      lambda_ = lambda;
      lnN_ = lnN;
      return false;
    }
  }
  return true;
}

bool Equilibrium::solve_at(double T) {
  T_ = T;
  for (size_t s = 0; s < species_.size(); ++s) {
    const int k = QXSG_registry_index(species_[s] + 1);
    g_[s] = (QXS_h(k, T) - T * QXS_s(k, T)) / (EVA_R * T) + lnp_;
  }
  // Secant on u = ln N for sum_i n_i = N: r(u) = ln(sum n) - u has a
  // slope near -1, so u + r is already a good step.
  double u = lnN_, u_prev = 0.0, r_prev = 0.0;
  bool have_prev = false;
  for (int outer = 0; outer < kOuterMax; ++outer) {
    if (!minimise(u)) return false;
    double total = 0.0;
    for (double n : n_) total += n;
    const double r = std::log(total) - u;
    if (std::fabs(r) <= 1e-14) {
      lnN_ = u;
      return true;
    }
    double next = u + r;
    if (have_prev && r != r_prev) next = u - r * (u - u_prev) / (r - r_prev);
    u_prev = u;
    r_prev = r;
    have_prev = true;
    u = next;
  }
  return false;
}

double Equilibrium::equilibrium_enthalpy() const {
  double H = 0.0;
  for (size_t s = 0; s < species_.size(); ++s) H += n_[s] * QXS_h(QXSG_registry_index(species_[s] + 1), T_);
  return H;
}

double Equilibrium::mixture_enthalpy(std::span<const double> x, double T) const {
  double H = 0.0;
  for (int i = 1; i <= ng_; ++i) H += x[static_cast<size_t>(i - 1)] * QXS_h(QXSG_registry_index(i), T);
  return H;
}

double Equilibrium::frozen_heat_capacity() const {
  double C = 0.0;
  for (size_t s = 0; s < species_.size(); ++s) C += n_[s] * QXS_cp(QXSG_registry_index(species_[s] + 1), T_);
  return C;
}

void Equilibrium::fractions(std::span<double> x) const {
  double total = 0.0;
  for (double n : n_) total += n;
  std::fill(x.begin(), x.end(), 0.0);
  for (size_t s = 0; s < species_.size(); ++s) x[static_cast<size_t>(species_[s])] = n_[s] / total;
}

// T of the adiabatic equilibrium: H_eq(T) = H0, increasing in T. Secant
// steps (the first with the frozen heat capacity), kept inside the bracket
// found so far by bisection.
bool adiabatic(Equilibrium& eq, double H0, double& T) {
  constexpr double kTmin = 100.0, kTmax = 10000.0;
  double lo = kTmin, hi = kTmax, T_prev = 0.0, f_prev = 0.0;
  bool have_prev = false;
  for (int iteration = 0; iteration < 200; ++iteration) {
    if (!eq.solve(T)) return false;
    const double f = eq.equilibrium_enthalpy() - H0;
    const double C = eq.frozen_heat_capacity();
    if (f > 0.0) {
      hi = std::min(hi, T);
    } else {
      lo = std::max(lo, T);
    }
    if (std::fabs(f) <= 1e-13 * (std::fabs(H0) + C * T)) return true;
    double next = T - f / C;
    if (have_prev && f != f_prev) next = T - f * (T - T_prev) / (f - f_prev);
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    if (std::fabs(next - T) <= 1e-13 * T) return true;
    T_prev = T;
    f_prev = f;
    have_prev = true;
    T = next;
  }
  return false;
}

}  // namespace

const char* EQUIL_name(EquilibriumKind kind) {
  return kind == EquilibriumKind::HP ? "HP" : kind == EquilibriumKind::TP ? "TP" : "none";
}

EquilibriumKind EQUIL_kind(std::string_view word) {
  if (STR_equal_nocase(word, "HP")) return EquilibriumKind::HP;
  if (STR_equal_nocase(word, "TP")) return EquilibriumKind::TP;
  return EquilibriumKind::none;
}

bool EQUIL_solve(EquilibriumKind kind, double p, double& T, std::span<double> x, std::string& message) {
  if (kind == EquilibriumKind::none) return true;
  Equilibrium eq(x, p);
  double T_eq = T;
  bool ok = false;
  if (kind == EquilibriumKind::TP) {
    ok = eq.solve(T);
  } else {
    ok = adiabatic(eq, eq.mixture_enthalpy(x, T), T_eq);
  }
  if (!ok) {
    char text[160];
    std::snprintf(text, sizeof text, "the %s equilibrium of the mixture at %g K and %g Pa did not converge",
                  EQUIL_name(kind), T, p);
    message = text;
    return false;
  }
  eq.fractions(x);
  T = T_eq;
  return true;
}
