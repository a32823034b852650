/*
 * Evaluates the rate constants and derivatives of the gas-phase reaction kinds (Arrhenius,
 * Lindemann fall-off with Troe or SRI broadening, pressure tables, UDF values and user rates),
 * builds global reactions, and provides the gas-phase entry points for production rates and
 * Jacobians. The fall-off kinds split their work: at_temperature forms k0, kinf and the broadening
 * factors once per temperature, and rate_constant_at and the derivative methods reuse them at a
 * given third-body concentration M. Each entry point first fills the user rates if any user-rate
 * reaction was added, forms one QXR_Env with QXR_MakeEnv, and then hands off to the gas mechanism.
 * The Jacobian entry points share one static work buffer.
 */
#include "quillax/QXRGT.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "input/INP_basics.h"
#include "quillax/QXS.h"
#include "quillax/modQXR.h"
#include "qxr_state.h"
#include "utils90/listout.h"

namespace {

// Rate constants below this threshold count as zero in the fall-off branches.
constexpr double kNegligible = QXR_LindemannReaction::negligible;
constexpr double kLn10 = 2.302585092994045684;

inline double arrhenius(const QXR_ArrheniusParams& p, const QXR_Env& env) {
  return QXR_Arrhenius(p.A, p.beta, p.Ea, env);
}

}  // namespace

// ---- Arrhenius ------------------------------------------------------------------------

double QXR_ArrheniusReaction::rate_constant(const QXR_Env& env) const { return QXR_Arrhenius(A, beta, Ea, env); }

// The qualified call binds to this class's own rate_constant without virtual dispatch.
double QXR_ArrheniusReaction::net_rate(const QXR_Env& env) const {
  return net_rate_from(QXR_ArrheniusReaction::rate_constant(env), env);
}

// ---- fall-off kinds ----------------------------------------------------------------------

bool QXR_LindemannReaction::takes_part(int species) const { return species != collider; }

// A third-body species becomes the collider and is kept out of the reactant and product lists. An
// empty slot (0) is rejected too. If several third bodies are given, the last one stays.
bool QXR_LindemannReaction::accept_species(int species) {
  if (species == 0) return false;
  if (QXS_is_third_body(species)) {
    collider = species;
    return false;
  }
  return true;
}

// Gathers everything that depends only on T, so that evaluations at several values of M share one
// computation.
QXR_LindemannReaction::AtT QXR_LindemannReaction::at_temperature(const QXR_Env& env) const {
  AtT at;
  at.k0 = arrhenius(low, env);
  at.kinf = arrhenius(high, env);
  broadening_factors(env.T, at.f1, at.f2);
  return at;
}

// Branches: with no collider or M <= 0 the result is 0. A negligible k0 gives kinf, or 0 if kinf
// is negligible too. A negligible kinf gives k0*M. Otherwise Pr = k0 M / kinf and k = F kinf
// Pr/(1+Pr). Example: k0=1, M=2, kinf=4 gives Pr=0.5 and k = F*4*0.5/1.5 = 4F/3.
double QXR_LindemannReaction::rate_constant_at(const AtT& at, double M) const {
  if (collider < 1) return 0.0;
  if (M <= 0.0) return 0.0;
  if (at.k0 < kNegligible) return at.kinf >= kNegligible ? at.kinf : 0.0;
  const double P = at.k0 * M;
  if (at.kinf < kNegligible) return P;
  const double Pr = P / at.kinf;
  return broadening_from(at.f1, at.f2, Pr) * at.kinf * Pr / (1.0 + Pr);
}

double QXR_LindemannReaction::rate_constant(const QXR_Env& env) const {
  if (collider < 1) return 0.0;
  // env.c is a registry vector, so the collider with index k sits at element k-1.
  const double M = env.c[collider - 1];
  if (M <= 0.0) return 0.0;
  return rate_constant_at(at_temperature(env), M);
}

double QXR_LindemannReaction::net_rate(const QXR_Env& env) const {
  return net_rate_from(QXR_LindemannReaction::rate_constant(env), env);
}

