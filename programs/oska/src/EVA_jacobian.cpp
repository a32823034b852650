// Jacobian of the model equations: the sparse structure of a gas tank
// (the library's layout of dw/dc with the rows the model adds and a rank-one
// part for the outlet and the constant volume) and the dense Jacobian of
// every tank, assembled from the same derivatives.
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

// Tanks with liquids, interface reactions or wall chemistry: their Jacobian
// is assembled dense. An interface area without interface reactions (a
// heat-exchange area) leaves a gas tank sparse.
bool dense_tank() {
  const EvaState& s = EVA_state();
  return s.nl > 0 || s.surfchem || (s.interface && !QXRS_MechanismEmpty(1));
}

// Whether the rows of the tank have exact derivatives: the library's bulk
// rates, heat exchange, an inlet and an outlet; with surfaces the library's
// surface rates.
bool exact_rows() {
  const EvaState& s = EVA_state();
  if (rates().bulk != EVA_library_rates().bulk) return false;
  if (!dense_tank()) return true;
  return !(s.surfchem || s.interface) || EVA_exact_surface_jacobian();
}

// The sparse Jacobian's fixed structure: the pattern, the library's layout
// of dw/dc over the registry and where its values go, and the positions of
// the entries the model adds; built once per run.
struct SparseJacobian {
  bool ready = false;
  EvaSparsePattern pattern;
  QXR_JacobianLayout gas;
  // Whether the pattern leaves out the collision partners' spread (the
  // iteration-matrix form).
  bool iteration = false;
  // A collision partner's value dw_row/dc_M (library value `from`) reaches
  // the gas columns with their efficiencies times phi, and dw/dc c once,
  // through the partner's weighted sum of c. The pattern holds every column
  // with an efficiency in the exact form; the iteration form keeps only
  // the columns the row has without the spread.
  struct PartnerMove {
    int from, row, partner;
  };
  std::vector<PartnerMove> partner_moves;
  std::vector<std::vector<double>> efficiency;  // of every partner over the gas columns
  // Per Jacobian: efficiency times phi (partners x ng), and per partner
  // sum e phi c and sum e c dphi/dT.
  std::vector<double> e_phi, partner_c, partner_c_dphi;
  std::vector<int> gas_end;        // per gas column: the end of its gas rows' slots
  std::vector<int> registry;       // registry position of every gas species
  // Per partner: the gas columns with a non-zero efficiency.
  std::vector<std::vector<int>> spread_columns;
  std::vector<int> diag;           // slot of (k, k) of every unknown
  std::vector<int> gas_T;          // slot of (i, T) of every gas row
  std::vector<int> H_gas, T_gas;   // slots of (H, k) and (T, k) of every gas column
  std::vector<int> dense_outflow;  // slot of (i, k), column-major, with a dense outlet
  int H_T = 0, T_H = 0, T_T = 0;
  double gas_scale = 0.0;  // dc/dn of the gas block at the last assembly
  // Work: library values, registry dw/dT, (dw/dc c) and (dw/dc c dphi/dT)
  // of the gas rows, fugacity coefficients and their slopes, S for the
  // dense Jacobian, molar enthalpies and outflow derivatives.
  std::vector<double> dwdT, Jcc, JcT, phi, dphi, S, u, v, h, D, alpha, beta, tau, weight, f, g, e;
  // The library's values where the library stores them: dw/dc of the gas
  // rows in gas columns dense row by row (ng x ng), scaled by phi and the
  // collision partners' spread added there in their order before the
  // pattern's slots take them; then the value of each partner move, and
  // one place for the values the gas rows do not use. Row by row, a
  // partner's spread over a whole row is one contiguous pass.
  std::vector<double> gas_dense;
  // Outflow derivatives of a dense tank (ng x n); for an outlet that holds
  // the volume the model's rows before the outflow, its other outputs and
  // dF/dy of the outflow rate (n each).
  std::vector<double> dout, f_pre, B, dF;
  std::vector<int> ir, ic;
};
// The exact form and the iteration-matrix form.
SparseJacobian& sparse(bool iteration = false) {
  static SparseJacobian forms[2] = {SparseJacobian{}, [] {
                                      SparseJacobian j;
                                      j.iteration = true;
                                      return j;
                                    }()};
  return forms[iteration ? 1 : 0];
}

bool mass_outlet() { return EVA_state().mdot_out > 0.0 && !(EVA_state().vdot_out > 0.0) && !FLOW_outlet_mode(); }
// Outlets whose outflow responds to the composition other than by volume:
// a dense gas block.
bool dense_outlet() { return mass_outlet() || FLOW_options().constant_volume; }
bool any_outlet() {
  const EvaState& s = EVA_state();
  return s.vdot_out > 0.0 || s.mdot_out > 0.0 || FLOW_outlet_mode();
}

