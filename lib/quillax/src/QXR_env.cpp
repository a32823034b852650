#include "quillax/QXR_env.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "quillax/QXS.h"
#include "qxr_kernels.h"
#include "qxr_state.h"
#include "qxs_state.h"
#include "utils90/vector_clones.h"

using qxr::state;
using qxr::exp_kernel;

// ---- evaluation environment ---------------------------------------------------------

namespace qxr {

void prepare_tables() {
  auto& s = state();
  const int n = QXS_count();
  s.thermo.assign(static_cast<size_t>(n), Thermo{});
  s.g.assign(static_cast<size_t>(n), 0.0);
  s.ln_c0.assign(static_cast<size_t>(n), 0.0);
  s.gc.assign(static_cast<size_t>(n), 0.0);
  s.h.assign(static_cast<size_t>(n), 0.0);
  s.dgc_dT.assign(static_cast<size_t>(n), 0.0);
  s.egc.assign(2 * (static_cast<size_t>(n) + 1), 1.0);
  s.agc.assign(2 * (static_cast<size_t>(n) + 1), 0.0);
  ++s.generation;
  s.env_valid = s.egc_valid = false;
  for (int k = 1; k <= n; ++k) {
    const auto& r = qxs::rec(k);
    auto& t = s.thermo[static_cast<size_t>(k - 1)];
    t.has = !r.isdummy && r.hcpinfo[1] >= 0.0;
    t.Tl = r.hcpinfo[0];
    t.Tm = r.hcpinfo[1];
    t.Th = r.hcpinfo[2];
    t.lo = r.lo;
    t.hi = r.hi;
    t.lo3 = {t.lo[2] / 3.0, t.lo[3] / 3.0};
    t.hi3 = {t.hi[2] / 3.0, t.hi[3] / 3.0};
    switch (r.typeqxs) {
      case QXS_TYPE_GAS:
      case QXS_TYPE_THIRD_BODY:
        t.c0_kind = 1;
        break;
      case QXS_TYPE_SURFACE:
      case QXS_TYPE_LIQUID:
        t.ln_c0 = std::log(QXS_c0(k, 1.0));
        break;
      default:
        break;
    }
  }
  s.species_count = n;
  prepare_surface_rows();
  prepare_global_rows();
  s.tables_ready = true;
}

}  // namespace qxr