double QXR_LindemannReaction::broadening(double T, double Pr) const {
  double f1 = 0.0, f2 = 0.0;
  broadening_factors(T, f1, f2);
  return broadening_from(f1, f2, Pr);
}

// Plain Lindemann has no broadening: both factors are 0 and broadening_from returns F = 1.
void QXR_LindemannReaction::broadening_factors(double, double& f1, double& f2) const { f1 = f2 = 0.0; }

double QXR_LindemannReaction::broadening_from(double, double, double) const { return 1.0; }

// An exponent is set to 0 when T3 or T1 is within 1e-15 of zero; log_centre then leaves that term
// out, so the exp(0) = 1 it yields never enters Fcent.
void QXR_TroeReaction::centre_exponents(double T, double x[3]) const {
  x[0] = -T2 / T;
  x[1] = std::fabs(T3) > 1e-15 ? -T / T3 : 0.0;
  x[2] = std::fabs(T1) > 1e-15 ? -T / T1 : 0.0;
}

double QXR_TroeReaction::log_centre(const double e[3]) const {
  // The 1e-300 keeps log10 finite when every term underflows to zero.
  double Fcent = 1e-300 + e[0];
  if (std::fabs(T3) > 1e-15) Fcent += (1.0 - alpha) * e[1];
  if (std::fabs(T1) > 1e-15) Fcent += alpha * e[2];
  return std::log10(Fcent);
}

void QXR_TroeReaction::broadening_factors(double T, double& f1, double& f2) const {
  double x[3], e[3];
  centre_exponents(T, x);
  for (int i = 0; i < 3; ++i) e[i] = std::exp(x[i]);
  // f1 carries log10 Fcent; Troe does not use f2.
  f1 = log_centre(e);
  f2 = 0.0;
}

double QXR_TroeReaction::broadening_from(double f, double, double Pr) const { return std::exp(log_broadening(f, Pr)); }

// For SRI, f1 = a exp(-b/T) + exp(-T/c) and f2 = T^e. broadening_from then forms F = d f1^X f2
// with X = 1/(1+log10(Pr)^2), so Pr = 10 gives X = 0.5.
void QXR_SriReaction::broadening_factors(double T, double& f1, double& f2) const {
  f1 = a * std::exp(-b / T) + std::exp(-T / c);
  f2 = std::pow(T, e);
}

double QXR_SriReaction::broadening_from(double f1, double f2, double Pr) const {
  const double lp = std::log10(Pr);
  const double X = 1.0 / (1.0 + lp * lp);
  return d * std::pow(f1, X) * f2;
}

// dk/dM at fixed T. A negligible k0 leaves k independent of M, which gives 0. A negligible kinf
// leaves k = k0 M, which gives k0.
double QXR_LindemannReaction::rate_constant_derivative(const AtT& at, double M) const {
  if (collider < 1 || M <= 0.0) return 0.0;
  if (at.k0 < kNegligible) return 0.0;
  if (at.kinf < kNegligible) return at.k0;
  const double Pr = at.k0 * M / at.kinf;
  const double F = broadening_from(at.f1, at.f2, Pr);
  const double dF = broadening_derivative(at.f1, at.f2, Pr);
  // k = F kinf Pr / (1 + Pr), dPr/dM = k0 / kinf.
  return (dF * Pr / (1.0 + Pr) + F / ((1.0 + Pr) * (1.0 + Pr))) * at.k0;
}

double QXR_LindemannReaction::broadening_derivative(double, double, double) const { return 0.0; }

// Chain rule through u = a/den, where a carries log10 Pr. Differentiating F = 10^(f/(1+u^2)) with
// respect to Pr gives the ln10 factor, which cancels against d log10 Pr/dPr = 1/(Pr ln10).
double QXR_TroeReaction::broadening_derivative(double f, double f2, double Pr) const {
  const double a = std::log10(Pr) + (-0.40000000596046448 - 0.67000001668930054 * f);
  const double nn = 0.75 - 1.2699999809265137 * f;
  const double den = nn - 0.14000000059604645 * a;
  const double u = a / den;
  const double F = broadening_from(f, f2, Pr);
  const double q = 1.0 + u * u;
  return F * f * (-2.0 * u / (q * q)) * (nn / (den * den)) / Pr;
}

