// Exact derivatives of the bulk reaction terms of every phase and of the
// surface terms of the model: the interface
// (surface mechanism 1, at the bulk concentrations) in the gas and liquid
// rows, and the wall (surface mechanism 2, at the wall-side gas
// concentrations and the coverages) in the gas and liquid rows, the
// coverage rows and the film rows.
//
// The production-rate Jacobian of the surface library (dw/dc of the
// registry concentrations, dw/dT) is carried to the unknowns through the
// derivatives of the registry concentrations: dc/dy of the bulk gas (amounts
// over the gas volume, which depends on the amounts, the liquids and T,
// times the fugacity coefficient phi(T, p) of a Peng-Robinson species), the
// third bodies (linear in those), the liquids (amounts over their phase
// volume) and, at the wall, the wall-side gas concentrations (with phi) and
// the site concentrations of the coverages.
#include <algorithm>
#include <cmath>
#include <vector>

#include "EVA.h"
#include "quillax/QXRGT.h"
#include "quillax/QXRS.h"
#include "quillax/QXRSJ.h"
#include "quillax/QXSG.h"
#include "quillax/QXSL.h"
#include "quillax/QXSM.h"
#include "quillax/QXSPR.h"
#include "quillax/QXSS.h"

namespace {

size_t sz(int n) { return static_cast<size_t>(n); }

// Work storage, sized on first use for the run's counts.
struct SurfaceJacobianWork {
  std::vector<double> Jc, dwdT, w;  // registry Jacobian, dw/dT and rates
  std::vector<double> Cb, Cw;       // dc/dy of the bulk and the wall concentrations (nr x n)
  std::vector<double> Cg;           // dcg/dy of the bulk gas concentrations, without phi (ng x n)
  std::vector<double> phi, dphi;    // fugacity coefficients of the gas species and d/dT
  std::vector<double> G;            // d w_r/dy of one registry row (n)
  std::vector<double> third, unit;  // dc_M/dcg (nM x ng) and a registry vector
  bool third_ready = false;         // `third` formed for the prepared model
  std::vector<double> dV;           // d V/dy of a bulk evaluation's volume (n)
};
SurfaceJacobianWork& work() {
  static SurfaceJacobianWork w;
  return w;
}

// Registry rows of the third bodies as linear combinations of the gas rows:
// third[m + k nM] = dc_M/dcg_k, from the library's own filling. They do not
// depend on the state: formed once per prepared model.
void third_body_weights(SurfaceJacobianWork& w, int ng, size_t nr) {
  if (w.third_ready) return;
  w.third_ready = true;
  const int nm = QXSM_count();
  w.third.assign(sz(nm) * sz(ng), 0.0);
  w.unit.assign(nr, 0.0);
  std::vector<double>& cg = w.G;  // a gas vector while the weights are formed
  cg.assign(sz(ng), 0.0);
  for (int k = 0; k < ng; ++k) {
    cg[sz(k)] = 1.0;
    QXSM_fill(w.unit, cg, 1.0);
    cg[sz(k)] = 0.0;
    for (int m = 1; m <= nm; ++m) w.third[sz(m - 1) + sz(k) * sz(nm)] = w.unit[sz(QXSM_registry_index(m) - 1)];
  }
}

// Fills the third-body rows of C (nr x n) from its gas rows.
void third_body_rows(const SurfaceJacobianWork& w, std::vector<double>& C, int ng, size_t nr, size_t n) {
  const size_t nm = sz(QXSM_count());
  for (size_t m = 0; m < nm; ++m) {
    const size_t r = sz(QXSM_registry_index(static_cast<int>(m) + 1) - 1);
    for (size_t col = 0; col < n; ++col) {
      double v = 0.0;
      for (int k = 0; k < ng; ++k) {
        v += w.third[m + sz(k) * nm] * C[sz(QXSG_registry_index(k + 1) - 1) + col * nr];
      }
      C[r + col * nr] = v;
    }
  }
}

// The registry holds phi_i c_i of the gas concentrations c_i whose
// derivatives the gas rows of C hold: the rows scale by phi_i and the T
// column gains c_i dphi_i/dT (phi 1 and no slope but for Peng-Robinson
// species).
void fugacity_rows(SurfaceJacobianWork& w, std::vector<double>& C, std::span<const double> c, size_t nr, size_t n,
                   size_t iT) {
  const EvaState& s = EVA_state();
  w.phi.resize(c.size());
  w.dphi.resize(c.size());
  QXSPR_fugacity_slopes(w.phi, w.dphi, s.T, s.p);
  for (size_t i = 0; i < c.size(); ++i) {
    const size_t r = sz(QXSG_registry_index(static_cast<int>(i) + 1) - 1);
    for (size_t col = 0; col < n; ++col) C[r + col * nr] *= w.phi[i];
    C[r + iT * nr] += c[i] * w.dphi[i];
  }
}

// dc/dy of the bulk gas and liquid concentrations that EVA_concentrations
// forms at the state; the gas rows without phi into Cg as well.
void bulk_chain(SurfaceJacobianWork& w, size_t nr, size_t n) {
  const EvaState& s = EVA_state();
  const int ng = s.ng, nl = s.nl, iT = ng + nl + s.ns + 1;
  std::vector<double>& C = w.Cb;
  C.assign(nr * n, 0.0);
  double N = 0.0;
  for (double x : s.ngas) N += x;
  double V_liquid = 0.0;
  for (size_t j = 0; j < sz(nl); ++j) V_liquid += s.nliq[j] * s.Ml[j] / s.rho_l[j];
  const double RT_p = EVA_R * s.T / s.p;
  const double V_gas = N * RT_p;
  const double V_reg = 1e-10 * (V_gas + V_liquid);
  // d V_reg/dy: gas amounts, liquid amounts, T.
  const auto reg_slope = [&](size_t col) {
    if (col < sz(ng)) return 1e-10 * RT_p;
    if (col < sz(ng + nl)) return 1e-10 * s.Ml[col - sz(ng)] / s.rho_l[col - sz(ng)];
    if (col == sz(iT)) return 1e-10 * N * EVA_R / s.p;
    return 0.0;
  };
  // Gas: c_i = n_i / V, V = max(V_gas + V_reg, V_floor).
  const double V = std::max(V_gas + V_reg, s.V_floor);
  if (V > 0.0) {
    const bool floored = V_gas + V_reg < s.V_floor;
    for (int i = 0; i < ng; ++i) {
      const size_t r = sz(QXSG_registry_index(i + 1) - 1);
      C[r + sz(i) * nr] += 1.0 / V;
      if (floored) continue;
      const double ci = s.cg[sz(i)];
      for (size_t col = 0; col < n; ++col) {
        double dV = reg_slope(col);
        if (col < sz(ng)) dV += RT_p;
        if (col == sz(iT)) dV += N * EVA_R / s.p;
        if (dV != 0.0) C[r + col * nr] -= ci / V * dV;
      }
    }
  }
  w.Cg.resize(sz(ng) * n);
  for (int i = 0; i < ng; ++i) {
    const size_t r = sz(QXSG_registry_index(i + 1) - 1);
    for (size_t col = 0; col < n; ++col) w.Cg[sz(i) + col * sz(ng)] = C[r + col * nr];
  }
  fugacity_rows(w, C, s.cg, nr, n, sz(iT));
  third_body_rows(w, C, ng, nr, n);
  // Liquids: c_j = n_j / (V_P + V_reg) within their phase P.
  for (int P = 1; P <= s.nphases; ++P) {
    const auto& members = s.phase_members[sz(P - 1)];
    const double V_P = EVA_phase_volume(P) + V_reg;
    if (!(V_P > 0.0)) continue;
    for (int j : members) {
      const size_t r = sz(QXSL_registry_index(j + 1) - 1);
      const double cj = s.cl[sz(j)];
      C[r + sz(ng + j) * nr] += 1.0 / V_P;
      for (size_t col = 0; col < n; ++col) {
        double dV = reg_slope(col);
        if (col >= sz(ng) && col < sz(ng + nl) && s.phase_of[col - sz(ng)] == P) {
          dV += s.Ml[col - sz(ng)] / s.rho_l[col - sz(ng)];
        }
        if (dV != 0.0) C[r + col * nr] -= cj / V_P * dV;
      }
    }
  }
}

// dc/dy of the wall concentrations: the wall-side gas concentrations, their
// third bodies, the bulk liquids and the coverages' site concentrations.
void wall_chain(SurfaceJacobianWork& w, size_t nr, size_t n) {
  const EvaState& s = EVA_state();
  const int ng = s.ng, nl = s.nl, ns = s.ns, iT = ng + nl + ns + 1, ics = iT + 1;
  std::vector<double>& C = w.Cw;
  C.assign(nr * n, 0.0);
  for (int j = 0; j < nl; ++j) {
    const size_t r = sz(QXSL_registry_index(j + 1) - 1);
    for (size_t col = 0; col < n; ++col) C[r + col * nr] = w.Cb[r + col * nr];
  }
  for (int i = 0; i < ng; ++i) C[sz(QXSG_registry_index(i + 1) - 1) + sz(ics + i) * nr] = 1.0;
  fugacity_rows(w, C, s.c_s, nr, n, sz(iT));
  third_body_rows(w, C, ng, nr, n);
  for (int k = 0; k < ns; ++k) C[sz(s.surf_ref[sz(k)] - 1) + sz(ng + nl + k) * nr] = QXSS_c0(k + 1);
}

// Evaluates the current surface mechanism's Jacobian at the state's c and
// T; `row(r)` then gives d w_r/dy through the chain C.
struct SurfaceDerivatives {
  SurfaceJacobianWork& w;
  const std::vector<double>& C;
  size_t nr, n, iT;
  const std::vector<double>& row(size_t r) {
    w.G.assign(n, 0.0);
    for (size_t q = 0; q < nr; ++q) {
      const double d = w.Jc[r + q * nr];
      if (d == 0.0) continue;
      for (size_t col = 0; col < n; ++col) w.G[col] += d * C[q + col * nr];
    }
    w.G[iT] += w.dwdT[r];
    return w.G;
  }
};

}  // namespace