// Every entry of the n x n matrix, column by column.
void build_dense(SparseJacobian& J) {
  const int n = EVA_unknowns();
  EvaSparsePattern& P = J.pattern;
  P = EvaSparsePattern{};
  P.n = n;
  for (int k = 0; k <= n; ++k) P.colptr.push_back(k * n);
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) P.rowind.push_back(i);
  }
  J.S.assign(P.rowind.size(), 0.0);
  J.u.assign(sz(n), 0.0);
  J.v.assign(sz(n), 0.0);
  J.dout.assign(sz(EVA_state().ng) * sz(n), 0.0);
  for (std::vector<double>* w : {&J.f_pre, &J.B, &J.dF}) w->assign(sz(n), 0.0);
  J.ir.assign(sz(n), 0);
  J.ic.assign(sz(n), 0);
  J.ready = true;
}

void build_sparse(SparseJacobian& J) {
  if (dense_tank()) {
    build_dense(J);
    return;
  }
  EvaState& s = EVA_state();
  const int ng = s.ng, ns = s.ns;
  const int iH = ng + ns, iT = iH + 1, n = iT + 1;
  const int nr = static_cast<int>(s.c.size());
  QXRG_JacobianPattern(nr, J.gas);
  // Gas index of every registry position, and the collision partners'
  // efficiencies over the gas columns.
  std::vector<int> gas_of(sz(nr), -1);
  for (int i = 1; i <= ng; ++i) gas_of[sz(QXSG_registry_index(i) - 1)] = i - 1;
  std::vector<int> partner_of(sz(nr), 0);
  for (int m = 1; m <= QXSM_count(); ++m) partner_of[sz(QXSM_registry_index(m) - 1)] = m;
  std::vector<std::vector<double>>& efficiency = J.efficiency;
  efficiency.assign(sz(QXSM_count()), {});
  for (int m = 1; m <= QXSM_count(); ++m) {
    std::vector<double>& e = efficiency[sz(m - 1)];
    e.assign(sz(ng), 1.0);
    for (int q = 1; q <= QXSM_efficiency_count(m); ++q) {
      e[sz(QXSM_efficiency_species(m, q) - 1)] = QXSM_efficiency(m, q);
    }
  }
  struct Pending {
    int from, row, col;
  };
  std::vector<Pending> pending;
  J.partner_moves.clear();
  // The rows of each column, in any order and repeated; sorted at the end.
  // With a dense outflow every gas column holds every gas row, which the
  // lists then leave out.
  const bool outflow = any_outlet(), dense = dense_outlet();
  std::vector<std::vector<int>> rows(sz(n));
  const auto add_gas_row = [&](int col, int i) {
    if (!dense) rows[sz(col)].push_back(i);
  };
  std::vector<int> partner_rows;
  // Gas columns first, then the collision partners in their order, so that
  // every entry adds up as the dense gas-by-gas derivatives do.
  for (int pass = 0; pass < 2; ++pass) {
    for (int m = pass == 0 ? 0 : 1; m <= (pass == 0 ? 0 : QXSM_count()); ++m) {
      partner_rows.clear();
      for (int k = 0; k < nr; ++k) {
        if (pass == 0 ? gas_of[sz(k)] < 0 : partner_of[sz(k)] != m) continue;
        for (int q = J.gas.colptr[sz(k)]; q < J.gas.colptr[sz(k) + 1]; ++q) {
          const int i = gas_of[sz(J.gas.rowind[sz(q)])];
          if (i < 0) continue;
          if (pass == 0) {
            pending.push_back({q, i, gas_of[sz(k)]});
            continue;
          }
          J.partner_moves.push_back({q, i, m - 1});
          if (!J.iteration) partner_rows.push_back(i);
        }
      }
      // A partner's rows reach every gas column it has an efficiency in.
      if (partner_rows.empty()) continue;
      std::sort(partner_rows.begin(), partner_rows.end());
      partner_rows.erase(std::unique(partner_rows.begin(), partner_rows.end()), partner_rows.end());
      for (int col = 0; col < ng; ++col) {
        if (efficiency[sz(m - 1)][sz(col)] == 0.0) continue;
        for (const int i : partner_rows) add_gas_row(col, i);
      }
    }
  }
  for (const Pending& p : pending) add_gas_row(p.col, p.row);
  for (int k = 0; k < n; ++k) {
    if (k >= ng) rows[sz(k)].push_back(k);
    else add_gas_row(k, k);
  }
  for (int k = 0; k < ng; ++k) {
    rows[sz(k)].push_back(iT);
    if (outflow) rows[sz(k)].push_back(iH);
  }
  rows[sz(iH)].push_back(iT);
  for (int i = 0; i < ng; ++i) rows[sz(iT)].push_back(i);
  rows[sz(iT)].push_back(iH);
  EvaSparsePattern& P = J.pattern;
  P = EvaSparsePattern{};
  P.n = n;
  P.colptr.reserve(sz(n) + 1);
  P.colptr.push_back(0);
  for (int k = 0; k < n; ++k) {
    std::vector<int>& col = rows[sz(k)];
    std::sort(col.begin(), col.end());
    col.erase(std::unique(col.begin(), col.end()), col.end());
    if (dense && k < ng) {
      for (int i = 0; i < ng; ++i) P.rowind.push_back(i);
    }
    P.rowind.insert(P.rowind.end(), col.begin(), col.end());
    P.colptr.push_back(static_cast<int>(P.rowind.size()));
  }
  const auto slot = [&](int i, int k) {
    const auto begin = P.rowind.begin() + P.colptr[sz(k)], end = P.rowind.begin() + P.colptr[sz(k) + 1];
    return static_cast<int>(std::lower_bound(begin, end, i) - P.rowind.begin());
  };
  // Where the library stores its values.
  const size_t partners_at = sz(ng) * sz(ng), unused = partners_at + J.partner_moves.size();
  std::vector<int> to(sz(J.gas.nnz()), static_cast<int>(unused));
  for (const Pending& p : pending) to[sz(p.from)] = p.row * ng + p.col;
  for (size_t x = 0; x < J.partner_moves.size(); ++x) to[sz(J.partner_moves[x].from)] = static_cast<int>(partners_at + x);
  QXR_RedirectLayout(J.gas, to);
  J.gas_dense.assign(unused + 1, 0.0);
  J.partner_c.assign(efficiency.size(), 0.0);
  J.partner_c_dphi.assign(efficiency.size(), 0.0);
  J.gas_end.assign(sz(ng), 0);
  for (int k = 0; k < ng; ++k) {
    int q = P.colptr[sz(k)];
    while (q < P.colptr[sz(k) + 1] && P.rowind[sz(q)] < ng) ++q;
    J.gas_end[sz(k)] = q;
  }
  J.registry.assign(sz(ng), 0);
  for (int i = 0; i < ng; ++i) J.registry[sz(i)] = QXSG_registry_index(i + 1) - 1;
  J.spread_columns.assign(efficiency.size(), {});
  for (size_t m = 0; m < efficiency.size(); ++m) {
    for (int k = 0; k < ng; ++k) {
      if (efficiency[m][sz(k)] != 0.0) J.spread_columns[m].push_back(k);
    }
  }
  J.e_phi.assign(efficiency.size() * sz(ng), 0.0);
  J.diag.assign(sz(n), 0);
  for (int k = 0; k < n; ++k) J.diag[sz(k)] = slot(k, k);
  J.gas_T.assign(sz(ng), 0);
  J.H_gas.assign(sz(ng), 0);
  J.T_gas.assign(sz(ng), 0);
  for (int k = 0; k < ng; ++k) {
    J.gas_T[sz(k)] = slot(k, iT);
    J.H_gas[sz(k)] = outflow ? slot(iH, k) : -1;
    J.T_gas[sz(k)] = slot(iT, k);
  }
  J.dense_outflow.clear();
  if (dense) {
    // A gas column starts with the gas rows 0 .. ng - 1.
    J.dense_outflow.reserve(sz(ng) * sz(ng));
    for (int k = 0; k < ng; ++k) {
      for (int i = 0; i < ng; ++i) J.dense_outflow.push_back(P.colptr[sz(k)] + i);
    }
  }
  J.H_T = slot(iH, iT);
  J.T_H = slot(iT, iH);
  J.T_T = slot(iT, iT);
  J.dwdT.assign(sz(nr), 0.0);
  for (std::vector<double>* w :
       {&J.Jcc, &J.JcT, &J.phi, &J.dphi, &J.h, &J.D, &J.alpha, &J.beta, &J.tau, &J.weight, &J.f, &J.g, &J.e}) {
    w->assign(sz(ng), 0.0);
  }
  J.S.assign(P.rowind.size(), 0.0);
  J.u.assign(sz(n), 0.0);
  J.v.assign(sz(n), 0.0);
  J.ready = true;
}

