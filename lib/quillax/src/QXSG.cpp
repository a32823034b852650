/*
 * Keeps the gas-phase species list in shared state and derives mixture and transport properties
 * from it. Each entry points by a 1-based `ref` into the common species registry. Species enter
 * through `QXSG_add`, either directly or from the section read by `QXSG_read_gasphase`. Later
 * calls address them by 1-based gas number and reach thermodynamic data through `ref`. The scatter
 * and gather routines copy between gas-ordered vectors and registry-ordered vectors, and
 * `QXSG_scatter_conc` applies fugacity factors and lets the third-body module fill its entries
 * from the total. Mixture averages and the Newton temperature solve weight per-species values by
 * mole or mass fractions, and the pure-species viscosity, self-diffusion and conductivity feed the
 * mixing rules of `QXSG_transport`.
 */
#include "quillax/QXSG.h"
#include "input/INP_link.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "input/INP_basics.h"
#include "qxs_state.h"
#include "qxs_thermo.h"
#include "quillax/QXS.h"
#include "quillax/QXSM.h"
#include "quillax/QXSPR.h"
#include "utils90/vector_clones.h"
#include "utils90/listout.h"

using qxs::state;

namespace {

// Maps a 1-based gas number onto the 0-based vector, so `i` must lie in 1..`QXSG_count()`.
inline const qxs::GasEntry& gas(int i) { return state().gas[static_cast<size_t>(i - 1)]; }
inline size_t n_gas() { return state().gas.size(); }

constexpr double kBoltzmann = 1.38064852e-23;
constexpr double kAvogadro = 6.022140857e23;
constexpr double kPi = 3.14159265359;
constexpr double kFourPiEps0 = 1.1126500559757312e-10;
// Exactly twice `kFourPiEps0`, folded into the reduced dipole moment `dstar` used by viscosity,
// self-diffusion and binary diffusion.
constexpr double kTwoFourPiEps0 = 2.2253001119514625e-10;
constexpr double kCtrans = 12.47168979217287;  // 1.5 R
constexpr double kTwoOverPi = 0.6366197723675394;

}  // namespace

// Returns the new 1-based gas number, or 0 in three cases: the `qxsgmax` capacity is reached, the
// name is already registered (reported as an error), or `QXS_add` hands back index 0 (rejected
// without a message here).
int QXSG_add(std::string_view name) {
  auto& s = state();
  if (static_cast<int>(s.gas.size()) >= s.qxsgmax) {
    LIST_write("ERROR: more than ", s.qxsgmax, " species defined");
    LIST_write("increase QXSGMAX in <PARAMETERS>");
    COND_raise(s.err_species, "more than QXSGMAX species defined");
    return 0;
  }
  // Appending first makes `i` equal the new size, which is the number passed to `QXS_add`; on
  // rejection the entry is popped again so the list keeps only registered species and stays dense.
  s.gas.emplace_back();
  const int i = static_cast<int>(s.gas.size());
  const QXS_Registered r = QXS_add(name, i, QXS_TYPE_GAS);
  if (r.found || r.index == 0) {
    s.gas.pop_back();
    if (r.found) {
      LIST_write("ERROR: ", qxs::pad8(name), " defined more than once");
      COND_raise(s.err_species, qxs::pad8(name) + " defined more than once");
    }
    return 0;
  }
  // `ref` is the 1-based registry record of this gas; every name, thermo and scatter lookup below
  // goes through it.
  s.gas[static_cast<size_t>(i - 1)].ref = r.index;
  return i;
}

int QXSG_count() { return static_cast<int>(n_gas()); }

std::string QXSG_name(int i) {
  // Out-of-range numbers give a fixed placeholder instead of indexing the list.
  if (i < 1 || i > QXSG_count()) return "--------";
  return QXS_name(gas(i).ref);
}

