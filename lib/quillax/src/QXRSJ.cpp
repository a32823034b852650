#include "quillax/QXRSJ.h"

#include <algorithm>
#include <cmath>

#include "quillax/QXRI.h"
#include "quillax/QXRS.h"
#include "quillax/QXS.h"
#include "quillax/QXSS.h"
#include "quillax/modQXR.h"
#include "qxr_state.h"
#include "qxs_state.h"

using qxr::state;

namespace {

// The column-major n x n matrix being filled.
struct Columns {
  double* J;
  size_t n;
  double* column(int species) const { return J + static_cast<size_t>(species - 1) * n; }
};

// d theta/dc of species k at concentration c: the inverse site
// concentration where the coverage follows c (0 <= theta <= 1), else 0.
double coverage_slope(int k, double c) {
  const double per = QXSS_coverage_from_conc(qxs::rec(k).nrqxs, 1.0);
  const double theta = c * per;
  return theta >= 0.0 && theta <= 1.0 ? per : 0.0;
}

inline double coverage(int k, const double* c) { return QXS_coverage(k, c[k - 1]); }

// ---- table rows ----------------------------------------------------------------------

// Adds v = d(net rate)/dc_col of a table row to column `col`: the row's
// production, gas slots times the area factor.
void add_row_column(const qxr::SurfaceRow& row, double fcat, const Columns& J, int col, double v) {
  if (v == 0.0) return;
  double* column = J.column(col);
  for (size_t i = 0; i < 6; ++i) {
    const int k = row.matrix[i];
    if (k <= 0) continue;
    const double x = row.is_gas[i] ? fcat * v : v;
    column[k - 1] += i < 3 ? -x : x;
  }
}

// d/dc of `scale` times the product of the concentrations in slots first ..
// first + 2, each slot's derivative handed to `add(species, value)`.
template <class Add>
void slot_derivatives(const qxr::SurfaceRow& row, size_t first, const double* c, double scale, Add add) {
  for (size_t i = first; i < first + 3; ++i) {
    const int k = row.matrix[i];
    if (k <= 0) continue;
    double rest = scale;
    for (size_t j = first; j < first + 3; ++j) {
      if (j != i && row.matrix[j] > 0) rest *= c[row.matrix[j] - 1];
    }
    add(k, rest);
  }
}

double slot_product(const qxr::SurfaceRow& row, size_t first, const double* c) {
  double p = 1.0;
  for (size_t i = first; i < first + 3; ++i) {
    if (row.matrix[i] > 0) p *= c[row.matrix[i] - 1];
  }
  return p;
}

// Coverage dependencies of a table row: the factor prod theta^mu (0 once a
// theta with mu != 0 is 0) and the activation energy lowered by
// sum epsilon theta, as the rates form them.
struct Dependencies {
  double factor = 1.0;
  double ea = 0.0;
};

std::span<const qxr::Dependency> dependencies_of(const qxr::SurfaceRow& row, const std::vector<qxr::Dependency>& all) {
  if (row.n_dep == 0) return {};
  return std::span<const qxr::Dependency>(all).subspan(static_cast<size_t>(row.index_dep - 1),
                                                       static_cast<size_t>(row.n_dep));
}

inline double dependency_factor(const qxr::Dependency& dep, double theta) {
  if (dep.mu == 0.0) return 1.0;
  return theta > 0.0 ? std::pow(theta, dep.mu) : 0.0;
}

Dependencies dependency_values(const qxr::SurfaceRow& row, std::span<const qxr::Dependency> deps, const double* c) {
  Dependencies d;
  d.ea = row.ea;
  for (const qxr::Dependency& dep : deps) {
    const double theta = coverage(dep.species, c);
    d.ea -= dep.epsilon * theta;
    d.factor *= dependency_factor(dep, theta);
  }
  return d;
}

// Per dependency: `add(species, dfactor/dc, dEa/dc)` of its species' concentration.
template <class Add>
void dependency_derivatives(std::span<const qxr::Dependency> deps, const double* c, Add add) {
  for (size_t d = 0; d < deps.size(); ++d) {
    const qxr::Dependency& dep = deps[d];
    const double slope = coverage_slope(dep.species, c[dep.species - 1]);
    if (slope == 0.0) continue;
    double dfactor = 0.0;
    const double theta = coverage(dep.species, c);
    if (dep.mu != 0.0 && theta > 0.0) {
      double rest = dep.mu * std::pow(theta, dep.mu - 1.0) * slope;
      for (size_t e = 0; e < deps.size(); ++e) {
        if (e != d) rest *= dependency_factor(deps[e], coverage(deps[e].species, c));
      }
      dfactor = rest;
    }
    add(dep.species, dfactor, -dep.epsilon * slope);
  }
}

// Surface Arrhenius row: net = kf (prod c_reactants - prod c_products / Kc),
// kf = factor * k(Ea).
void arrhenius_row(const qxr::SurfaceRow& row, const QXR_Env& env, const Columns& J) {
  const double* c = env.c;
  const double fcat = QXSS_area_factor(row.surface_type);
  const auto deps = dependencies_of(row, state().arrhenius_dep);
  const Dependencies d = dependency_values(row, deps, c);
  const double k = QXR_TableArrhenius(row.a, row.beta, d.ea, env.T);
  const double kf = d.factor * k;
  const double inv_kc = row.reversible ? 1.0 / qxr::table_kc(row, env) : 0.0;
  const auto add = [&](int col, double v) { add_row_column(row, fcat, J, col, v); };
  slot_derivatives(row, 0, c, kf, add);
  if (row.reversible) slot_derivatives(row, 3, c, -kf * inv_kc, add);
  if (deps.empty()) return;
  const double g = slot_product(row, 0, c) - (row.reversible ? inv_kc * slot_product(row, 3, c) : 0.0);
  // dk/dEa = -k/(R T).
  dependency_derivatives(
      deps, c, [&](int col, double dfactor, double dea) { add(col, (k * dfactor - kf * dea * env.inv_RT) * g); });
}

// Sticking row (gas species in slot 0): with S = S0 factor theta_1 theta_2,
// the Motz-Wise multiplier m = 1/(1 - S/2) (else 1), v the Arrhenius form
// of the collision rate and Q = S0 factor / (c0_1 c0_2),
//   net = S m v c_gas - v Q m prod c_products / Kc.
void stick_row(const qxr::SurfaceRow& row, const QXR_Env& env, bool motz_wise, const Columns& J) {
  const double* c = env.c;
  const double fcat = QXSS_area_factor(row.surface_type);
  const auto deps = dependencies_of(row, state().stick_dep);
  const Dependencies d = dependency_values(row, deps, c);
  const double s0f = row.a * d.factor;
  double theta = 1.0, c0 = 1.0;
  for (size_t i = 1; i < 3; ++i) {
    const int j = row.matrix[i];
    if (j <= 0) continue;
    theta *= coverage(j, c);
    c0 *= QXS_c0(j, env.T);
  }
  const double S = s0f * theta, Q = s0f / c0;
  double m = 1.0, dm_dS = 0.0;
  if (motz_wise) {
    m = 1.0 / (1.0 - S / 2.0);
    dm_dS = 0.5 * m * m;
  }
  const double sc = S * m, q = Q * m;
  const double v = QXR_TableArrhenius(row.sqrt_term, 0.5 + row.beta, d.ea, env.T);
  const int gas = row.matrix[0];
  const double cg = c[gas - 1];
  const double inv_kc = row.reversible ? 1.0 / qxr::table_kc(row, env) : 0.0;
  const double pr = row.reversible ? slot_product(row, 3, c) : 0.0;
  const auto add = [&](int col, double value) { add_row_column(row, fcat, J, col, value); };
  add(gas, sc * v);
  if (row.reversible) slot_derivatives(row, 3, c, -v * q * inv_kc, add);
  // A change dS of S, dQ of Q and dv of v.
  const auto through = [&](int col, double dS, double dQ, double dv) {
    const double dm = dm_dS * dS;
    const double dsc = dS * m + S * dm;
    const double dq = dQ * m + Q * dm;
    add(col, dsc * v * cg + sc * dv * cg - (dv * q + v * dq) * inv_kc * pr);
  };
  for (size_t i = 1; i < 3; ++i) {
    const int j = row.matrix[i];
    if (j <= 0) continue;
    const double slope = coverage_slope(j, c[j - 1]);
    if (slope == 0.0) continue;
    double rest = s0f * slope;
    const size_t other = 3 - i;
    if (row.matrix[other] > 0) rest *= coverage(row.matrix[other], c);
    through(j, rest, 0.0, 0.0);
  }
  dependency_derivatives(deps, c, [&](int col, double dfactor, double dea) {
    through(col, row.a * dfactor * theta, row.a * dfactor / c0, -v * dea * env.inv_RT);
  });
}

// ---- global rows ----------------------------------------------------------------------

// Adds v = d(net rate)/dc_col of a global row to column `col`.
void add_global_column(const qxr::GlobalRow& row, double fcat, const Columns& J, int col, double v) {
  if (v == 0.0) return;
  double* column = J.column(col);
  for (size_t i = 0; i < static_cast<size_t>(row.nlist); ++i) {
    const double sigma = row.is_gas[i] ? fcat : 1.0;
    column[row.species[i] - 1] += row.stoic[i] * sigma * v;
  }
}

// A row whose rate is a user rate: central differences of its net rate
// over every column, `cw` (n values) holding the perturbed concentrations.
void differenced_global_row(const qxr::GlobalRow& row, const QXR_Env& env, double fcat, const Columns& J, double* cw) {
  std::copy(env.c, env.c + J.n, cw);
  QXR_Env perturbed = env;
  perturbed.c = cw;
  for (size_t k = 0; k < J.n; ++k) {
    const double ck = env.c[k];
    const double h = 1e-6 * std::max(std::fabs(ck), 1e-10);
    cw[k] = ck + h;
    const double hi = qxr::global_net_rate(row, perturbed);
    cw[k] = ck - h;
    const double lo = qxr::global_net_rate(row, perturbed);
    cw[k] = ck;
    add_global_column(row, fcat, J, static_cast<int>(k) + 1, (hi - lo) / (2.0 * h));
  }
}

// d(ln I)/dc of inhibition factor `id` over each species its summands name,
// by central differences, handed to `add(species, value)`.
template <class Add>
void inhibition_derivatives(int id, const QXR_Env& env, double* cw, Add add) {
  const auto& s = state();
  if (id < 1 || id > static_cast<int>(s.inhibition.size())) return;
  const qxr::Inhibition& inhibition = s.inhibition[static_cast<size_t>(id - 1)];
  const double I = QXRI_Factor(id, env.c, env.T);
  // The species of every summand, each differenced once.
  const auto each_species = [&](auto visit) {
    for (int f = 0; f < inhibition.nfactors; ++f) {
      const qxr::InhibitionFactor& factor = s.inhibition_factors[static_cast<size_t>(inhibition.ofactors + f)];
      for (int m = 0; m < factor.nsummands; ++m) {
        const qxr::InhibitionSummand& summand = s.inhibition_summands[static_cast<size_t>(factor.osummands + m)];
        for (int k : summand.s) {
          if (k > 0) visit(k);
        }
      }
    }
  };
  int visited = 0;
  each_species([&](int k) {
    // Skip a species met before.
    int seen = 0;
    bool repeat = false;
    each_species([&](int j) {
      if (seen++ < visited && j == k) repeat = true;
    });
    ++visited;
    if (repeat) return;
    const double ck = env.c[k - 1];
    const double h = 1e-6 * std::max(std::fabs(ck), 1e-20);
    cw[k - 1] = ck + h;
    const double hi = QXRI_Factor(id, cw, env.T);
    cw[k - 1] = ck - h;
    const double lo = QXRI_Factor(id, cw, env.T);
    cw[k - 1] = ck;
    add(k, (hi - lo) / (2.0 * h) / I);
  });
}

// Global row: net = kf (1 - E), kf = k / I prod c^order, E = exp(sum nu
// (ln(c/c0) + g/(R T))) for reversible rows (c/c0 held at its floor).
void global_row(const qxr::GlobalRow& row, const QXR_Env& env, const Columns& J, double* cw) {
  const double fcat = QXSS_area_factor(row.surface_type);
  const double* c = env.c;
  if (row.userid > 0) {
    differenced_global_row(row, env, fcat, J, cw);
    return;
  }
  const size_t n_terms = static_cast<size_t>(row.nlist);
  double k = QXR_TableArrhenius(row.a, row.beta, row.ea, env.T);
  if (row.inhibitionid > 0) k /= QXRI_Factor(row.inhibitionid, c, env.T);
  const auto power = [](double x, double o) { return x > 0.0 ? (o == 1.0 ? x : std::pow(x, o)) : 0.0; };
  double kf = k;
  for (size_t i = 0; i < n_terms; ++i) {
    if (row.order[i] != 0.0) kf *= power(c[row.species[i] - 1], row.order[i]);
  }
  double E = 0.0;
  if (row.reversible) {
    double x = 0.0;
    for (size_t i = 0; i < n_terms; ++i) {
      const int j = row.species[i] - 1;
      double ratio = c[j] / std::exp(env.ln_c0[j]);
      if (!(ratio >= qxr::kGlobalRatioFloor)) ratio = qxr::kGlobalRatioFloor;
      x += row.stoic[i] * (std::log(ratio) + env.g[j] * env.inv_RT);
    }
    E = std::exp(x);
  }
  double one_minus_e = 1.0 - E;
  if (!std::isfinite(one_minus_e)) one_minus_e = 0.0;
  const auto add = [&](int col, double v) { add_global_column(row, fcat, J, col, v); };
  // The concentration product: d(c^o)/dc = o c^(o-1); at c <= 0 the
  // derivative from above for order 1, else 0.
  for (size_t i = 0; i < n_terms; ++i) {
    const double o = row.order[i];
    if (o == 0.0) continue;
    const double ci = c[row.species[i] - 1];
    double rest = k;
    for (size_t j = 0; j < n_terms; ++j) {
      if (j != i && row.order[j] != 0.0) rest *= power(c[row.species[j] - 1], row.order[j]);
    }
    const double slope = ci > 0.0 ? o * (o == 1.0 ? 1.0 : std::pow(ci, o - 1.0)) : (o == 1.0 ? 1.0 : 0.0);
    add(row.species[i], rest * slope * one_minus_e);
  }
  if (kf == 0.0) return;
  // The reverse part: dE/dc = E nu / c where c/c0 is above its floor.
  if (row.reversible) {
    for (size_t i = 0; i < n_terms; ++i) {
      const int j = row.species[i] - 1;
      if (!(c[j] / std::exp(env.ln_c0[j]) >= qxr::kGlobalRatioFloor)) continue;
      add(row.species[i], -kf * E * row.stoic[i] / c[j]);
    }
  }
  // The inhibition factor: d net = -net dI / I.
  if (row.inhibitionid > 0) {
    std::copy(c, c + J.n, cw);
    const double net = kf * one_minus_e;
    inhibition_derivatives(row.inhibitionid, env, cw, [&](int col, double dlnI) { add(col, -net * dlnI); });
  }
}

}  // namespace

