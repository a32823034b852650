// The evaluation environment of the reaction library: the quantities of
// one state (c, T) that all reactions share (ln T, 1/(R T), the Gibbs
// energy and ln c0 of every species, the gas pressure), formed once per
// call by QXR_MakeEnv; the modified Arrhenius expression and a vectorised
// exponential. Units are SI (mol, m, s, K, J).
#pragma once

#include <cmath>
#include <span>

// Gas constant of the library (N_A k), J/(mol K).
inline constexpr double QXR_R = 8.314459861448581;
// Exponent clamp of the modified Arrhenius expression and its values.
inline constexpr double QXR_EXP_MAX = 170.0;
inline constexpr double QXR_EXP_PLUS170 = 6.761793810485009e73;    // exp(170)
inline constexpr double QXR_EXP_MINUS170 = 1.4788975056432133e-74;  // exp(-170)
// Bound of ln k for exponents beyond the clamp: k stays within
// exp(-690) .. exp(690), never 0 and never infinite.
inline constexpr double QXR_LN_RATE_MAX = 690.0;

// ---- state of one evaluation ---------------------------------------------------

struct QXR_Env {
  const double* c = nullptr;      // registry concentrations
  double T = 0.0;
  double lnT = 0.0;
  double inv_RT = 0.0;            // 1/(R T)
  const double* g = nullptr;      // h - T s per species (J/mol); 0 without data
  const double* ln_c0 = nullptr;  // ln of the standard concentration per species
  const double* gc = nullptr;     // g/(R T) - ln c0 per species: ln(k_r/k_f) = sum nu gc
  double p = 0.0;                 // R T times the sum of the first n_gas entries of c
  unsigned generation = 0;        // species tables the values were formed with
};

// Forms the environment of (c, T) in the library's work storage (allocated
// on the first call after the species or mechanisms changed, not per call).
// The species values depend on T only and are kept while T is unchanged
// (bitwise). The environment stays valid until the next call.
QXR_Env QXR_MakeEnv(std::span<const double> c, double T);

// The molar enthalpy of every registry species at T (QXS_h's values). At
// the temperature of the last environment they come from its species values
// (the energy balance and the rates at one temperature share one pass over
// the thermodynamic data); at another they are formed apart, leaving that
// environment as it is. Valid until the next call.
std::span<const double> QXR_SpeciesEnthalpies(double T);

// A exp(-x) for an exponent x beyond +-170 (not a NaN): computed as
// exp(ln|A| - x) with the sign of A, ln|A| - x held within +-QXR_LN_RATE_MAX,
// so that a large A with a large x keeps its true product.
double QXR_ExpBeyondClamp(double A, double x);

// Modified Arrhenius expression A exp(-x), x = Ea/(R T) - beta ln T. Within
// |x| <= 170 it is A exp(-x); beyond, the product exp(ln A - x) held within
// exp(+-690); a NaN gives A exp(-170). ln T is not used when beta is 0.
inline double QXR_Arrhenius(double A, double beta, double Ea, const QXR_Env& env) {
  if (Ea == 0.0 && beta == 0.0) return A;  // exp(-0) = 1 exactly
  double x = Ea * env.inv_RT;
  if (beta != 0.0) x -= beta * env.lnT;
  if (std::fabs(x) <= QXR_EXP_MAX) return A * std::exp(-x);
  if (std::isnan(x)) return A * QXR_EXP_MINUS170;
  return QXR_ExpBeyondClamp(A, x);
}
// exp(x[i]) into e[i] for |x[i]| <= 700 (e.size() >= x.size(), no overlap), within an
// ulp or two of std::exp, in straight-line arithmetic that the compiler
// vectorises: x = n ln 2 + r, exp(r) by its series, 2^n in the exponent.
void QXR_ExpOf(std::span<const double> x, std::span<double> e);

// d ln k/dT of QXR_Arrhenius: (beta + Ea/(R T))/T, 0 where k is a constant
// (beta = Ea = 0, A = 0, a held bound of ln k, a NaN exponent).
inline double QXR_ArrheniusLogSlope(double A, double beta, double Ea, const QXR_Env& env) {
  if (Ea == 0.0 && beta == 0.0) return 0.0;
  const double y = Ea * env.inv_RT;
  double x = y;
  if (beta != 0.0) x -= beta * env.lnT;
  const double slope = (beta + y) / env.T;
  if (std::fabs(x) <= QXR_EXP_MAX) return slope;
  if (std::isnan(x) || A == 0.0 || !std::isfinite(A)) return 0.0;
  return std::fabs(std::log(std::fabs(A)) - x) < QXR_LN_RATE_MAX ? slope : 0.0;
}
// The same for table reactions (surface Arrhenius, sticking, global
// reactions), from T itself.
double QXR_TableArrhenius(double A, double beta, double Ea, double T);