// The outlet that holds the gas volume: out_i = F n_i / N with F from the
// gas rows' inflow and reactions, whose derivatives S + u 1^T (the gas
// rows of `values`, u) and T column are assembled already.
void constant_volume_derivatives(SparseJacobian& J, const double* values, const double* u, double t, double N) {
  EvaState& s = EVA_state();
  const int ng = s.ng;
  const double T = s.T, Textern = EVA_textern(t);
  // The gas rows before the outflow, and their sums over the rows.
  const double H_in = EVA_inlet_flows(Textern);
  const double V = EVA_gas_volume();
  double u_sum = 0.0, hu_sum = 0.0, gT = 0.0, eT = 0.0;
  for (int i = 0; i < ng; ++i) {
    const size_t I = sz(i);
    J.f[I] = s.ndot_in[I] + V * s.prodrate[sz(QXSG_registry_index(i + 1) - 1)];
    u_sum += u[i];
    hu_sum += J.h[I] * u[i];
    gT += values[J.gas_T[I]];
    eT += J.h[I] * values[J.gas_T[I]];
  }
  const EvaSparsePattern& P = J.pattern;
  for (int k = 0; k < ng; ++k) {
    double g = u_sum, e = hu_sum;
    for (int q = P.colptr[sz(k)]; q < P.colptr[sz(k) + 1]; ++q) {
      const int i = P.rowind[sz(q)];
      if (i >= ng) break;
      g += values[q];
      e += J.h[sz(i)] * values[q];
    }
    J.g[sz(k)] = g;
    J.e[sz(k)] = e;
  }
  double dF_dT = 0.0;
  const double heat = s.A * s.kW * (Textern - T) + s.Qconst + H_in;
  const double F = FLOW_constant_volume_derivatives(J.f.data(), T, heat, -s.A * s.kW, s.textern_switch,
                                                    FLOW_profile_slope(t), J.g.data(), J.e.data(), gT, eT,
                                                    J.weight.data(), dF_dT);
  if (!(N > 0.0)) return;
  // d out_i/dn_k = F (delta_ik / N - n_i / N^2) + x_i dF/dn_k.
  for (int i = 0; i < ng; ++i) {
    const size_t I = sz(i);
    const double x = s.ngas[I] / N;
    s.ndot_out[I] = F * x;
    J.D[I] = F / N;
    J.alpha[I] = -F * x / N;
    J.beta[I] = x;
    J.tau[I] = x * dF_dT;
  }
}