// Linear search comparing registry symbols with the name padded by `qxs::pad8`; a miss returns -1,
// unlike the 0 that `QXSG_add` uses for failure.
int QXSG_find(std::string_view name) {
  const std::string key = qxs::pad8(name);
  for (int i = 1; i <= QXSG_count(); ++i) {
    if (qxs::rec(gas(i).ref).symbol == key) return i;
  }
  return -1;
}

int QXSG_registry_index(int i) { return gas(i).ref; }

double QXSG_molar_mass(int i) { return QXS_molar_mass(gas(i).ref); }

// Sums `n[i]` times the registry-ordered value of gas `i`, e.g. `n = {2, 1}` with refs 3 and 1
// gives `2*values[2] + values[0]`; the length of `n` sets how many gases are used.
double QXSG_weighted(std::span<const double> n, std::span<const double> values) {
  // The local pointer shadows the helper `gas(int)` inside this function.
  const qxs::GasEntry* gas = state().gas.data();
  double sum = 0.0;
  for (size_t i = 0; i < n.size(); ++i) sum += n[i] * values[static_cast<size_t>(gas[i].ref - 1)];
  return sum;
}

// The weighted heat capacity below reads registry records directly through `s.reg` rather than
// going through `QXS_cp`, summing `n[i]` times the heat capacity of gas `i` at `T` over `n.size()`
// gases.
UTL_VECTOR_CLONES
double QXSG_weighted_cp(std::span<const double> n, double T) {
  const auto& s = state();
  double C = 0.0;
  for (size_t i = 0; i < n.size(); ++i) {
    C += n[i] * qxs::thermo::heat_capacity(s.reg[static_cast<size_t>(s.gas[i].ref - 1)], T);
  }
  return C;
}
double QXSG_cp(int i, double T) { return QXS_cp(gas(i).ref, T); }
double QXSG_h(int i, double T) { return QXS_h(gas(i).ref, T); }
// The `_mass` variants divide the molar registry value by `QXSG_molar_mass(i)`, giving values per
// unit of that molar mass.
double QXSG_cp_mass(int i, double T) { return QXS_cp(gas(i).ref, T) / QXSG_molar_mass(i); }
double QXSG_h_mass(int i, double T) { return QXS_h(gas(i).ref, T) / QXSG_molar_mass(i); }
double QXSG_s_mass(int i, double T) { return QXS_s(gas(i).ref, T) / QXSG_molar_mass(i); }

QXSG_Molecular QXSG_molecular(int i) {
  const auto& g = gas(i);
  return {g.rot_f, g.epsilon, g.sigma, g.mu, g.alpha, g.zrot298};
}

// --- registry vectors ----------------------------------------------------------

void QXSG_scatter_conc(std::span<double> cr, std::span<const double> cg, double T, double P) {
  // `cg` is copied into the shared scratch buffer so that the caller's gas concentrations stay
  // unchanged while fugacity factors are applied; `work` must hold at least `n_gas()` entries.
  auto& work = state().gas_work;
  const size_t n = n_gas();
  std::copy_n(cg.begin(), n, work.begin());
  // Multiplies the concentration of each Peng-Robinson species by its fugacity coefficient at `T`
  // and `P`; other gases keep their value.
  QXSPR_apply_fugacity(work, T, P);
  // The total is summed after the fugacity correction, so the third-body concentrations built from
  // it use corrected values.
  double total = 0.0;
  const qxs::GasEntry* gas = state().gas.data();  // read once: the stores below might alias it
  for (size_t i = 0; i < n; ++i) {
    cr[static_cast<size_t>(gas[i].ref - 1)] = work[i];
    total += work[i];
  }
  // Passes the corrected gas vector, not `cg`, so that the third-body efficiencies weight the same
  // values that were stored in `cr`.
  QXSM_fill(cr, std::span<const double>(work.data(), n), total);
}