void QXRS_Jacobian(std::span<const double> c, double T, std::span<double> J, std::span<double> dwdT) {
  auto& s = state();
  const size_t n = c.size();
  std::fill(J.begin(), J.end(), 0.0);
  std::fill(dwdT.begin(), dwdT.end(), 0.0);
  const int id = s.current;
  if (id < 1 || id > qxr::kSurfaceMechanisms) return;
  if (s.jacobian_work.size() < 2 * n) s.jacobian_work.assign(2 * n, 0.0);
  double* work = s.jacobian_work.data();
  {
    const QXR_Env env = QXR_MakeEnv(c, T);
    const Columns columns{J.data(), n};
    QXR_Mechanism& mech = s.surface[static_cast<size_t>(id - 1)];
    if (mech.size() > 0 || mech.has_udf()) {
      if (mech.surface_type == -1) mech.determine_surface_type();
      mech.concentration_jacobian(env, c, J, std::span<double>(work, 2 * n));
      if (mech.surface_type > 0) {
        const double fcat = QXSS_area_factor(mech.surface_type);
        for (const auto& g : qxs::state().gas) {
          const size_t i = static_cast<size_t>(g.ref - 1);
          if (i >= n) continue;
          for (size_t k = 0; k < n; ++k) J[k * n + i] *= fcat;
        }
      }
    }
    for (const auto& row : s.arrhenius) {
      if (row.mechid == id) arrhenius_row(row, env, columns);
    }
    for (const auto& row : s.stick) {
      if (row.mechid == id) stick_row(row, env, s.motz_wise, columns);
    }
    for (const auto& row : s.global) {
      if (row.mechid == id) global_row(row, env, columns, work);
    }
  }
  // dw/dT by a central difference in T alone. The step keeps the error of
  // the difference near 1e-8 of dw/dT for activation energies of some
  // 200 kJ/mol at 1000 K (error (dT Ea / (R T^2))^2 / 6).
  const double dT = 1e-5 * std::max(T, 1.0);
  const std::span<double> w_hi(work, n), w_lo(work + n, n);
  QXRS_ProductionRates(c, T + dT, w_hi);
  QXRS_ProductionRates(c, T - dT, w_lo);
  for (size_t i = 0; i < n; ++i) dwdT[i] = (w_hi[i] - w_lo[i]) / (2.0 * dT);
}