// dF/dPr = F ln f1 dX/dPr, where dX/dlog10 Pr = -2L/q^2 and dlog10 Pr/dPr = 1/(Pr ln10).
double QXR_SriReaction::broadening_derivative(double f1, double f2, double Pr) const {
  const double L = std::log10(Pr);
  const double q = 1.0 + L * L;
  return broadening_from(f1, f2, Pr) * std::log(f1) * (-2.0 * L / (q * q)) / (Pr * kLn10);
}

double QXR_LindemannReaction::broadening_temperature_slope(double, double, double, double) const { return 0.0; }

// slope0 and slope_inf act as d ln k0/dT and d ln kinf/dT, as the returns k0*M*slope0 and
// kinf*slope_inf show.
double QXR_LindemannReaction::rate_constant_temperature_derivative(const AtT& at, double M, double T,
                                                                   double slope0, double slope_inf) const {
  // The branches of rate_constant_at.
  if (collider < 1 || M <= 0.0) return 0.0;
  if (at.k0 < kNegligible) return at.kinf >= kNegligible ? at.kinf * slope_inf : 0.0;
  if (at.kinf < kNegligible) return at.k0 * M * slope0;
  const double Pr = at.k0 * M / at.kinf;
  const double F = broadening_from(at.f1, at.f2, Pr);
  const double k = F * at.kinf * Pr / (1.0 + Pr);
  // ln k = ln F(Pr, T) + ln kinf + ln Pr - ln(1 + Pr), d ln Pr/dT = slope0 - slope_inf.
  const double slope_Pr = slope0 - slope_inf;
  const double dlnF = broadening_derivative(at.f1, at.f2, Pr) * Pr / F * slope_Pr +
                      broadening_temperature_slope(T, at.f1, at.f2, Pr);
  return k * (dlnF + slope_inf + slope_Pr / (1.0 + Pr));
}

// F depends on T only through f. Both a and den are linear in f, which gives du/df. The result is
// d ln F/dT = ln10 * d(f/q)/df * df/dT, with df/dT from centre_slope.
double QXR_TroeReaction::broadening_temperature_slope(double T, double f, double, double Pr) const {
  // F = 10^(f / (1 + u^2)), f = log10 F_cent(T), u(f) at a fixed Pr.
  const double df = centre_slope(T);
  const double a = std::log10(Pr) + (-0.40000000596046448 - 0.67000001668930054 * f);
  const double den = 0.75 - 1.2699999809265137 * f - 0.14000000059604645 * a;
  const double u = a / den;
  const double da = -0.67000001668930054;
  const double dden = -1.2699999809265137 - 0.14000000059604645 * da;
  const double du = (da * den - a * dden) / (den * den);
  const double q = 1.0 + u * u;
  return kLn10 * (1.0 / q - f * 2.0 * u * du / (q * q)) * df;
}

namespace {

// The terms of the Troe broadening F = 10^(f / (1 + u^2)) at log10 Pr = lp
// and f = log10 F_cent.
struct TroeTerms {
  double a, nn, den, u, q;
};

// Shared by concentration_slope and temperature_slope, so both start from a log10 Pr they already
// hold and do not repeat the logarithm.
TroeTerms troe_terms(double f, double lp) {
  TroeTerms t;
  t.a = lp + (-0.40000000596046448 - 0.67000001668930054 * f);
  t.nn = 0.75 - 1.2699999809265137 * f;
  t.den = t.nn - 0.14000000059604645 * t.a;
  t.u = t.a / t.den;
  t.q = 1.0 + t.u * t.u;
  return t;
}

// dF/dPr at fixed T, as broadening_derivative.
double troe_pr_slope(const TroeTerms& t, double f, double F, double Pr) {
  return F * f * (-2.0 * t.u / (t.q * t.q)) * (t.nn / (t.den * t.den)) / Pr;
}

}  // namespace