// Derivatives of the outflow out_i with respect to the gas amounts and T:
// d out_i / d n_k = D_i delta_ik + alpha_i + beta_i weight_k, d out_i / dT
// = tau_i (ndot_out of the state holds out_i). The share of an almost empty
// tank, proportional to N T, adds its own derivatives.
void outflow_derivatives(SparseJacobian& J, const double* values, const double* u, double t, double N) {
  EvaState& s = EVA_state();
  const size_t ng = sz(s.ng);
  std::fill(J.D.begin(), J.D.end(), 0.0);
  std::fill(J.alpha.begin(), J.alpha.end(), 0.0);
  std::fill(J.beta.begin(), J.beta.end(), 0.0);
  std::fill(J.tau.begin(), J.tau.end(), 0.0);
  if (FLOW_options().constant_volume) {
    constant_volume_derivatives(J, values, u, t, N);
    return;
  }
  EVA_outlet_flows();  // ndot_out of this state
  if (FLOW_options().tau > 0.0) {
    std::fill(J.D.begin(), J.D.end(), 1.0 / FLOW_options().tau);
    return;
  }
  if (!(N > 0.0) || !any_outlet()) return;
  const double share = EVA_outflow_share();
  const bool floor = share < 1.0;
  const double T = s.T;
  if (s.vdot_out > 0.0) {
    // out_i = a n_i / N, a = share p vdot / (R T).
    const double a = share * s.p * s.vdot_out / (EVA_R * T);
    for (size_t i = 0; i < ng; ++i) {
      J.D[i] = a / N;
      if (floor) continue;
      J.alpha[i] = -s.ndot_out[i] / N;
      J.tau[i] = -s.ndot_out[i] / T;
    }
  } else {
    // out_i = b n_i / m, b = share mdot, m = sum n_j M_j.
    double m = 0.0;
    for (size_t j = 0; j < ng; ++j) m += s.ngas[j] * s.Mg[j];
    if (!(m > 0.0)) return;
    const double b = share * s.mdot_out;
    std::copy(s.Mg.begin(), s.Mg.end(), J.weight.begin());
    for (size_t i = 0; i < ng; ++i) {
      J.D[i] = b / m;
      J.beta[i] = -b * s.ngas[i] / (m * m);
      if (!floor) continue;
      J.alpha[i] = s.ndot_out[i] / N;
      J.tau[i] = s.ndot_out[i] / T;
    }
  }
}