// Same mapping as `QXSG_scatter_conc` but without fugacity correction; `v` must hold `n_gas()`
// entries in gas order.
void QXSG_scatter(std::span<double> cr, std::span<const double> v) {
  const size_t n = n_gas();
  double total = 0.0;
  const qxs::GasEntry* gas = state().gas.data();
  for (size_t i = 0; i < n; ++i) {
    cr[static_cast<size_t>(gas[i].ref - 1)] = v[i];
    total += v[i];
  }
  QXSM_fill(cr, v, total);
}

// Inverse of the scatter: copies only the gas entries out of the registry vector, leaving
// third-body and other entries unread.
void QXSG_gather(std::span<const double> cr, std::span<double> v) {
  const size_t n = n_gas();
  const qxs::GasEntry* gas = state().gas.data();
  for (size_t i = 0; i < n; ++i) v[i] = cr[static_cast<size_t>(gas[i].ref - 1)];
}

// --- mixtures ------------------------------------------------------------------

void QXSG_mole_to_mass(std::span<const double> x, std::span<double> w) {
  // `w_i = x_i M_i / sum x_j M_j`, which sums to 1 even when `x` does not; e.g. `x = {0.5, 0.5}`,
  // `M = {0.002, 0.032}` gives mean 0.017 and `w ≈ {0.0588, 0.9412}`.
  const double mean = QXSG_mean_molar_mass_x(x);
  for (int i = 1; i <= QXSG_count(); ++i) w[i - 1] = x[i - 1] * QXSG_molar_mass(i) / mean;
}

void QXSG_mass_to_mole(std::span<const double> w, std::span<double> x) {
  double sum = 0.0;
  // `x_i = (w_i/M_i) / sum(w_j/M_j)`, so the result sums to 1 whatever the scale of `w`.
  for (int i = 1; i <= QXSG_count(); ++i) sum += w[i - 1] / QXSG_molar_mass(i);
  for (int i = 1; i <= QXSG_count(); ++i) x[i - 1] = w[i - 1] / QXSG_molar_mass(i) / sum;
}

// Scales the first `n_gas()` entries of `a` to sum 1; a zero sum gives non-finite results.
void QXSG_normalize(std::span<const double> a, std::span<double> x) {
  const size_t n = n_gas();
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) sum += a[i];
  for (size_t i = 0; i < n; ++i) x[i] = a[i] / sum;
}

// `sum x_i M_i` without renormalizing, so it is the mean molar mass only when `x` sums to 1.
double QXSG_mean_molar_mass_x(std::span<const double> x) {
  double sum = 0.0;
  for (int i = 1; i <= QXSG_count(); ++i) sum += x[i - 1] * QXSG_molar_mass(i);
  return sum;
}

// `1 / sum(w_i/M_i)`; with the fractions from the example above this gives back 0.017.
double QXSG_mean_molar_mass_w(std::span<const double> w) {
  double sum = 0.0;
  for (int i = 1; i <= QXSG_count(); ++i) sum += w[i - 1] / QXSG_molar_mass(i);
  return 1.0 / sum;
}

void QXSG_conc_from_mole(std::span<const double> x, double T, double P, std::span<double> c) {
  // Ideal-gas total concentration `P/(R T)` split by mole fraction; with R near 8.3145 (`kCtrans`
  // is 1.5 R), P = 101325 and T = 300, `ctot` is about 40.6.
  const double ctot = P / (qxs::kR * T);
  for (size_t i = 0; i < n_gas(); ++i) c[i] = x[i] * ctot;
}

double QXSG_mean_h_molar(std::span<const double> x, double T) {
  double sum = 0.0;
  for (int i = 1; i <= QXSG_count(); ++i) sum += x[i - 1] * QXSG_h(i, T);
  return sum;
}

// Per-mass `cp` values are weighted by mass fractions, so `w` rather than `x` is required here and
// in `QXSG_mean_h_mass`.
double QXSG_mean_cp_mass(std::span<const double> w, double T) {
  double sum = 0.0;
  for (int i = 1; i <= QXSG_count(); ++i) sum += w[i - 1] * QXSG_cp_mass(i, T);
  return sum;
}