// Gives the same dk/dM as rate_constant_derivative for Troe, but takes Pr, its log10 and F as
// already computed.
double QXR_TroeReaction::concentration_slope(const AtT& at, double Pr, double lp, double F) {
  const double dF = troe_pr_slope(troe_terms(at.f1, lp), at.f1, F, Pr);
  // dPr/dM = k0 / kinf.
  return (dF * Pr / (1.0 + Pr) + F / ((1.0 + Pr) * (1.0 + Pr))) * at.k0;
}

// d log10 Fcent/dT = (dFcent/dT)/(Fcent ln10). Terms whose T3 or T1 is near zero are skipped,
// exactly as in log_centre, so the slope matches the value.
double QXR_TroeReaction::centre_slope(double T) const {
  const double e2 = std::exp(-T2 / T);
  double Fcent = 1e-300 + e2, dFcent = T2 / (T * T) * e2;
  if (std::fabs(T3) > 1e-15) {
    const double e3 = (1.0 - alpha) * std::exp(-T / T3);
    Fcent += e3;
    dFcent -= e3 / T3;
  }
  if (std::fabs(T1) > 1e-15) {
    const double e1 = alpha * std::exp(-T / T1);
    Fcent += e1;
    dFcent -= e1 / T1;
  }
  return dFcent / (Fcent * kLn10);
}

// Gives the same d k/dT as rate_constant_temperature_derivative for Troe, built from the
// precomputed f, log10 Pr, F, k and centre slope dlgc.
double QXR_TroeReaction::temperature_slope(double f, double Pr, double lp, double F, double k, double dlgc,
                                           double slope0, double slope_inf) {
  const TroeTerms t = troe_terms(f, lp);
  const double a = t.a, den = t.den, u = t.u, q = t.q;
  // dF/dPr (at fixed T) and d ln F/dT (at fixed Pr), as broadening_derivative
  // and broadening_temperature_slope.
  const double dF = troe_pr_slope(t, f, F, Pr);
  const double da = -0.67000001668930054;
  const double dden = -1.2699999809265137 - 0.14000000059604645 * da;
  const double du = (da * den - a * dden) / (den * den);
  const double dlnF_T = kLn10 * (1.0 / q - f * 2.0 * u * du / (q * q)) * dlgc;
  // ln k = ln F + ln kinf + ln Pr - ln(1 + Pr), d ln Pr/dT = slope0 - slope_inf.
  const double slope_Pr = slope0 - slope_inf;
  const double dlnF = dF * Pr / F * slope_Pr + dlnF_T;
  return k * (dlnF + slope_inf + slope_Pr / (1.0 + Pr));
}

// d ln F/dT = X d ln f1/dT + d ln f2/dT, and d ln(T^e)/dT = e/T.
double QXR_SriReaction::broadening_temperature_slope(double T, double f1, double, double Pr) const {
  // F = d f1(T)^X f2(T), X = 1 / (1 + log10(Pr)^2), f2 = T^e.
  const double lp = std::log10(Pr);
  const double X = 1.0 / (1.0 + lp * lp);
  const double df1 = a * b / (T * T) * std::exp(-b / T) - std::exp(-T / c) / c;
  return X * df1 / f1 + e / T;
}

// ---- pressure tables ---------------------------------------------------------------------

double QXR_PlogReaction::term_rate(int i, const QXR_Env& env) const {
  // Term indices are 1-based. A term whose pressure was given twice adds its second Arrhenius set
  // to the first.
  const Term& t = terms[static_cast<size_t>(i - 1)];
  double k = QXR_Arrhenius(t.A1, t.beta1, t.Ea1, env);
  if (t.second) k += QXR_Arrhenius(t.A2, t.beta2, t.Ea2, env);
  return k;
}

