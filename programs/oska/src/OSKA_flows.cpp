// Outlet modes of the stirred tank and the checks of its flows.
#include "OSKA_flows.h"

#include <algorithm>
#include <cstdio>

#include "EVA.h"
#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "quillax/QXSG.h"
#include "quillax/QXSL.h"

namespace {

FlowOptions& fl() {
  static FlowOptions options;
  return options;
}

size_t sz(int n) { return static_cast<size_t>(n); }

// Rate at which a constant-volume outlet takes out a drift of the volume, 1/s.
constexpr double kVolumeRelax = 1e4;

bool has_inlet() {
  const EvaState& s = EVA_state();
  return s.mdot_in > 0.0 || s.vdot_in > 0.0;
}

bool has_outlet() {
  const EvaState& s = EVA_state();
  return s.mdot_out > 0.0 || s.vdot_out > 0.0 || FLOW_outlet_mode();
}

}  // namespace

const FlowOptions& FLOW_options() { return fl(); }

void FLOW_reset() { fl() = FlowOptions{}; }

bool FLOW_read_outlet_option() {
  FlowOptions& o = fl();
  if (INP_key_quantity("tau", "s", 0, 1, o.tau)) {
    o.tau_given = true;
    if (!(o.tau > 0.0)) INP_error("tau must be positive");
    return true;
  }
  return INP_key_yesno("constant_volume", 0, 1, o.constant_volume);
}

bool FLOW_outlet_mode() { return fl().tau_given || fl().constant_volume; }

void FLOW_check_outlet() {
  const EvaState& s = EVA_state();
  if (FLOW_outlet_mode() && (s.mdot_out > 0.0 || s.vdot_out > 0.0 || (fl().tau_given && fl().constant_volume))) {
    INP_error("<OUTLET> takes one of mass_flux, volume_flux, tau and constant_volume");
  }
}

void FLOW_check_flows() {
  if (has_inlet() && !has_outlet()) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 " WARNING: <INLET> without <OUTLET>: the tank fills without limit. For a stirred tank add\n"
                 " <OUTLET> <GASPHASE> tau ... </GASPHASE> </OUTLET> or constant_volume yes.\n");
  }
}

void FLOW_begin() {
  const EvaState& s = EVA_state();
  FlowOptions& o = fl();
  o.initial_gas = 0.0;
  for (double n : s.ngas) o.initial_gas += n;
  o.h.assign(sz(s.ng), 0.0);
}

double FLOW_residence_outflow(double T) {
  EvaState& s = EVA_state();
  const double rate = 1.0 / fl().tau;
  double H_out = 0.0;
  for (size_t i = 0; i < sz(s.ng); ++i) {
    s.ndot_out[i] = s.ngas[i] * rate;
    if (s.ndot_out[i] != 0.0) H_out += s.ndot_out[i] * QXSG_h(static_cast<int>(i) + 1, T);
  }
  return H_out;
}

double FLOW_constant_volume_outflow(double* f, double T, double heat, bool forced, double slope) {
  EvaState& s = EVA_state();
  std::vector<double>& h = fl().h;
  const size_t ng = sz(s.ng), nl = sz(s.nl);
  if (h.size() != ng) h.assign(ng, 0.0);  // sized once by FLOW_begin
  double N = 0.0, sources = 0.0, source_enthalpy = 0.0, C = 0.0;
  for (size_t i = 0; i < ng; ++i) {
    h[i] = QXSG_h(static_cast<int>(i) + 1, T);
    N += s.ngas[i];
    sources += f[i];
    source_enthalpy += f[i] * h[i];
    C += s.ngas[i] * QXSG_cp(static_cast<int>(i) + 1, T);
  }
  if (!(N > 0.0) || !(T > 0.0)) return 0.0;
  for (size_t j = 0; j < nl; ++j) {
    source_enthalpy += f[ng + j] * QXSL_h(static_cast<int>(j) + 1, T);
    C += s.nliq[j] * QXSL_cp(static_cast<int>(j) + 1, T);
  }
  // Removing tank gas does not change T, so dT/dt follows from the heat and
  // the sources alone; V = N R T / p then stays when F = sources + N/T dT/dt.
  const double dTdt = forced ? slope : (C > 0.0 ? (heat - source_enthalpy) / C : 0.0);
  // A drift of the volume (the integrator's error, a step across a kink of
  // the profile) is taken out with the time constant 1 / kVolumeRelax.
  const double excess = N - s.p * s.V_gas / (EVA_R * T);
  const double F = std::max(0.0, sources + N / T * dTdt + kVolumeRelax * excess);
  double H_out = 0.0;
  for (size_t i = 0; i < ng; ++i) {
    const double out = F * s.ngas[i] / N;
    s.ndot_out[i] = out;
    f[i] -= out;
    H_out += out * h[i];
  }
  return H_out;
}