bool EVA_exact_surface_jacobian() {
  const EvaState& s = EVA_state();
  return s.rates.surface == EVA_library_rates().surface && s.rates.select_surface != nullptr;
}

bool EVA_jacobian_surface(int n, const double* y, double* J, int ldJ) {
  EvaState& s = EVA_state();
  if (!EVA_exact_surface_jacobian() || (!s.interface && !s.surfchem)) return false;
  SurfaceJacobianWork& w = work();
  const int ng = s.ng, nl = s.nl, ns = s.ns, iT = ng + nl + ns + 1, ics = iT + 1;
  const size_t nn = sz(n), ld = sz(ldJ);
  const auto at = [&](int i, size_t col) -> double& { return J[sz(i) + col * ld]; };
  EVA_y_to_state(std::span<const double>(y, nn));
  EVA_concentrations();
  const size_t nr = s.c.size();
  w.Jc.resize(nr * nr);
  w.dwdT.resize(nr);
  w.w.resize(nr);
  third_body_weights(w, ng, nr);
  bulk_chain(w, nr, nn);
  const double A = s.A;

  // Interface at the bulk concentrations: gas and liquid rows.
  if (s.interface) {
    s.rates.select_surface(1);
    QXRS_Jacobian(s.c, s.T, w.Jc, w.dwdT);
    SurfaceDerivatives d{w, w.Cb, nr, nn, sz(iT)};
    for (int i = 0; i < ng; ++i) {
      const auto& g = d.row(sz(QXSG_registry_index(i + 1) - 1));
      for (size_t col = 0; col < nn; ++col) at(i, col) += A * g[col];
    }
    for (int j = 0; j < nl; ++j) {
      const auto& g = d.row(sz(QXSL_registry_index(j + 1) - 1));
      for (size_t col = 0; col < nn; ++col) at(ng + j, col) += A * g[col];
    }
  }
  if (!s.surfchem) return true;

  // Wall at the wall-side gas concentrations and the coverages.
  QXSG_scatter_conc(s.c, s.c_s, s.T, s.p);
  QXSS_coverages_to_conc(s.c, s.cov);
  wall_chain(w, nr, nn);
  s.rates.select_surface(2);
  QXRS_Jacobian(s.c, s.T, w.Jc, w.dwdT);
  QXRS_ProductionRates(s.c, s.T, w.w);
  SurfaceDerivatives d{w, w.Cw, nr, nn, sz(iT)};
  const double relax = s.sdot_relax;
  const double delta = EVA_film_thickness();
  for (int i = 0; i < ng; ++i) {
    const size_t r = sz(QXSG_registry_index(i + 1) - 1);
    const auto& g = d.row(r);
    for (size_t col = 0; col < nn; ++col) {
      at(i, col) += A * relax * g[col];
      // Film row: Diff (cg - c_s) + delta relax w_i.
      at(ics + i, col) += s.Diff * w.Cg[sz(i) + col * sz(ng)] + delta * relax * g[col];
    }
    at(ics + i, sz(ics + i)) -= s.Diff;
    // d delta/dn_j = (M_j / rho_j) / A of every liquid.
    for (int j = 0; j < nl && A > 0.0; ++j) {
      at(ics + i, sz(ng + j)) += relax * w.w[r] * s.Ml[sz(j)] / s.rho_l[sz(j)] / A;
    }
  }
  for (int j = 0; j < nl; ++j) {
    const auto& g = d.row(sz(QXSL_registry_index(j + 1) - 1));
    for (size_t col = 0; col < nn; ++col) at(ng + j, col) += A * relax * g[col];
  }
  for (int k = 0; k < ns; ++k) {
    const auto& g = d.row(sz(s.surf_ref[sz(k)] - 1));
    const double f = s.cov_relax * s.cov_factor[sz(k)];
    for (size_t col = 0; col < nn; ++col) at(ng + nl + k, col) += f * g[col];
  }
  return true;
}