// Outside the table the end terms are used unchanged. Inside it, a bisection keeps pressures[lo-1]
// <= p < pressures[hi-1], and ln k is interpolated linearly in ln p. Example: table pressures 1e4
// and 1e6 with p = 1e5 sit halfway in ln p, so k = sqrt(klo*khi).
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
  // The logarithms need positive term rates at both neighbouring pressures.
  const double lnklo = std::log(term_rate(lo, env));
  const double lnkhi = std::log(term_rate(hi, env));
  return std::exp(lnklo + (lnkhi - lnklo) * (std::log(p) - std::log(plo)) / (std::log(phi) - std::log(plo)));
}

double QXR_PlogReaction::net_rate(const QXR_Env& env) const {
  return net_rate_from(QXR_PlogReaction::rate_constant(env), env);
}

// Pressures must arrive in ascending order. Repeating the last pressure fills that term's second
// set. A third definition at one pressure, a lower pressure, or a term beyond QXR_MAX_PLOG is
// reported and dropped.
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
  // The rate is the mechanism's UDF value at the 1-based index `variable` and does not depend on
  // the state. Without a mechanism, or with an index out of range, it is 0.
  if (!mechanism || variable < 1 || variable > static_cast<int>(mechanism->udf_values.size())) return 0.0;
  return mechanism->udf_values[static_cast<size_t>(variable - 1)];
}

// Reads entry user_rate (1-based) of the table that the entry points fill before evaluating. An
// index out of range gives 0.
double QXR_UserRateReaction::net_rate(const QXR_Env&) const {
  const auto rf = QXR_UserRates();
  if (user_rate < 1 || user_rate > static_cast<int>(rf.size())) return 0.0;
  return rf[static_cast<size_t>(user_rate - 1)];
}

// ---- global reactions ---------------------------------------------------------------------

void QXRG_AddGlobal(int n, std::span<const int> species, std::span<const int> stoic, std::span<const double> order,
                    double A, double beta, double Ea, int reversible, int userid, int inhibitionid) {
  auto& s = qxr::state();
  if (inhibitionid > 0) INP_error("Inhibition factors in gas-phase reactions not supported by this version");
  // A negative n counts as 0. The spans are cut to n entries, so each of them must hold at least
  // n.
  const size_t count = static_cast<size_t>(std::max(n, 0));
  species = species.first(count);
  stoic = stoic.first(count);
  order = order.first(count);
  if (s.monitor > 0) qxr::list_global(species, stoic, order, A, beta, Ea, userid, 0);
  // The element balance is checked before the reaction is built; per its header, check reports
  // every imbalance and raises QXS_ERR_MECHANISM.
  QXS_balance tally;
  tally.reset();
  for (size_t i = 0; i < count; ++i) tally.add_int(species[i], stoic[i]);
  tally.check();

  std::unique_ptr<QXR_Reaction> reaction;
  // A user rate number above QXRGUMAX is recorded as an error, but the reaction is still built
  // with that number.
  if (userid > 0) {
    if (userid > s.caps.qxrgumax) {
      LIST_write("ERROR: user rate number ", userid, " exceeds QXRGUMAX");
      LIST_write("increase QXRGUMAX in <PARAMETERS>");
      QXR_RecordError("user rate number exceeds QXRGUMAX");
    }
    auto user = std::make_unique<QXR_UserRateReaction>();
    user->user_rate = userid;
    reaction = std::move(user);
    // This flag makes the production-rate and Jacobian entry points fill the user rates first.
    s.user_rates = true;
  } else {
    auto arrhenius = std::make_unique<QXR_ArrheniusReaction>();
    arrhenius->A = A;
    arrhenius->beta = beta;
    arrhenius->Ea = Ea;
    reaction = std::move(arrhenius);
  }
  reaction->reversible = reversible ? 1 : 0;

  // A reaction counts as elementary when every order equals the magnitude of its coefficient.
  bool elementary = true;
  for (size_t i = 0; i < count; ++i) {
    if (order[i] != std::fabs(static_cast<double>(stoic[i]))) elementary = false;
  }
  if (reversible && !elementary) {
    LIST_write("ERROR: non-elementary global reactions cannot be reversible");
    QXR_RecordError("non-elementary global reactions cannot be reversible");
  }
  // Non-reversible example: stoic 0 with order 1 becomes a reactant with coefficient 0, so it
  // enters the rate without being consumed. Stoic 1 with order 0 becomes a product.
  for (size_t i = 0; i < count; ++i) {
    const double nu = stoic[i];
    if (reversible && elementary) {
      // Forward and reverse concentration products as for an elementary
      // reaction; terms with neither coefficient nor order take no part.
      if (stoic[i] < 0) reaction->reactants.push_back({species[i], -nu, order[i]});
      if (stoic[i] > 0) reaction->products.push_back({species[i], nu, order[i]});
    } else if (stoic[i] >= 0 && order[i] == 0.0) {
      reaction->products.push_back({species[i], nu, 0.0});
    } else {
      reaction->reactants.push_back({species[i], -nu, order[i]});
    }
  }
  s.gas.add(std::move(reaction));
}