double QXSG_mean_h_mass(std::span<const double> w, double T) {
  double sum = 0.0;
  for (int i = 1; i <= QXSG_count(); ++i) sum += w[i - 1] * QXSG_h_mass(i, T);
  return sum;
}

// Mass-weighted pure entropies minus the ideal mixing term `R/Mmean * sum x ln x`; e.g. `x = {0.5,
// 0.5}` adds `0.693 R/Mmean`.
double QXSG_mean_s_mass(std::span<const double> x, std::span<const double> w, double T) {
  double s = 0.0, mixing = 0.0;
  for (int i = 1; i <= QXSG_count(); ++i) {
    s += w[i - 1] * QXSG_s_mass(i, T);
    // Zero fractions are skipped because `x ln x` tends to 0 while `log(0)` would give -inf.
    if (x[i - 1] > 0.0) mixing += x[i - 1] * std::log(x[i - 1]);
  }
  return s - qxs::kR / QXSG_mean_molar_mass_x(x) * mixing;
}

// Newton iteration on `h(T) = h` with slope `cp`; `T` is both the starting guess and the result.
// Up to 100 steps run, and the loop stops once a step satisfies `|dT| <= 0.05`. Without
// convergence the last iterate is returned.
void QXSG_T_from_h(std::span<const double> w, double h, double& T) {
  constexpr double kTolerance = static_cast<double>(0.05f);
  const double start = T;
  double t = T;
  double t_new = T;
  for (int step = 1; step <= 100; ++step) {
    const double dT = (QXSG_mean_h_mass(w, t) - h) / QXSG_mean_cp_mass(w, t);
    t_new = t - dT;
    // The negated test also catches NaN, clamping it like a negative temperature to 0.
    if (!(t_new >= 0.0)) t_new = 0.0;
    if (std::fabs(dT) <= kTolerance) break;
    t = t_new;
  }
  // A final iterate that is not positive falls back to the starting value.
  T = t_new > 0.0 ? t_new : start;
}

// Merges stream (`F2`, `v2`) into (`F1`, `v1`) with `v = (F1+F2)^2 / (F1^2/v1 + F2^2/v2)`; e.g.
// `F1 = F2 = 1`, `v1 = 1`, `v2 = 2` gives `F1 = 2`, `v1 = 4/1.5 ≈ 2.667`. A zero `F2` changes
// nothing, a zero `F1` takes the second stream, and a zero velocity only writes a message and
// leaves both values as they were.
void QXSG_fluxsum(double& F1, double& v1, double F2, double v2) {
  if (F2 == 0.0) return;
  if (F1 == 0.0) {
    F1 = F2;
    v1 = v2;
  } else if (v1 != 0.0 && v2 != 0.0) {
    const double sum = F1 + F2;
    v1 = sum * sum / (F2 * F2 / v2 + F1 * F1 / v1);
    F1 = sum;
  } else {
    LIST_write("Error in subroutine QXSG_fluxsum - velocity output may be wrong");
  }
}

// --- transport -----------------------------------------------------------------

namespace {

void stop_on_moldata_error() {
  // Ends the program through `INP_stop(1)` when reading molecular data raised errors, so no
  // transport value is computed from those parameters.
  if (!state().moldata_error) return;
  LIST_write("One or more errors have occured reading moldata information. Please check species error output.");
  LIST_write("Program stopped.");
  INP_stop(1);
}

double omega11(double tstar, double dstar) {
  double o11, o22;
  // Only Omega(1,1) is returned; Omega(2,2) is discarded.
  QXS_collision_integrals(tstar, dstar, o11, o22);
  return o11;
}

double zrot_factor(double y) {
  // Polynomial in `sqrt(y)`; `QXSG_conductivity` uses only a ratio of two calls, scaling `zrot298`
  // from the argument built with the fixed divisor to the one built with `kBoltzmann*T`.
  const double r = std::sqrt(y);
  return 1.0 + 2.7841639984073727 * r + 4.467401100272665 * y + 5.568327996814745 * y * r;
}

}  // namespace