double FLOW_constant_volume_derivatives(const double* f, double T, double heat, double dheat_dT, bool forced,
                                        double slope, const double* g, const double* e, double gT, double eT,
                                        double* dF_dn, double& dF_dT) {
  EvaState& s = EVA_state();
  const size_t ng = sz(s.ng);
  std::fill(dF_dn, dF_dn + ng, 0.0);
  dF_dT = 0.0;
  double N = 0.0, sources = 0.0, source_enthalpy = 0.0, C = 0.0, dC_dT = 0.0, f_cp = 0.0;
  // dC/dT by a central difference of the heat capacities in T alone.
  const double dT = 1e-4 * std::max(T, 1.0);
  for (size_t i = 0; i < ng; ++i) {
    const int k = static_cast<int>(i) + 1;
    const double cp = QXSG_cp(k, T);
    N += s.ngas[i];
    sources += f[i];
    source_enthalpy += f[i] * QXSG_h(k, T);
    C += s.ngas[i] * cp;
    f_cp += f[i] * cp;
    dC_dT += s.ngas[i] * (QXSG_cp(k, T + dT) - QXSG_cp(k, T - dT)) / (2.0 * dT);
  }
  if (!(N > 0.0) || !(T > 0.0)) return 0.0;
  // dT/dt = (heat - sum f_j h_j) / C unless forced.
  double dTdt = 0.0, dTdt_dT = 0.0;
  const bool balance = !forced && C > 0.0;
  if (forced) {
    dTdt = slope;
  } else if (balance) {
    dTdt = (heat - source_enthalpy) / C;
    dTdt_dT = (dheat_dT - eT - f_cp - dTdt * dC_dT) / C;
  }
  const double excess = N - s.p * s.V_gas / (EVA_R * T);
  const double F = sources + N / T * dTdt + kVolumeRelax * excess;
  if (!(F > 0.0)) return 0.0;
  for (size_t k = 0; k < ng; ++k) {
    const double dTdt_dn = balance ? (-e[k] - dTdt * QXSG_cp(static_cast<int>(k) + 1, T)) / C : 0.0;
    dF_dn[k] = g[k] + dTdt / T + N / T * dTdt_dn + kVolumeRelax;
  }
  dF_dT = gT - N * dTdt / (T * T) + N / T * dTdt_dT + kVolumeRelax * s.p * s.V_gas / (EVA_R * T * T);
  return F;
}

double FLOW_constant_volume_dense_derivatives(const double* f, const double* Jf, int ld, int n, int iT, double T,
                                              double heat, double dheat_dT, bool forced, double slope, double* dF) {
  EvaState& s = EVA_state();
  FlowOptions& o = fl();
  const size_t ng = sz(s.ng), nl = sz(s.nl);
  std::fill(dF, dF + n, 0.0);
  if (o.h.size() != ng) o.h.assign(ng, 0.0);
  if (o.h_liquid.size() != nl) o.h_liquid.assign(nl, 0.0);
  double N = 0.0, sources = 0.0, source_enthalpy = 0.0, C = 0.0, dC_dT = 0.0, f_cp = 0.0;
  // dC/dT by a central difference of the heat capacities in T alone.
  const double dT = 1e-4 * std::max(T, 1.0);
  for (size_t i = 0; i < ng; ++i) {
    const int k = static_cast<int>(i) + 1;
    const double cp = QXSG_cp(k, T);
    o.h[i] = QXSG_h(k, T);
    N += s.ngas[i];
    sources += f[i];
    source_enthalpy += f[i] * o.h[i];
    C += s.ngas[i] * cp;
    f_cp += f[i] * cp;
    dC_dT += s.ngas[i] * (QXSG_cp(k, T + dT) - QXSG_cp(k, T - dT)) / (2.0 * dT);
  }
  for (size_t j = 0; j < nl; ++j) {
    const int k = static_cast<int>(j) + 1;
    const double cp = QXSL_cp(k, T);
    o.h_liquid[j] = QXSL_h(k, T);
    source_enthalpy += f[ng + j] * o.h_liquid[j];
    C += s.nliq[j] * cp;
    f_cp += f[ng + j] * cp;
    dC_dT += s.nliq[j] * (QXSL_cp(k, T + dT) - QXSL_cp(k, T - dT)) / (2.0 * dT);
  }
  if (!(N > 0.0) || !(T > 0.0)) return 0.0;
  const bool balance = !forced && C > 0.0;
  const double dTdt = forced ? slope : (balance ? (heat - source_enthalpy) / C : 0.0);
  const double excess = N - s.p * s.V_gas / (EVA_R * T);
  const double F = sources + N / T * dTdt + kVolumeRelax * excess;
  if (!(F > 0.0)) return 0.0;
  for (int k = 0; k < n; ++k) {
    const double* col = Jf + sz(k) * sz(ld);
    double d_sources = 0.0, d_enthalpy = 0.0, dC = 0.0, dN = 0.0, d_heat = 0.0;
    for (size_t i = 0; i < ng; ++i) {
      d_sources += col[i];
      d_enthalpy += o.h[i] * col[i];
    }
    for (size_t j = 0; j < nl; ++j) d_enthalpy += o.h_liquid[j] * col[ng + j];
    if (sz(k) < ng) {
      dC = QXSG_cp(k + 1, T);
      dN = 1.0;
    } else if (sz(k) < ng + nl) {
      dC = QXSL_cp(k + 1 - s.ng, T);
    }
    if (k == iT) {
      d_enthalpy += f_cp;
      dC = dC_dT;
      d_heat = dheat_dT;
    }
    const double d_dTdt = balance ? (d_heat - d_enthalpy - dTdt * dC) / C : 0.0;
    dF[k] = d_sources + dN / T * dTdt + N / T * d_dTdt + kVolumeRelax * dN;
    if (k == iT) dF[k] += -N * dTdt / (T * T) + kVolumeRelax * s.p * s.V_gas / (EVA_R * T * T);
  }
  return F;
}

bool FLOW_tank_emptied(std::span<const double> y) {
  if (!has_outlet() || !(fl().initial_gas > 0.0)) return false;
  double total = 0.0;
  for (size_t i = 0; i < sz(EVA_state().ng); ++i) total += y[i];
  return total <= 1e-6 * fl().initial_gas;
}

double FLOW_profile_slope(double t) { return EVA_profile_slope(t); }