// Derivatives of the outflow of a tank with liquids or surfaces: column k
// of d out_i/dy into dout (ng x n, column-major). The share of an almost
// empty tank follows the gas volume plus 1e-10 of the total volume.
void dense_outflow_derivatives(SparseJacobian& J, std::vector<double>& dout, int n, double t, const double* y,
                               const double* values) {
  EvaState& s = EVA_state();
  const int ng = s.ng, nl = s.nl, iT = ng + nl + s.ns + 1;
  dout.assign(sz(ng) * sz(n), 0.0);
  const auto at = [&](int i, int k) -> double& { return dout[sz(i) + sz(k) * sz(ng)]; };
  if (FLOW_options().constant_volume) {
    // out_i = F n_i / N; the model's rows before the outflow are its rows
    // plus the outflow it took (values holds their derivatives so far).
    int nz = 0, info = 0;
    EVA_residual(n, nz, t, y, J.f_pre.data(), J.B.data(), J.ir.data(), J.ic.data(), info);
    for (int i = 0; i < ng; ++i) J.f_pre[sz(i)] += s.ndot_out[sz(i)];
    const double Textern = EVA_textern(t), T = s.T;
    const double heat = s.A * s.kW * (Textern - T) + s.Qconst + EVA_inlet_flows(Textern);
    const double F = FLOW_constant_volume_dense_derivatives(J.f_pre.data(), values, n, n, iT, T, heat, -s.A * s.kW,
                                                            s.textern_switch, FLOW_profile_slope(t), J.dF.data());
    double N = 0.0;
    for (double x : s.ngas) N += x;
    if (!(N > 0.0)) return;
    for (int i = 0; i < ng; ++i) {
      const double x = s.ngas[sz(i)] / N;
      s.ndot_out[sz(i)] = F * x;
      for (int k = 0; k < n; ++k) at(i, k) = x * J.dF[sz(k)];
      for (int k = 0; k < ng; ++k) at(i, k) -= F * x / N;
      at(i, i) += F / N;
    }
    return;
  }
  EVA_outlet_flows();  // ndot_out of this state
  if (FLOW_options().tau > 0.0) {
    for (int i = 0; i < ng; ++i) at(i, i) = 1.0 / FLOW_options().tau;
    return;
  }
  double N = 0.0;
  for (double x : s.ngas) N += x;
  if (!(N > 0.0) || !any_outlet()) return;
  const double share = EVA_outflow_share(), T = s.T;
  if (!(share > 0.0)) return;
  if (s.vdot_out > 0.0) {
    // out_i = share a n_i / N, a = p vdot / (R T).
    const double a = share * s.p * s.vdot_out / (EVA_R * T);
    for (int i = 0; i < ng; ++i) {
      for (int k = 0; k < ng; ++k) at(i, k) = -s.ndot_out[sz(i)] / N;
      at(i, i) += a / N;
      at(i, iT) = -s.ndot_out[sz(i)] / T;
    }
  } else {
    // out_i = share b n_i / m, b = mdot, m = sum n_j M_j.
    double m = 0.0;
    for (size_t j = 0; j < sz(ng); ++j) m += s.ngas[j] * s.Mg[j];
    if (!(m > 0.0)) return;
    for (int i = 0; i < ng; ++i) {
      for (int k = 0; k < ng; ++k) at(i, k) = -s.ndot_out[sz(i)] * s.Mg[sz(k)] / m;
      at(i, i) += share * s.mdot_out / m;
    }
  }
  if (!(share < 1.0)) return;
  // share = (V_gas + 1e-10 (V_gas + V_liquid)) / V_floor.
  for (int i = 0; i < ng; ++i) {
    const double x = s.ndot_out[sz(i)] / share;
    for (int k = 0; k < ng; ++k) at(i, k) += x * (1.0 + 1e-10) * EVA_R * T / s.p / s.V_floor;
    for (int j = 0; j < nl; ++j) at(i, ng + j) += x * 1e-10 * s.Ml[sz(j)] / s.rho_l[sz(j)] / s.V_floor;
    at(i, iT) += x * (1.0 + 1e-10) * N * EVA_R / s.p / s.V_floor;
  }
}

// df/dy of a tank with liquids or surfaces, dense (column-major n x n) into
// `values`: bulk and surface terms, outflow, enthalpy balance, caloric
// relation and held coverages.
int assemble_dense(SparseJacobian& J, double t, const double* y, double* values) {
  EvaState& s = EVA_state();
  const int n = EVA_unknowns();
  const int ng = s.ng, nl = s.nl, ns = s.ns, iH = ng + nl + ns, iT = iH + 1;
  const auto at = [&](int i, int k) -> double& { return values[sz(i) + sz(k) * sz(n)]; };
  std::fill_n(values, sz(n) * sz(n), 0.0);
  EVA_jacobian_bulk(n, y, values, n);
  if (s.interface || s.surfchem) EVA_jacobian_surface(n, y, values, n);
  EVA_y_to_state(std::span<const double>(y, sz(n)));
  s.Textern = EVA_textern(t);
  const double T = s.T;
  // Outflow in the gas rows and its enthalpy flow in the H row.
  std::vector<double>& dout = J.dout;
  dense_outflow_derivatives(J, dout, n, t, y, values);
  double H_T = s.textern_switch ? -1.0 : -s.A * s.kW;
  for (int i = 0; i < ng; ++i) {
    const double h = QXSG_h(i + 1, T);
    for (int k = 0; k < n; ++k) {
      const double d = dout[sz(i) + sz(k) * sz(ng)];
      if (d == 0.0) continue;
      at(i, k) -= d;
      if (!s.textern_switch) at(iH, k) -= h * d;
    }
    if (!s.textern_switch) H_T -= s.ndot_out[sz(i)] * QXSG_cp(i + 1, T);
  }
  at(iH, iT) += H_T;
  // Coverage rows held at their start values without wall chemistry.
  if (!s.surfchem) {
    for (int k = 0; k < ns; ++k) at(ng + nl + k, ng + nl + k) = -1.0;
  }
  // Caloric relation H - sum n_i h_i(T) - sum n_j h_j(T).
  at(iT, iH) = 1.0;
  double C = EVA_gas_heat_capacity(T);
  for (int i = 0; i < ng; ++i) at(iT, i) = -QXSG_h(i + 1, T);
  for (int j = 0; j < nl; ++j) {
    at(iT, ng + j) = -QXSL_h(j + 1, T);
    C += s.nliq[sz(j)] * QXSL_cp(j + 1, T);
  }
  at(iT, iT) = -EVA_caloric_slope(T, y[iH], C);
  return EVA_finite_result(values, n * n) ? 0 : -1;
}