double QXSG_viscosity(int i, double T) {
  const auto& g = gas(i);
  // Reduced temperature `kT/epsilon` and reduced dipole `dstar` select the collision integrals;
  // `M/kAvogadro` below turns molar mass into mass per molecule.
  const double tstar = kBoltzmann * T / g.epsilon;
  const double dstar = g.mu * g.mu / (kTwoFourPiEps0 * g.epsilon * g.sigma * g.sigma * g.sigma);
  double o11, o22;
  QXS_collision_integrals(tstar, dstar, o11, o22);
  const double M = QXSG_molar_mass(i);
  return 0.3125 * std::sqrt(M * kPi * kBoltzmann * T / kAvogadro) / (kPi * g.sigma * g.sigma * o22);
}

double QXSG_self_diffusion(int i, double T, double P) {
  const auto& g = gas(i);
  const double tstar = kBoltzmann * T / g.epsilon;
  const double dstar = g.mu * g.mu / (kTwoFourPiEps0 * g.epsilon * g.sigma * g.sigma * g.sigma);
  const double kT = kBoltzmann * T;
  // The result scales with `T^1.5` and `1/P` and uses Omega(1,1) instead of Omega(2,2).
  return 0.375 * std::sqrt(kT * kT * kT * 1.8919113475235388e24 / QXSG_molar_mass(i)) /
         (kPi * P * g.sigma * g.sigma * omega11(tstar, dstar));
}

double QXSG_conductivity(int i, double T, double P) {
  const auto& g = gas(i);
  const double M = QXSG_molar_mass(i);
  const double eta = QXSG_viscosity(i, T);
  // With `rot_f` 0 only the translational part `2.5 kCtrans eta/M` remains.
  if (g.rot_f == 0) return eta / M * 2.5 * kCtrans;
  const double R = qxs::kR;
  const double c_rot = g.rot_f * 0.5 * R;
  // Splits the heat capacity into translational (`kCtrans`), rotational (`rot_f R/2`, e.g. R for
  // `rot_f = 2`) and a remainder taken as vibrational.
  const double c_vib = QXSG_cp(i, T) - R - kCtrans - c_rot;
  // `r` is `rho D / eta`, with the ideal-gas density `P M/(R T)`; it weights the rotational and
  // vibrational contributions.
  const double r = (P * M / (R * T)) * QXSG_self_diffusion(i, T, P) / eta;
  const double z_rot = g.zrot298 * zrot_factor(g.epsilon / 4.1143325895999994e-21) /
                       zrot_factor(g.epsilon / (kBoltzmann * T));
  const double A = 2.5 - r;
  const double B = z_rot + kTwoOverPi * (1.6666666666666667 * c_rot / R + r);
  const double f_trans = 2.5 * (1.0 - kTwoOverPi * (c_rot / kCtrans) * A / B);
  const double f_rot = r * (1.0 + kTwoOverPi * A / B);
  const double f_vib = r;
  return eta / M * (f_trans * kCtrans + f_rot * c_rot + f_vib * c_vib);
}

