// Reactor state: allocation, external temperature, volumes, masses,
// enthalpy, concentrations and the exchange with the solution vector.
#include "EVA.h"

#include <algorithm>

#include "quillax/QXS.h"
#include "quillax/QXSG.h"
#include "quillax/QXSL.h"
#include "quillax/QXSS.h"
#include "quillax/modQXR.h"
#include "utils90/vector_clones.h"

namespace {

// Function-local static, built on first use; EVA_reset replaces it wholesale rather than
// destroying it, so references returned by EVA_state stay valid.
EvaState& st() {
  static EvaState state;
  return state;
}

// Clamps a negative count to 0, so a count below zero yields an empty array instead of wrapping to
// a huge size_t.
size_t sz(int n) { return static_cast<size_t>(std::max(n, 0)); }

void zeroed(std::vector<double>& v, int n) { v.assign(sz(n), 0.0); }

}  // namespace

EvaState& EVA_state() { return st(); }

void EVA_reset() {
  EVA_close_output();
  // Assigning a fresh EvaState restores every member default, including profile_piece = -1 and the
  // rates from EVA_library_rates.
  st() = EvaState{};
}

// ---- allocation -------------------------------------------------------------------

void EVA_allocate() {
  EvaState& s = st();
  s.ng = QXSG_count();
  s.nl = QXSL_count();
  s.ns = QXSS_count();
  s.nall = QXS_count();
  s.nphases = QXSL_phase_count();
  // The wall-side concentrations are kept per gas species.
  s.ncs = s.ng;

  for (auto* v : {&s.ngas, &s.cg, &s.fracg_in, &s.fracg_out, &s.gdot, &s.xg0, &s.xg}) zeroed(*v, s.ng);
  for (auto* v : {&s.nliq, &s.cl, &s.ldot}) zeroed(*v, s.nl);
  zeroed(s.c_s, s.ncs);
  for (auto* v : {&s.cov, &s.covdot, &s.cov_start}) zeroed(*v, s.ns);
  // Registry-sized arrays get at least one element even when the species library reports none.
  const int nall = std::max(s.nall, 1);
  for (auto* v : {&s.c, &s.prodrate, &s.jflux, &s.jsflux, &s.sdotg, &s.sdotl, &s.ndot_in, &s.ndot_out}) {
    zeroed(*v, nall);
  }

  // Species data that stay fixed during the run.
  s.Mg.resize(sz(s.ng));
  // The species library counts from 1 and the arrays from 0, hence i - 1 here and in the loops
  // below.
  for (int i = 1; i <= s.ng; ++i) s.Mg[sz(i - 1)] = QXSG_molar_mass(i);
  s.Ml.resize(sz(s.nl));
  s.rho_l.resize(sz(s.nl));
  s.phase_of.resize(sz(s.nl));
  s.phase_members.assign(sz(s.nphases), {});
  for (int j = 1; j <= s.nl; ++j) {
    s.Ml[sz(j - 1)] = QXSL_molar_mass(j);
    s.rho_l[sz(j - 1)] = QXSL_density(j);
    const int phase = QXSL_phase_of(j);
    s.phase_of[sz(j - 1)] = phase;
    // A liquid species whose phase lies outside 1..nphases joins no phase list: it still counts in
    // EVA_total_volume and EVA_total_mass, but in no phase volume or phase concentration.
    if (phase >= 1 && phase <= s.nphases) s.phase_members[sz(phase - 1)].push_back(j - 1);
  }
  s.surf_ref.resize(sz(s.ns));
  s.cov_factor.resize(sz(s.ns));
  for (int k = 1; k <= s.ns; ++k) {
    s.surf_ref[sz(k - 1)] = QXSS_registry_index(k);
    const double site_conc = QXSS_c0(k);  // Gamma / sigma
    // A site concentration that is not positive gives a factor of 0 rather than a division by
    // zero.
    s.cov_factor[sz(k - 1)] = site_conc > 0.0 ? 1.0 / site_conc : 0.0;
  }
}

void EVA_release() {
  EvaState& s = st();
  for (auto* v : {&s.ngas, &s.cg, &s.fracg_in, &s.fracg_out, &s.gdot, &s.xg0, &s.xg, &s.nliq, &s.cl, &s.ldot, &s.c_s,
                  &s.cov, &s.covdot, &s.cov_start, &s.c, &s.prodrate, &s.jflux, &s.jsflux, &s.sdotg, &s.sdotl,
                  &s.ndot_in, &s.ndot_out, &s.Mg, &s.Ml, &s.rho_l, &s.cov_factor}) {
    // Swapping with an empty vector releases the capacity; clear() would keep it.
    std::vector<double>().swap(*v);
  }
  std::vector<int>().swap(s.phase_of);
  std::vector<int>().swap(s.surf_ref);
  std::vector<std::vector<int>>().swap(s.phase_members);
}