// out_i = sum_k M_ik x_k of the row-major n x n matrix M, each sum in the
// order of k. Four rows go side by side: their chains of additions overlap
// instead of each waiting for the one before.
UTL_VECTOR_CLONES
void row_sums(const double* M, const double* x, size_t n, double* out) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const double* __restrict r0 = M + i * n;
    const double* __restrict r1 = r0 + n;
    const double* __restrict r2 = r1 + n;
    const double* __restrict r3 = r2 + n;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (size_t k = 0; k < n; ++k) {
      const double xk = x[k];
      s0 += r0[k] * xk;
      s1 += r1[k] * xk;
      s2 += r2[k] * xk;
      s3 += r3[k] * xk;
    }
    out[i] = s0;
    out[i + 1] = s1;
    out[i + 2] = s2;
    out[i + 3] = s3;
  }
  for (; i < n; ++i) {
    double s = 0.0;
    for (size_t k = 0; k < n; ++k) s += M[i * n + k] * x[k];
    out[i] = s;
  }
}

// The collision partners' part: their values spread over the gas columns
// of their rows with the efficiencies, and their whole share of dw/dc c
// and dw/dc c dphi/dT.
UTL_VECTOR_CLONES
void add_spread(SparseJacobian& J) {
  const EvaState& s = EVA_state();
  const size_t ng = J.phi.size();
  for (size_t m = 0; m < J.efficiency.size(); ++m) {
    const std::vector<double>& e = J.efficiency[m];
    double* e_phi = J.e_phi.data() + m * ng;
    double c = 0.0, c_dphi = 0.0;
    for (size_t k = 0; k < ng; ++k) {
      e_phi[k] = e[k] * J.phi[k];
      c += e_phi[k] * s.cg[k];
      c_dphi += e[k] * s.cg[k] * J.dphi[k];
    }
    J.partner_c[m] = c;
    J.partner_c_dphi[m] = c_dphi;
  }
  const double* partner_values = J.gas_dense.data() + ng * ng;
  for (size_t x = 0; x < J.partner_moves.size(); ++x) {
    const SparseJacobian::PartnerMove& pm = J.partner_moves[x];
    const double value = partner_values[x];
    J.Jcc[sz(pm.row)] += value * J.partner_c[sz(pm.partner)];
    J.JcT[sz(pm.row)] += value * J.partner_c_dphi[sz(pm.partner)];
    const double* __restrict e_phi = J.e_phi.data() + sz(pm.partner) * ng;
    double* __restrict row = J.gas_dense.data() + sz(pm.row) * ng;
    const std::vector<int>& columns = J.spread_columns[sz(pm.partner)];
    if (columns.size() == ng) {  // every species a partner: the whole row
      for (size_t k = 0; k < ng; ++k) row[k] += value * e_phi[k];
    } else {
      for (const int k : columns) row[k] += value * e_phi[k];
    }
  }
}

// Whether the gas block (its columns have v_k = 1) can stay in J.gas_dense
// for a dense Jacobian: only without an outlet, whose derivatives add to
// the gas block's entries.
bool gas_block_apart(const SparseJacobian& J) { return !dense_tank() && !J.iteration && !any_outlet(); }