// ---- production rates ----------------------------------------------------------------------

void QXRG_UserRates(std::span<const double>, double, std::span<double> rf) { std::fill(rf.begin(), rf.end(), 0.0); }

void QXRG_ProductionRates(std::span<const double> c, double T, std::span<double> w) {
  std::fill(w.begin(), w.end(), 0.0);
  // The user rates must be in place before QXR_MakeEnv and the mechanism evaluate user-rate
  // reactions.
  if (qxr::state().user_rates) QXRG_UserRates(c, T, QXR_UserRates());
  const QXR_Env env = QXR_MakeEnv(c, T);
  QXR_GasMechanism().production_rates(env, w);
}

namespace {

// Work storage of the Jacobians kept between calls: no allocation once sized.
std::span<double> jacobian_work(size_t n) {
  // The buffer only grows and persists across calls. It holds 2n entries for n species.
  static std::vector<double> work;
  if (work.size() < 2 * n) work.assign(2 * n, 0.0);
  return std::span<double>(work).first(2 * n);
}

// dw/dT at fixed concentrations at the state of `env`.
void temperature_derivative(const QXR_Env& env, std::span<const double> c, std::span<double> dwdT) {
  std::fill(dwdT.begin(), dwdT.end(), 0.0);
  QXR_GasMechanism().temperature_derivative(env, c, dwdT, jacobian_work(c.size()));
}

}  // namespace

void QXRG_Jacobian(std::span<const double> c, double T, std::span<double> J, std::span<double> dwdT) {
  // J is cleared here; dwdT is cleared inside temperature_derivative.
  std::fill(J.begin(), J.end(), 0.0);
  if (qxr::state().user_rates) QXRG_UserRates(c, T, QXR_UserRates());
  const QXR_Env env = QXR_MakeEnv(c, T);
  QXR_GasMechanism().concentration_jacobian(env, c, J, jacobian_work(c.size()));
  temperature_derivative(env, c, dwdT);
}

// Forms the sparse layout that QXRG_SparseJacobian fills with values.
void QXRG_JacobianPattern(int n, QXR_JacobianLayout& layout) { QXR_GasMechanism().concentration_layout(n, layout); }

// One call fills the sparse Jacobian values, dwdT and the production rates w. dwdT and w are
// cleared first.
void QXRG_SparseJacobian(std::span<const double> c, double T, const QXR_JacobianLayout& layout,
                         std::span<double> values, std::span<double> dwdT, std::span<double> w) {
  if (qxr::state().user_rates) QXRG_UserRates(c, T, QXR_UserRates());
  const QXR_Env env = QXR_MakeEnv(c, T);
  std::fill(dwdT.begin(), dwdT.end(), 0.0);
  std::fill(w.begin(), w.end(), 0.0);
  QXR_GasMechanism().jacobian(env, c, layout, values, dwdT, jacobian_work(c.size()), w);
}