int EVA_wall_unknowns() {
  const EvaState& s = st();
  return s.surfchem ? s.ncs : 0;
}

int EVA_unknowns() {
  const EvaState& s = st();
  // Example: ng = 3, nl = 2, ns = 1 with wall chemistry gives 3 + 2 + 1 + 2 + 3 = 11.
  return s.ng + s.nl + s.ns + 2 + EVA_wall_unknowns();
}

// ---- helpers ------------------------------------------------------------------------

namespace {

// Index k of the chosen piece when t lies within it (ends included), else -1.
int chosen_piece(double t) {
  const EvaState& s = st();
  const int k = s.profile_piece;
  // This also rejects a piece whose end entry k + 1 lies past the profile.
  if (k < 0 || sz(k + 1) >= s.profile_t.size()) return -1;
  return t >= s.profile_t[sz(k)] && t <= s.profile_t[sz(k + 1)] ? k : -1;
}

}  // namespace

void EVA_select_profile_piece(double t_from) {
  EvaState& s = st();
  const auto& ts = s.profile_t;
  // upper_bound returns the first entry greater than t_from, so k is the last entry at or before
  // it. With ts = {0, 10, 10, 20} and t_from = 10, upper is index 3 and k = 2, which picks the
  // piece after the jump. With t_from = 20, upper is end and the result is -1.
  const auto upper = std::upper_bound(ts.begin(), ts.end(), t_from);
  const long k = static_cast<long>(upper - ts.begin()) - 1;
  s.profile_piece = k >= 0 && upper != ts.end() ? static_cast<int>(k) : -1;
}

double EVA_profile_slope(double t) {
  const EvaState& s = st();
  const auto& ts = s.profile_t;
  int k = chosen_piece(t);
  if (k < 0) {
    const auto upper = std::upper_bound(ts.begin(), ts.end(), t);
    // Before the first entry, or at or after the last one, no piece begins, so the slope is 0.
    if (upper == ts.begin() || upper == ts.end()) return 0.0;
    k = static_cast<int>(upper - ts.begin()) - 1;
  }
  // A jump piece (equal times) has dt = 0 and gets slope 0.
  const double dt = ts[sz(k + 1)] - ts[sz(k)];
  return dt > 0.0 ? (s.profile_T[sz(k + 1)] - s.profile_T[sz(k)]) / dt : 0.0;
}

double EVA_textern(double t) {
  const EvaState& s = st();
  const auto& ts = s.profile_t;
  const auto& Ts = s.profile_T;
  if (const int k = chosen_piece(t); k >= 0) {
    const double t_lo = ts[sz(k)], t_hi = ts[sz(k + 1)];
    return Ts[sz(k)] + (t - t_lo) * (Ts[sz(k + 1)] - Ts[sz(k)]) / (t_hi - t_lo);
  }
  const int m = static_cast<int>(ts.size());
  // An empty profile gives 0 K.
  if (m == 0) return 0.0;
  int lo = 1, hi = m;
  // The bisection keeps ts[lo-1] < t <= ts[hi-1] (1-based). With ts = {0, 10, 10, 20} and t = 10,
  // hi drops to 2, so the earlier entry of the jump is returned. A single entry leaves lo = hi and
  // returns its value.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (t <= ts[sz(mid - 1)]) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  const double t_lo = ts[sz(lo - 1)], t_hi = ts[sz(hi - 1)];
  const double T_lo = Ts[sz(lo - 1)], T_hi = Ts[sz(hi - 1)];
  if (t <= t_lo) return T_lo;
  if (t >= t_hi) return T_hi;
  return T_lo + (t - t_lo) * (T_hi - T_lo) / (t_hi - t_lo);
}

double EVA_gas_volume() {
  const EvaState& s = st();
  if (s.ng == 0) return 0.0;
  double total = 0.0;
  for (double n : s.ngas) total += n;
  // Ideal gas, V = N R T / p: 1 mol at 300 K and 101325 Pa gives about 0.0246 m3.
  return total * EVA_R * s.T / s.p;
}

double EVA_phase_volume(int phase) {
  const EvaState& s = st();
  double V = 0.0;
  // phase is 1-based.
  for (int j : s.phase_members[sz(phase - 1)]) V += s.nliq[sz(j)] * s.Ml[sz(j)] / s.rho_l[sz(j)];
  return V;
}

