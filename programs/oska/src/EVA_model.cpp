// Model equations of the tank: species balances with flows and reactions in
// the bulk, at the interface and at the wall, coverage equations, enthalpy
// balance (or forced temperature), caloric relation and the film balance
// that fixes the gas concentrations at the wall.
#include "EVA_model.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "EVA.h"
#include "OSKA_flows.h"
#include "quillax/QXRGT.h"
#include "quillax/QXRS.h"
#include "quillax/QXS.h"
#include "quillax/modQXR.h"
#include "quillax/QXSG.h"
#include "quillax/QXSM.h"
#include "quillax/QXSPR.h"
#include "quillax/QXSL.h"
#include "quillax/QXSS.h"
#include "quillax/mod_thermdata.h"
#include "utils90/vector_clones.h"

namespace {

size_t sz(int n) { return static_cast<size_t>(n); }

const EvaRates& rates() { return EVA_state().rates; }

}  // namespace

// Inlet molar flows and their enthalpy flow at the inlet temperature.
double EVA_inlet_flows(double T_in) {
  EvaState& s = EVA_state();
  std::fill(s.ndot_in.begin(), s.ndot_in.end(), 0.0);
  double H_in = 0.0;
  for (size_t i = 0; i < sz(s.ng); ++i) {
    const double frac = s.fracg_in[i];
    if (frac == 0.0) continue;
    if (s.vdot_in > 0.0) {
      s.ndot_in[i] = s.p * s.vdot_in * frac / (EVA_R * T_in);
    } else if (s.mdot_in > 0.0) {
      s.ndot_in[i] = s.mdot_in * frac / s.Mg[i];
    }
    H_in += s.ndot_in[i] * QXSG_h(static_cast<int>(i) + 1, T_in);
  }
  return H_in;
}

// Outlet molar flows with the composition of the tank gas (amounts of the
// trial vector, so that f depends on t and y only) and their enthalpy flow.
double EVA_outlet_flows() {
  EvaState& s = EVA_state();
  std::fill(s.ndot_out.begin(), s.ndot_out.end(), 0.0);
  if (FLOW_options().tau > 0.0) return FLOW_residence_outflow(s.T);
  if (!(s.vdot_out > 0.0) && !(s.mdot_out > 0.0)) return 0.0;
  double total = 0.0;
  for (double n : s.ngas) total += n;
  if (total == 0.0) return 0.0;
  QXSG_normalize(s.ngas, s.xg);  // mole fractions of the tank gas
  QXSG_mole_to_mass(s.xg, s.fracg_out);
  const double share = EVA_outflow_share();
  double H_out = 0.0;
  for (size_t i = 0; i < sz(s.ng); ++i) {
    if (s.ngas[i] == 0.0) continue;
    if (s.vdot_out > 0.0) {
      s.ndot_out[i] = share * s.p * s.vdot_out * s.xg[i] / (EVA_R * s.T);
    } else {
      s.ndot_out[i] = share * s.mdot_out * s.fracg_out[i] / s.Mg[i];
    }
    H_out += s.ndot_out[i] * QXSG_h(static_cast<int>(i) + 1, s.T);
  }
  return H_out;
}

namespace {

// Whether a species' two fits meet between lo and hi, where its h may jump.
bool fit_switch_within(double lo, double hi) {
  EvaState& s = EVA_state();
  if (!s.fit_switches_ready) {
    s.fit_switches.clear();
    for (int k = 1; k <= QXS_count(); ++k) {
      const double T = QXS_fit_switch(k);
      if (!std::isnan(T)) s.fit_switches.push_back(T);
    }
    std::sort(s.fit_switches.begin(), s.fit_switches.end());
    s.fit_switches_ready = true;
  }
  const auto first = std::lower_bound(s.fit_switches.begin(), s.fit_switches.end(), lo);
  return first != s.fit_switches.end() && *first <= hi;
}

}  // namespace

