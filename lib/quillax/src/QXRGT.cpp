#include "quillax/QXRGT.h"

#include <algorithm>
#include <cmath>

#include "quillax/QXS.h"
#include "quillax/modQXR.h"
#include "qxr_state.h"

namespace {

// Fall-off limits below this are negligible.
constexpr double kNegligible = 1e-40;

inline double arrhenius(const QXR_ArrheniusParams& p, const QXR_Env& env) {
  return QXR_Arrhenius(p.A, p.beta, p.Ea, env);
}

}  // namespace

// ---- Arrhenius ------------------------------------------------------------------------

double QXR_ArrheniusReaction::rate_constant(const QXR_Env& env) const { return QXR_Arrhenius(A, beta, Ea, env); }

double QXR_ArrheniusReaction::net_rate(const QXR_Env& env) const {
  return net_rate_from(QXR_ArrheniusReaction::rate_constant(env), env);
}

// ---- fall-off kinds ----------------------------------------------------------------------

bool QXR_LindemannReaction::takes_part(int species) const { return species != collider; }

bool QXR_LindemannReaction::accept_species(int species) {
  if (species == 0) return false;
  if (QXS_is_third_body(species)) {
    collider = species;
    return false;
  }
  return true;
}

double QXR_LindemannReaction::rate_constant(const QXR_Env& env) const {
  if (collider < 1) return 0.0;
  const double M = env.c[collider - 1];
  if (M <= 0.0) return 0.0;
  const double k0 = arrhenius(low, env);
  const double kinf = arrhenius(high, env);
  if (k0 < kNegligible) return kinf >= kNegligible ? kinf : 0.0;
  const double P = k0 * M;
  if (kinf < kNegligible) return P;
  const double Pr = P / kinf;
  return broadening(env.T, Pr) * kinf * Pr / (1.0 + Pr);
}

double QXR_LindemannReaction::net_rate(const QXR_Env& env) const {
  return net_rate_from(QXR_LindemannReaction::rate_constant(env), env);
}

double QXR_LindemannReaction::broadening(double, double) const { return 1.0; }

double QXR_TroeReaction::broadening(double T, double Pr) const {
  double Fcent = 1e-300 + std::exp(-T2 / T);
  if (std::fabs(T3) > 1e-15) Fcent += (1.0 - alpha) * std::exp(-T / T3);
  if (std::fabs(T1) > 1e-15) Fcent += alpha * std::exp(-T / T1);
  const double f = std::log10(Fcent);
  // The constants are the single-precision values of 0.4, 0.67, 1.27, 0.14.
  double u = std::log10(Pr) + (-0.40000000596046448 - 0.67000001668930054 * f);
  u = u / (0.75 - 1.2699999809265137 * f - 0.14000000059604645 * u);
  return std::pow(10.0, f / (1.0 + u * u));
}

double QXR_SriReaction::broadening(double T, double Pr) const {
  const double lp = std::log10(Pr);
  const double X = 1.0 / (1.0 + lp * lp);
  return d * std::pow(a * std::exp(-b / T) + std::exp(-T / c), X) * std::pow(T, e);
}

// ---- pressure tables ---------------------------------------------------------------------

double QXR_PlogReaction::term_rate(int i, const QXR_Env& env) const {
  const Term& t = terms[static_cast<size_t>(i - 1)];
  double k = QXR_Arrhenius(t.A1, t.beta1, t.Ea1, env);
  if (t.second) k += QXR_Arrhenius(t.A2, t.beta2, t.Ea2, env);
  return k;
}

double QXR_PlogReaction::rate_constant(const QXR_Env& env) const {
  if (n_terms < 1) return 0.0;
  const double p = env.p;
  if (p <= pressures[0]) return term_rate(1, env);
  if (p >= pressures[static_cast<size_t>(n_terms - 1)]) return term_rate(n_terms, env);
  int lo = 1, hi = n_terms;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (p < pressures[static_cast<size_t>(mid - 1)]) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  const double plo = pressures[static_cast<size_t>(lo - 1)], phi = pressures[static_cast<size_t>(hi - 1)];
  const double lnklo = std::log(term_rate(lo, env));
  const double lnkhi = std::log(term_rate(hi, env));
  return std::exp(lnklo + (lnkhi - lnklo) * (std::log(p) - std::log(plo)) / (std::log(phi) - std::log(plo)));
}

double QXR_PlogReaction::net_rate(const QXR_Env& env) const {
  return net_rate_from(QXR_PlogReaction::rate_constant(env), env);
}

void QXR_PlogReaction::add_term(double p, double A, double beta, double Ea) {
  const auto put = [&](size_t i) {
    pressures[i] = p;
    terms[i] = Term{A, beta, Ea, 0.0, 0.0, 0.0, 0};
  };
  if (n_terms == 0) {
    put(0);
    n_terms = 1;
    return;
  }
  const size_t last = static_cast<size_t>(n_terms - 1);
  if (p > pressures[last]) {
    if (n_terms == QXR_MAX_PLOG) {
      qxr::report_input("More than MAX_PLOG terms defined");
      return;
    }
    put(last + 1);
    ++n_terms;
  } else if (p == pressures[last]) {
    Term& t = terms[last];
    if (t.second) {
      qxr::report_input("More than two definitions for this pressure. Reaction has already been marked as duplicate.");
      return;
    }
    t.A2 = A;
    t.beta2 = beta;
    t.Ea2 = Ea;
    t.second = 1;
  } else {
    qxr::report_input("Pressures must be in ascending order");
  }
}

// ---- user rates and UDF variables --------------------------------------------------------

double QXR_UdfReaction::net_rate(const QXR_Env&) const {
  if (!mechanism || variable < 1 || variable > static_cast<int>(mechanism->udf_values.size())) return 0.0;
  return mechanism->udf_values[static_cast<size_t>(variable - 1)];
}

double QXR_UserRateReaction::net_rate(const QXR_Env&) const {
  const auto rf = QXR_UserRates();
  if (user_rate < 1 || user_rate > static_cast<int>(rf.size())) return 0.0;
  return rf[static_cast<size_t>(user_rate - 1)];
}

// ---- production rates ----------------------------------------------------------------------

void QXRG_ProductionRates(std::span<const double> c, double T, std::span<double> w) {
  std::fill(w.begin(), w.end(), 0.0);
  const QXR_Env env = QXR_MakeEnv(c, T);
  QXR_GasMechanism().production_rates(env, w);
}