// df/dy = S + u v^T at (t, y): S into J.S-shaped `values`. With
// `gas_apart` (see gas_block_apart) the gas block's entries of S stay 0 and
// the block is J.gas_dense times J.gas_scale.
int assemble(SparseJacobian& J, double t, const double* y, double* values, double* u, double* v,
             bool gas_apart = false) {
  EvaState& s = EVA_state();
  if (!J.ready) build_sparse(J);
  if (dense_tank()) {
    std::fill_n(u, EVA_unknowns(), 0.0);
    std::fill_n(v, EVA_unknowns(), 0.0);
    return assemble_dense(J, t, y, values);
  }
  const int ng = s.ng, ns = s.ns;
  const int iH = ng + ns, iT = iH + 1, n = iT + 1;
  const EvaSparsePattern& P = J.pattern;
  std::fill_n(values, P.rowind.size(), 0.0);
  std::fill_n(u, n, 0.0);
  std::fill_n(v, n, 0.0);
  EVA_y_to_state(std::span<const double>(y, sz(n)));
  const double T = y[iT];
  double N = 0.0;
  for (double x : s.ngas) N += x;
  bool gas_finite = true;

  // Gas rows: F_i = V w_i(phi c, T), V = N R T / p, c = n / Vc with Vc the
  // gas volume plus 1e-10 of the total, or V_floor when that is larger,
  // phi(T, p) the fugacity coefficients (1 but for Peng-Robinson species).
  // The library's dw/dc is taken at phi c: dF/dc_k scales by phi_k, and T
  // acts through phi as well.
  if (ng > 0) {
    EVA_concentrations();
    // The gas block starts from 0 where the library stores nothing.
    std::fill_n(J.gas_dense.begin(), sz(ng) * sz(ng), 0.0);
    QXRG_SparseJacobian(s.c, T, J.gas, J.gas_dense, J.dwdT, s.prodrate);
    QXSPR_fugacity_slopes(J.phi, J.dphi, T, s.p);
    // The enthalpies of the species values the rates just formed at T.
    const std::span<const double> h = QXR_SpeciesEnthalpies(T);
    for (int i = 0; i < ng; ++i) J.h[sz(i)] = h[sz(J.registry[sz(i)])];
    // dF/dc_k scales by phi_k; (dw/dc c) and (dw/dc c dphi/dT) of the gas
    // rows, row by row, each sum over the columns in their order.
    const bool fugacity = std::any_of(J.phi.begin(), J.phi.end(), [](double x) { return x != 1.0; }) ||
                          std::any_of(J.dphi.begin(), J.dphi.end(), [](double x) { return x != 0.0; });
    const double* __restrict cg = s.cg.data();
    const double* __restrict phi = J.phi.data();
    const double* __restrict dphi = J.dphi.data();
    if (fugacity) {
      for (size_t i = 0; i < sz(ng); ++i) {
        double* __restrict row = J.gas_dense.data() + i * sz(ng);
        double Jcc = 0.0, JcT = 0.0;
        for (size_t k = 0; k < sz(ng); ++k) {
          if (dphi[k] != 0.0) JcT += row[k] * cg[k] * dphi[k];
          row[k] *= phi[k];
          Jcc += row[k] * cg[k];
        }
        J.Jcc[i] = Jcc;
        J.JcT[i] = JcT;
      }
    } else {  // phi 1 and dphi 0 everywhere: x * 1 is x
      row_sums(J.gas_dense.data(), cg, sz(ng), J.Jcc.data());
      std::fill(J.JcT.begin(), J.JcT.end(), 0.0);
    }
    add_spread(J);
    const double V = EVA_gas_volume();
    const double Vr = V + 1e-10 * EVA_total_volume();
    const bool floor = Vr < s.V_floor;
    // dc_m/dn_k = delta_mk / Vr - c_m / N and dc_m/dT = -c_m / T, or
    // delta_mk / V_floor and 0 at the floor; dV/dn_k = V / N, dV/dT = V / T.
    const double scale = N > 0.0 ? V / (floor ? s.V_floor : Vr) : 0.0;
    J.gas_scale = scale;
    if (gas_apart) {
      // Entries outside the pattern are 0: the whole block is checked.
      gas_finite = EVA_finite_scaled(J.gas_dense.data(), ng * ng, scale);
    } else {
      // The gas block column by column.
      const int* rowind = P.rowind.data();
      for (int k = 0; k < ng; ++k) {
        const double* column = J.gas_dense.data() + sz(k);  // row i at column[i * ng]
        for (int q = P.colptr[sz(k)]; q < J.gas_end[sz(k)]; ++q) values[q] = column[sz(rowind[q]) * sz(ng)] * scale;
      }
    }
    for (int i = 0; i < ng; ++i) {
      const size_t I = sz(i);
      const size_t r = sz(J.registry[I]);
      const double wi = s.prodrate[r];
      const double Jcc = floor ? 0.0 : J.Jcc[I];
      u[i] = N > 0.0 ? V / N * (wi - Jcc) : 0.0;
      v[i] = 1.0;
      values[J.gas_T[I]] = V / T * wi + V * (J.dwdT[r] + J.JcT[I] - Jcc / T);
    }
  }

  // Outflow of the gas rows and its enthalpy flow in the H row.
  const bool outflow = any_outlet();
  double H_row_T = s.textern_switch ? -1.0 : -s.A * s.kW;
  if (outflow) {
    outflow_derivatives(J, values, u, t, N);
    double h_alpha = 0.0, h_beta = 0.0;
    for (int i = 0; i < ng; ++i) {
      const size_t I = sz(i);
      values[J.diag[I]] -= J.D[I];
      u[i] -= J.alpha[I];
      values[J.gas_T[I]] -= J.tau[I];
      h_alpha += J.h[I] * J.alpha[I];
      h_beta += J.h[I] * J.beta[I];
    }
    if (!J.dense_outflow.empty()) {
      for (size_t k = 0; k < sz(ng); ++k) {
        for (size_t i = 0; i < sz(ng); ++i) values[J.dense_outflow[i + k * sz(ng)]] -= J.beta[i] * J.weight[k];
      }
    }
    if (!s.textern_switch) {
      double dT = 0.0;
      for (int i = 0; i < ng; ++i) {
        const size_t I = sz(i);
        values[J.H_gas[I]] = -(J.h[I] * J.D[I] + h_alpha + h_beta * J.weight[I]);
        dT += J.h[I] * J.tau[I] + s.ndot_out[I] * QXSG_cp(i + 1, T);
      }
      H_row_T -= dT;
    }
  }
  // Coverage rows held at their start values.
  for (int k = 0; k < ns; ++k) values[J.diag[sz(ng + k)]] = -1.0;
  // Enthalpy balance or forced temperature.
  values[J.H_T] = H_row_T;
  // Caloric relation H - sum n_i h_i(T).
  values[J.T_H] = 1.0;
  for (int i = 0; i < ng; ++i) values[J.T_gas[sz(i)]] = -J.h[sz(i)];
  values[J.T_T] = -EVA_caloric_slope(T, y[iH], EVA_gas_heat_capacity(T));
  return gas_finite && EVA_finite_result(values, static_cast<int>(P.rowind.size())) && EVA_finite_result(u, n) ? 0 : -1;
}

}  // namespace