double EVA_caloric_slope(double T, double H, double C) {
  const double step = std::sqrt(10 * 2.220446049250313e-16) * std::max(std::fabs(T), 1.0);
  if (!fit_switch_within(T - step, T + step)) return C;
  const double below = H - EVA_enthalpy(T - step), above = H - EVA_enthalpy(T + step);
  const double secant = (below - above) / (2 * step);
  const bool jump = std::fabs(secant - C) > 1e-3 * std::fabs(C);
  return jump && (below > 0.0) != (above > 0.0) ? secant : C;
}

// Whether every entry of f times `scale` is within +-1e100 (no NaN):
// counted without a branch per entry in eight sums side by side, so that
// the loop is vectorised.
UTL_VECTOR_CLONES
bool EVA_finite_scaled(const double* f, int n, double scale) {
  constexpr int kLanes = 8;
  double beyond[kLanes] = {};
  int k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    for (int l = 0; l < kLanes; ++l) beyond[l] += std::fabs(f[k + l] * scale) < 1e100 ? 0.0 : 1.0;
  }
  for (; k < n; ++k) beyond[0] += std::fabs(f[k] * scale) < 1e100 ? 0.0 : 1.0;
  double count = 0.0;
  for (const double b : beyond) count += b;
  return count == 0.0;
}

bool EVA_finite_result(const double* f, int n) { return EVA_finite_scaled(f, n, 1.0); }

void EVA_set_rates(const EvaRates& r) { EVA_state().rates = r; }
const EvaRates& EVA_rates() { return rates(); }

void EVA_prepare_model() {
  EvaState& s = EVA_state();
  s.interface = s.A > 0.0 && s.rates.select_surface != nullptr && s.rates.surface != nullptr;
  // The gas volume scale of the tank: the given V_gas plus the liquid. Far
  // below any gas volume of a tank that holds gas, so it only matters for a
  // tank that starts without gas and fills.
  double V_liquid = 0.0;
  for (int P = 1; P <= s.nphases; ++P) V_liquid += EVA_phase_volume(P);
  s.V_floor = 1e-10 * (s.V_gas + V_liquid);
  EVA_forget_sparse_jacobian();
  EVA_forget_surface_jacobian();
}

void EVA_bulk_rates(double V, double* f) {
  EvaState& s = EVA_state();
  EVA_concentrations();
  if (rates().bulk == nullptr) return;
  rates().bulk(s.c, s.T, s.prodrate);
  QXSG_gather(s.prodrate, s.gdot);
  QXSL_gather(s.prodrate, s.ldot);
  for (size_t i = 0; i < sz(s.ng); ++i) f[i] += V * s.gdot[i];
  for (size_t j = 0; j < sz(s.nl); ++j) f[sz(s.ng) + j] += V * s.ldot[j];
}