namespace {

unsigned long long bits_of(double x) {
  unsigned long long b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// g = h - T s, ln c0, gc = g/(R T) - ln c0 and d gc/dT of every species at
// T; d(g/(R T))/dT = -h/(R T^2) holds on the extrapolated ranges too (cp
// held constant there).
void species_values(qxr::ReactionState& s, double T, double lnT, double inv_RT) {
  const double ln_c0_gas = std::log(12186.600415236922 / T);
  const double inv_T = 1.0 / T, inv_RT2 = inv_RT * inv_T;
  const size_t n = s.thermo.size();
  // h - T s with the evaluation of the thermodynamic data: the lower range
  // below the switch temperature, values held at the bounds and continued
  // with the heat capacity of the nearest bound outside them.
  for (size_t k = 0; k < n; ++k) {
    const qxr::Thermo& t = s.thermo[k];
    s.ln_c0[k] = t.c0_kind == 1 ? ln_c0_gas : t.ln_c0;
    const double dc0 = t.c0_kind == 1 ? inv_T : 0.0;  // d(-ln c0)/dT
    if (!t.has) {
      s.g[k] = 0.0;
      s.h[k] = 0.0;
      s.gc[k] = -s.ln_c0[k];
      s.dgc_dT[k] = dc0;
      continue;
    }
    const double *a, *third;  // coefficients, and a2/3, a3/3
    double Te;
    if (T < t.Tl) {
      a = t.lo.data();
      third = t.lo3.data();
      Te = t.Tl;
    } else if (T < t.Tm) {
      a = t.lo.data();
      third = t.lo3.data();
      Te = T;
    } else {
      a = t.hi.data();
      third = t.hi3.data();
      Te = std::min(T, t.Th);
    }
    double h = ((((a[4] * Te / 5.0 + a[3] / 4.0) * Te + third[0]) * Te + a[1] / 2.0) * Te + a[0]) * Te + a[5];
    double sv = (((a[4] * Te / 4.0 + third[1]) * Te + a[2] / 2.0) * Te + a[1]) * Te +
                a[0] * (Te == T ? lnT : std::log(Te)) + a[6];
    if (T != Te) {
      const double cp = (((a[4] * Te + a[3]) * Te + a[2]) * Te + a[1]) * Te + a[0];
      h += (T - Te) * cp;
      sv += cp * std::log((T < 1.0 ? 1.0 : T) / Te);
    }
    s.h[k] = h;
    s.g[k] = h - T * sv;
    s.gc[k] = s.g[k] * inv_RT - s.ln_c0[k];
    s.dgc_dT[k] = dc0 - h * inv_RT2;
  }
}

}  // namespace

std::span<const double> QXR_SpeciesEnthalpies(double T) {
  auto& s = state();
  const bool current = s.tables_ready && s.species_count == QXS_count() && s.env_valid && s.env_T_bits == bits_of(T);
  if (current) return s.h;
  // Another temperature (the slope of the energy row, the start): h alone,
  // in storage of its own, so that an environment formed at the rates'
  // temperature keeps its species values.
  s.h_elsewhere.resize(static_cast<size_t>(QXS_count()));
  for (size_t k = 0; k < s.h_elsewhere.size(); ++k) s.h_elsewhere[k] = QXS_h(static_cast<int>(k) + 1, T);
  return s.h_elsewhere;
}

QXR_Env QXR_MakeEnv(std::span<const double> c, double T) {
  auto& s = state();
  if (!s.tables_ready || s.species_count != QXS_count()) qxr::prepare_tables();
  QXR_Env env;
  env.c = c.data();
  env.T = T;
  const unsigned long long T_bits = bits_of(T);
  if (!s.env_valid || s.env_T_bits != T_bits) {
    s.env_lnT = std::log(T);
    s.env_inv_RT = 1.0 / (QXR_R * T);
    species_values(s, T, s.env_lnT, s.env_inv_RT);
    s.env_valid = true;
    s.env_T_bits = T_bits;
  }
  env.lnT = s.env_lnT;
  env.inv_RT = s.env_inv_RT;
  env.g = s.g.data();
  env.ln_c0 = s.ln_c0.data();
  env.gc = s.gc.data();
  env.generation = s.generation;
  // Gas pressure from the concentrations of the gas species, wherever the
  // registry holds them.
  double sum = 0.0;
  for (const qxs::GasEntry& gas : qxs::state().gas) {
    const size_t i = static_cast<size_t>(gas.ref - 1);
    if (i < c.size()) sum += c[i];
  }
  env.p = QXR_R * T * sum;
  return env;
}

UTL_VECTOR_CLONES
const qxr::ReactionState& qxr::species_exponentials(const QXR_Env& env) {
  auto& s = state();
  const unsigned long long T_bits = bits_of(env.T);
  if (!s.egc_valid || s.egc_T_bits != T_bits) {
    s.gc_max = 0.0;
    const size_t n = s.gc.size();
    double* __restrict e = s.egc.data();
    double* __restrict inv = e + n + 1;
    double* __restrict a = s.agc.data();
    for (size_t k = 0; k < n; ++k) {
      const double x = s.gc[k];
      e[k] = std::fabs(x) < 690.0 ? std::exp(x) : 0.0;
      a[k] = a[n + 1 + k] = std::fabs(x);
      s.gc_max = std::max(s.gc_max, std::fabs(x));
    }
    // The reciprocals in a pass of their own (vectorised), 0 where exp(gc)
    // is: 1/0 is replaced.
    for (size_t k = 0; k < n; ++k) inv[k] = 1.0 / e[k];
    for (size_t k = 0; k < n; ++k) {
      if (e[k] == 0.0) inv[k] = 0.0;
    }
    if (std::isnan(s.gc_max)) s.gc_max = HUGE_VAL;
    s.egc_valid = true;
    s.egc_T_bits = T_bits;
  }
  return s;
}

void QXR_ExpOf(std::span<const double> xv, std::span<double> ev) {
  const double* __restrict x = xv.data();
  double* __restrict e = ev.data();
  const size_t n = xv.size();
  for (size_t i = 0; i < n; ++i) e[i] = exp_kernel(x[i]);
}

double QXR_ExpBeyondClamp(double A, double x) {
  if (A == 0.0 || !std::isfinite(A)) return A * (x > 0.0 ? QXR_EXP_MINUS170 : QXR_EXP_PLUS170);
  const double ln_k = std::clamp(std::log(std::fabs(A)) - x, -QXR_LN_RATE_MAX, QXR_LN_RATE_MAX);
  return std::copysign(std::exp(ln_k), A);
}

double QXR_TableArrhenius(double A, double beta, double Ea, double T) {
  // k = A exp(-y), y = Ea/(R T) - beta ln T; a NaN y gives A exp(170) with a
  // temperature exponent and A exp(-170) without.
  const double x = Ea / (QXR_R * T);
  const double y = beta != 0.0 ? x - beta * std::log(T) : x;
  if (std::fabs(y) <= QXR_EXP_MAX) return A * std::exp(-y);
  if (std::isnan(y)) return A * (beta != 0.0 ? QXR_EXP_PLUS170 : QXR_EXP_MINUS170);
  return QXR_ExpBeyondClamp(A, y);
}