double EVA_total_volume() {
  const EvaState& s = st();
  double V = EVA_gas_volume();
  for (size_t j = 0; j < sz(s.nl); ++j) V += s.nliq[j] * s.Ml[j] / s.rho_l[j];
  return V;
}

double EVA_total_mass() {
  const EvaState& s = st();
  double m = 0.0;
  for (size_t i = 0; i < sz(s.ng); ++i) m += s.ngas[i] * s.Mg[i];
  for (size_t j = 0; j < sz(s.nl); ++j) m += s.nliq[j] * s.Ml[j];
  return m;
}

double EVA_phase_mass(int phase) {
  const EvaState& s = st();
  double m = 0.0;
  for (int j : s.phase_members[sz(phase - 1)]) m += s.nliq[sz(j)] * s.Ml[sz(j)];
  return m;
}

double EVA_film_thickness() { return (EVA_total_volume() - EVA_gas_volume()) / st().A; }

double EVA_interface_area() { return st().A; }

double EVA_enthalpy(double T) {
  const EvaState& s = st();
  // The gas part is the library's amount-weighted sum of species enthalpies at T; each liquid adds
  // n_j h_j(T).
  double H = QXSG_weighted(std::span<const double>(s.ngas.data(), sz(s.ng)), QXR_SpeciesEnthalpies(T));
  for (int j = 1; j <= s.nl; ++j) H += s.nliq[sz(j - 1)] * QXSL_h(j, T);
  return H;
}

double EVA_gas_heat_capacity(double T) {
  const EvaState& s = st();
  return QXSG_weighted_cp(std::span<const double>(s.ngas.data(), sz(s.ng)), T);
}

double EVA_outflow_share() {
  const EvaState& s = st();
  const double V = EVA_gas_volume() + 1e-10 * EVA_total_volume();
  // Example: with V_floor = 1e-3 m3 and V = 2.5e-4 m3 the share is 0.25. At or above the floor it
  // is 1.
  return V < s.V_floor ? V / s.V_floor : 1.0;
}

UTL_VECTOR_CLONES
void EVA_concentrations() {
  EvaState& s = st();
  // The regularising volume also keeps a phase volume positive when that phase holds no amount
  // while the tank does.
  const double V_reg = 1e-10 * EVA_total_volume();
  // At least V_floor: the concentrations of a tank that holds almost no gas
  // go to 0 with its amounts instead of jumping to p x / (R T) at any amount.
  const double V = std::max(EVA_gas_volume() + V_reg, s.V_floor);
  for (size_t i = 0; i < sz(s.ng); ++i) s.cg[i] = V > 0.0 ? s.ngas[i] / V : 0.0;
  QXSG_scatter_conc(s.c, s.cg, s.T, s.p);
  for (int P = 1; P <= s.nphases; ++P) {
    const double V_P = EVA_phase_volume(P) + V_reg;
    // If both the phase volume and V_reg are 0, the concentrations are set to 0 instead of
    // dividing by zero.
    for (int j : s.phase_members[sz(P - 1)]) s.cl[sz(j)] = V_P > 0.0 ? s.nliq[sz(j)] / V_P : 0.0;
    QXSL_scatter(s.c, s.cl, P);
  }
}

// ---- solution vector ------------------------------------------------------------------

void EVA_state_to_y(std::span<double> y) {
  const EvaState& s = st();
  auto out = y.begin();
  // The order must match both the layout in EVA.h and EVA_y_to_state: gas, liquid, coverages, H,
  // T, then the wall concentrations. y needs at least EVA_unknowns() entries.
  out = std::copy(s.ngas.begin(), s.ngas.end(), out);
  out = std::copy(s.nliq.begin(), s.nliq.end(), out);
  out = std::copy(s.cov.begin(), s.cov.end(), out);
  *out++ = s.H;
  *out++ = s.T;
  // Without wall chemistry the count is 0, so nothing is copied.
  std::copy_n(s.c_s.begin(), EVA_wall_unknowns(), out);
}

void EVA_y_to_state(std::span<const double> y) {
  EvaState& s = st();
  auto in = y.begin();
  // The work arrays must already have the sizes set by EVA_allocate; the reads advance through y
  // in the same order used by EVA_state_to_y.
  std::copy_n(in, s.ng, s.ngas.begin());
  in += s.ng;
  std::copy_n(in, s.nl, s.nliq.begin());
  in += s.nl;
  std::copy_n(in, s.ns, s.cov.begin());
  in += s.ns;
  s.H = *in++;
  s.T = *in++;
  std::copy_n(in, EVA_wall_unknowns(), s.c_s.begin());
}