void EVA_residual(int n, int& nz, double t, const double* y, double* f, double* B, int* ir, int* ic,
                  int& fcn_info) {
  EvaState& s = EVA_state();
  const int ng = s.ng, nl = s.nl, ns = s.ns;
  const int iH = ng + nl + ns;  // 0-based component of H; T follows it
  const int iT = iH + 1;
  const int ics = iT + 1;       // first wall-side concentration

  // Left-hand side: differential rows for amounts, coverages and H.
  nz = ng + nl + ns + 1;
  for (int k = 0; k < nz; ++k) {
    B[k] = 1.0;
    ir[k] = ic[k] = k + 1;
  }
  if (!s.surfchem) {
    for (int k = ng + nl; k < ng + nl + ns; ++k) B[k] = 0.0;
  }

  const double Textern = EVA_textern(t);
  s.Textern = Textern;
  const double H = y[iH];
  const double T = y[iT];

  // State from the trial vector.
  EVA_y_to_state(std::span<const double>(y, sz(n)));

  // Flows.
  const double H_in = EVA_inlet_flows(Textern);
  double H_out = EVA_outlet_flows();
  for (int i = 0; i < ng; ++i) f[i] = s.ndot_in[sz(i)] - s.ndot_out[sz(i)];
  for (int j = 0; j < nl; ++j) f[ng + j] = 0.0;

  // Bulk reactions in the gas, with every liquid phase left out.
  std::fill(s.nliq.begin(), s.nliq.end(), 0.0);
  EVA_bulk_rates(EVA_gas_volume(), f);
  // Bulk reactions in each liquid phase, with the gas and the other phases left out.
  if (s.nphases > 0) {
    std::fill(s.ngas.begin(), s.ngas.end(), 0.0);
    for (int P = 1; P <= s.nphases; ++P) {
      std::fill(s.nliq.begin(), s.nliq.end(), 0.0);
      for (int j : s.phase_members[sz(P - 1)]) s.nliq[sz(j)] = y[ng + j];
      EVA_bulk_rates(EVA_phase_volume(P), f);
    }
  }

  // Back to the full contents of the trial vector.
  std::copy_n(y, ng, s.ngas.begin());
  std::copy_n(y + ng, nl, s.nliq.begin());

  // Interface (surface mechanism 1) with the bulk gas and liquid concentrations.
  EVA_concentrations();
  std::fill(s.jflux.begin(), s.jflux.end(), 0.0);
  std::fill(s.gdot.begin(), s.gdot.end(), 0.0);
  std::fill(s.ldot.begin(), s.ldot.end(), 0.0);
  if (s.interface) {
    rates().select_surface(1);
    rates().surface(s.c, T, s.jflux);
    QXSG_gather(s.jflux, s.gdot);
    QXSL_gather(s.jflux, s.ldot);
  }

  // Wall (surface mechanism 2) with the wall-side gas concentrations and the coverages.
  if (s.surfchem) {
    QXSG_scatter_conc(s.c, s.c_s, T, s.p);
    QXSS_coverages_to_conc(s.c, s.cov);
    rates().select_surface(2);
    rates().surface(s.c, T, s.jsflux);
    QXSG_gather(s.jsflux, s.sdotg);
    QXSL_gather(s.jsflux, s.sdotl);
    for (int k = 0; k < ns; ++k) {
      s.covdot[sz(k)] = s.cov_factor[sz(k)] * s.jsflux[sz(s.surf_ref[sz(k)] - 1)];
    }
  }

  const double A = s.A;
  const double wall = s.surfchem ? s.sdot_relax : 0.0;
  for (int i = 0; i < ng; ++i) f[i] += A * (wall * s.sdotg[sz(i)] + s.gdot[sz(i)]);
  for (int j = 0; j < nl; ++j) f[ng + j] += A * (wall * s.sdotl[sz(j)] + s.ldot[sz(j)]);
  // An outlet that holds the gas volume takes what the rows so far add.
  if (FLOW_options().constant_volume) {
    H_out = FLOW_constant_volume_outflow(f, T, A * s.kW * (Textern - T) + s.Qconst + H_in, s.textern_switch,
                                         FLOW_profile_slope(t));
  }

  // Coverages: rate equations with wall chemistry; otherwise held at their
  // start values by algebraic rows, which keeps the iteration matrix regular.
  for (int k = 0; k < ns; ++k) {
    f[ng + nl + k] = s.surfchem ? s.cov_relax * s.covdot[sz(k)] : s.cov_start[sz(k)] - s.cov[sz(k)];
  }

  // Film balance at the wall, multiplied by the film thickness. Without
  // wall chemistry the wall-side concentrations are the bulk ones and no
  // unknowns of the system.
  if (s.surfchem) {
    const double delta = EVA_film_thickness();
    for (int i = 0; i < ng; ++i) {
      f[ics + i] = s.Diff * (s.cg[sz(i)] - s.c_s[sz(i)]) + delta * s.sdot_relax * s.sdotg[sz(i)];
    }
  }

  // Enthalpy balance, or the temperature forced to the profile.
  if (s.textern_switch) {
    B[iH] = 0.0;
    f[iH] = Textern - T;
  } else {
    f[iH] = A * s.kW * (Textern - T) + s.Qconst + H_in - H_out;
  }
  // Caloric relation: T is the temperature at which the contents have the enthalpy H.
  f[iT] = H - EVA_enthalpy(T);

  fcn_info = EVA_finite_result(f, n) ? 0 : -1;
}