void EVA_jacobian_bulk(int n, const double* y, double* J, int ldJ) {
  EvaState& s = EVA_state();
  SurfaceJacobianWork& w = work();
  const int ng = s.ng, nl = s.nl, iT = ng + nl + s.ns + 1;
  const size_t nn = sz(n), ld = sz(ldJ);
  const std::span<const double> ys(y, nn);
  EVA_y_to_state(ys);
  const size_t nr = s.c.size();
  w.Jc.resize(nr * nr);
  w.dwdT.resize(nr);
  w.w.resize(nr);
  w.dV.resize(nn);
  third_body_weights(w, ng, nr);
  // Evaluation 0 is the gas with the liquids left out, evaluation P the
  // liquid phase P with the gas and the other phases left out, as the model
  // makes them: the amounts left out are no unknowns of that evaluation.
  for (int e = 0; e <= s.nphases; ++e) {
    EVA_y_to_state(ys);
    const auto takes_part = [&](size_t col) {
      if (col < sz(ng)) return e == 0;
      if (col < sz(ng + nl)) return e > 0 && s.phase_of[col - sz(ng)] == e;
      return true;
    };
    if (e == 0) {
      std::fill(s.nliq.begin(), s.nliq.end(), 0.0);
    } else {
      std::fill(s.ngas.begin(), s.ngas.end(), 0.0);
      for (size_t j = 0; j < sz(nl); ++j) {
        if (!takes_part(sz(ng) + j)) s.nliq[j] = 0.0;
      }
    }
    EVA_concentrations();
    bulk_chain(w, nr, nn);
    for (size_t col = 0; col < nn; ++col) {
      if (!takes_part(col)) std::fill_n(w.Cb.begin() + static_cast<std::ptrdiff_t>(col * nr), nr, 0.0);
    }
    // The evaluation's volume and its derivatives.
    std::fill(w.dV.begin(), w.dV.end(), 0.0);
    double V = 0.0;
    if (e == 0) {
      V = EVA_gas_volume();
      double N = 0.0;
      for (double x : s.ngas) N += x;
      for (int i = 0; i < ng; ++i) w.dV[sz(i)] = EVA_R * s.T / s.p;
      w.dV[sz(iT)] = N * EVA_R / s.p;
    } else {
      V = EVA_phase_volume(e);
      for (int j : s.phase_members[sz(e - 1)]) w.dV[sz(ng + j)] = s.Ml[sz(j)] / s.rho_l[sz(j)];
    }
    QXRG_Jacobian(s.c, s.T, w.Jc, w.dwdT);
    QXRG_ProductionRates(s.c, s.T, w.w);
    SurfaceDerivatives d{w, w.Cb, nr, nn, sz(iT)};
    const auto add_row = [&](int row, size_t r) {
      const auto& g = d.row(r);
      for (size_t col = 0; col < nn; ++col) J[sz(row) + col * ld] += V * g[col] + w.w[r] * w.dV[col];
    };
    for (int i = 0; i < ng; ++i) add_row(i, sz(QXSG_registry_index(i + 1) - 1));
    for (int j = 0; j < nl; ++j) add_row(ng + j, sz(QXSL_registry_index(j + 1) - 1));
  }
  EVA_y_to_state(ys);
}

void EVA_forget_surface_jacobian() { work().third_ready = false; }