void EVA_forget_sparse_jacobian() {
  sparse(false).ready = false;
  sparse(true).ready = false;
}

bool EVA_exact_jacobian() { return exact_rows(); }

namespace {

const EvaSparsePattern& pattern_of(bool iteration) {
  static const EvaSparsePattern none;  // tanks without exact rows have no pattern
  if (!exact_rows()) return none;
  SparseJacobian& J = sparse(iteration);
  if (!J.ready) build_sparse(J);
  return J.pattern;
}

}  // namespace

const EvaSparsePattern& EVA_sparse_pattern() { return pattern_of(false); }
const EvaSparsePattern& EVA_iteration_pattern() { return pattern_of(true); }

void EVA_sparse_jacobian(double t, const double* y, double* values, double* u, double* v, int& jac_info) {
  jac_info = exact_rows() ? assemble(sparse(false), t, y, values, u, v) : -1;
}

void EVA_iteration_jacobian(double t, const double* y, double* values, double* u, double* v, int& jac_info) {
  jac_info = exact_rows() ? assemble(sparse(true), t, y, values, u, v) : -1;
}

namespace {

// J's gas block u_i v_k + M_ik scale with v_k = 1, from the library's
// row-major values M: eight rows at a time across the columns, so that M
// and J are both read and written in runs. Where the pattern has no entry M
// holds +0 and u_i + 0 is u_i v_k, but for u_i = -0: such a row is formed
// again entry by entry.
UTL_VECTOR_CLONES
void dense_gas_block(const SparseJacobian& w, double* J, size_t ld, size_t ng) {
  const double* __restrict M = w.gas_dense.data();
  const double* __restrict u = w.u.data();
  const double scale = w.gas_scale;
  constexpr size_t kRows = 8;
  for (size_t i0 = 0; i0 < ng; i0 += kRows) {
    const size_t i1 = std::min(ng, i0 + kRows);
    for (size_t k = 0; k < ng; ++k) {
      double* __restrict col = J + k * ld;
      for (size_t i = i0; i < i1; ++i) col[i] = u[i] + M[i * ng + k] * scale;
    }
  }
  const EvaSparsePattern& P = w.pattern;
  for (size_t i = 0; i < ng; ++i) {
    if (u[i] != 0.0 || !std::signbit(u[i])) continue;
    for (size_t k = 0; k < ng; ++k) {
      J[k * ld + i] = u[i];
      for (int q = P.colptr[k]; q < w.gas_end[k]; ++q) {
        if (sz(P.rowind[sz(q)]) == i) J[k * ld + i] += M[i * ng + k] * scale;
      }
    }
  }
}

}  // namespace

void EVA_jacobian(int n, double t, const double* y, const double*, double* J, int ldJ, int, int, int,
                  int& jac_info) {
  jac_info = exact_rows() ? 0 : -1;  // the driver asks only where every row is exact
  if (jac_info < 0) return;
  SparseJacobian& w = sparse();
  if (!w.ready) build_sparse(w);  // sizes S, u and v
  const bool gas_apart = gas_block_apart(w);
  jac_info = assemble(w, t, y, w.S.data(), w.u.data(), w.v.data(), gas_apart);
  const EvaSparsePattern& P = w.pattern;
  const size_t ld = sz(ldJ), ng = gas_apart ? sz(EVA_state().ng) : 0;
  if (ng > 0) dense_gas_block(w, J, ld, ng);
  // Column k: u v_k, then S added where it has entries; below the gas
  // block in its columns.
  for (int k = 0; k < n; ++k) {
    double* col = J + sz(k) * ld;
    const double vk = w.v[sz(k)];
    const bool below = sz(k) < ng;
    const size_t first = below ? ng : 0;
    int q = below ? w.gas_end[sz(k)] : P.colptr[sz(k)];
    if (vk != 0.0) {
      for (size_t i = first; i < sz(n); ++i) col[i] = w.u[i] * vk;
      for (; q < P.colptr[sz(k) + 1]; ++q) col[P.rowind[sz(q)]] += w.S[sz(q)];
    } else {
      std::fill(col + first, col + n, 0.0);
      for (; q < P.colptr[sz(k) + 1]; ++q) col[P.rowind[sz(q)]] = w.S[sz(q)];
    }
  }
}