double QXSG_binary_diffusion(int j, int k, double T, double P) {
  const auto& a = gas(j);
  const auto& b = gas(k);
  constexpr double kPolar = 1e-50;
  double xi = 1.0;
  const bool polar_a = a.mu > kPolar, polar_b = b.mu > kPolar;
  // The correction applies only when exactly one partner has a dipole above `kPolar`; two polar or
  // two nonpolar species keep `xi = 1`.
  if (polar_a != polar_b) {
    const auto& p = polar_a ? a : b;
    const auto& n = polar_a ? b : a;
    xi = 1.0 + 0.25 * (n.alpha / (n.sigma * n.sigma * n.sigma)) *
                   (p.mu * p.mu / (p.epsilon * p.sigma * p.sigma * p.sigma * kFourPiEps0)) *
                   std::sqrt(p.epsilon / n.epsilon);
  }
  // `xi` shrinks the combined diameter by `xi^(-1/6)` and raises the well depth by `xi^2`; the
  // result is symmetric in `j` and `k`.
  const double sigma = 0.5 * (a.sigma + b.sigma) * std::pow(xi, -1.0 / 6.0);
  const double eps = std::sqrt(a.epsilon * b.epsilon) * xi * xi;
  const double tstar = kBoltzmann * T / eps;
  const double dstar = a.mu * b.mu / (kTwoFourPiEps0 * eps * sigma * sigma * sigma);
  const double Ma = QXSG_molar_mass(j), Mb = QXSG_molar_mass(k);
  // Reduced molar mass, e.g. two species of 0.028 give 0.014.
  const double M = Ma * Mb / (Ma + Mb);
  const double kT = kBoltzmann * T;
  return 0.1875 * std::sqrt(kT * kT * kT * 3.7838226950470777e24 / M) /
         (kPi * P * sigma * sigma * omega11(tstar, dstar));
}

void QXSG_transport(std::span<const double> x, std::span<const double> w, double T, double P,
                    double& eta, double& lambda, std::span<double> D) {
  // Mixture viscosity and conductivity are each the mean of the x-weighted arithmetic and harmonic
  // averages. An empty gas list gives infinity for both and leaves `D` untouched.
  stop_on_moldata_error();
  const int n = QXSG_count();
  if (n == 0) {
    eta = lambda = std::numeric_limits<double>::infinity();
    return;
  }
  auto& s = state();
  // Scratch vectors sized to `qxsgmax`, which `QXSG_add` keeps at or above the species count;
  // `tr_dself` is kept for the diffusion fallback below.
  s.tr_eta.resize(static_cast<size_t>(s.qxsgmax));
  s.tr_lambda.resize(static_cast<size_t>(s.qxsgmax));
  s.tr_dself.resize(static_cast<size_t>(s.qxsgmax));
  double eta_sum = 0.0, eta_inv = 0.0, lam_sum = 0.0, lam_inv = 0.0;
  for (int i = 1; i <= n; ++i) {
    const size_t m = static_cast<size_t>(i - 1);
    s.tr_eta[m] = QXSG_viscosity(i, T);
    s.tr_lambda[m] = QXSG_conductivity(i, T, P);
    s.tr_dself[m] = QXSG_self_diffusion(i, T, P);
    eta_sum += x[m] * s.tr_eta[m];
    eta_inv += x[m] / s.tr_eta[m];
    lam_sum += x[m] * s.tr_lambda[m];
    lam_inv += x[m] / s.tr_lambda[m];
  }
  // E.g. `x = {0.5, 0.5}` and `eta = {1, 3}`: arithmetic 2, harmonic `1/(0.5 + 0.1667) = 1.5`, so
  // the result is 1.75.
  eta = 0.5 * (eta_sum + 1.0 / eta_inv);
  lambda = 0.5 * (lam_sum + 1.0 / lam_inv);
  for (int i = 1; i <= n; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= n; ++j) {
      // Binary coefficients are recomputed for every ordered pair, which is `n(n-1)` calls.
      if (j != i) sum += x[static_cast<size_t>(j - 1)] / QXSG_binary_diffusion(i, j, T, P);
    }
    const size_t m = static_cast<size_t>(i - 1);
    // `D_i = (1 - w_i) / sum_{j≠i} x_j/D_ij`; when the sum is 0 (a single gas, or all other
    // fractions zero) the self-diffusion coefficient is used instead.
    D[m] = sum == 0.0 ? s.tr_dself[m] : (1.0 - w[m]) / sum;
  }
}

void QXSG_read_gasphase() {
  // Each input line up to the section end may give one species name for `QXSG_add`, which reports
  // rejected names itself.
  INP_section_begin("");
  do {
    INP_next();
    std::string name;
    if (INP_val_word("species name", 0, -1, name)) QXSG_add(name);
  } while (!INP_check_end());
  INP_section_end();
}
