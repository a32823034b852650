// Reaction records: the terms of an equation, the six species slots of the
// fixed-column formats, and the reaction kinds (classes QXR_...Reaction),
// each with its rate constant, net rate and production. Species are
// addressed by their 1-based registry index (0 = empty slot).
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quillax/QXR_env.h"

struct QXR_Term {
  int species = 0;
  double coefficient = 1.0;  // positive on both sides
  double order = 1.0;        // exponent in the rate law
};
using QXR_rclist = std::vector<QXR_Term>;

// Six species slots of the fixed-column formats: 1-3 reactants, 4-6 products.
using QXR_Slots = std::array<int, 6>;
// Sorts the reactant slots and the product slots each in descending order
// (empty slots last).
void QXR_SortSlots(QXR_Slots& slots);

class QXR_Mechanism;
struct QXR_Udf;

// Base record of every object reaction. The virtual operations are listed
// in the order of the kinds' operation tables.
class QXR_Reaction {
 public:
  virtual ~QXR_Reaction() = default;

  QXR_rclist reactants;
  QXR_rclist products;
  int n_reactants = 0;
  int n_products = 0;
  int reversible = 0;
  char cflag = ' ';

  virtual void add_production(const QXR_Env& env, std::span<double> w) const;
  virtual double delta_g(const QXR_Env& env) const;
  virtual double forward_product(const double* c) const;
  virtual void set_species(const QXR_Slots& slots);
  virtual int conc_exponent() const;
  virtual int rate_dimension() const;
  virtual double reverse_product(const double* c) const;
  virtual void unmark_species(std::span<int> marks) const;
  virtual int reactant_dimension() const;
  virtual int surface_type() const;
  virtual int third_body() const;
  virtual bool takes_part(int species) const;
  virtual bool accept_species(int species);
  virtual double kp(const QXR_Env& env) const;
  virtual double rate_constant(const QXR_Env& env) const;
  virtual double kc(const QXR_Env& env) const;
  virtual double net_rate(const QXR_Env& env) const;
  // k_f / kc; k_f is taken from `kf` when given, else from rate_constant.
  virtual double reverse_rate_constant(const QXR_Env& env, const double* kf = nullptr) const;
  virtual void check_balance() const;

  // Builds the compact evaluation arrays (terms that take part, the signed
  // terms of the equilibrium constant). Called when the reaction is added
  // to a mechanism; must be called again after the lists change.
  void prepare();
  // The sum of nu ln c0 over the products minus the reactants.
  double ln_c0_sum(const QXR_Env& env) const;

 public:
  struct Factor {
    int index;     // species - 1
    int kind;      // 1, 2: integer order; 0: general order
    double order;
    double nu;     // coefficient
  };

 protected:
  // k_f * forward - k_f / kc * reverse, with k_f given.
  double net_rate_from(double kf, const QXR_Env& env) const;

  struct Signed {
    int index;
    double nu;     // negative for reactants
  };
  friend class QXR_Mechanism;
  std::vector<Factor> fwd_;   // reactant terms that take part
  std::vector<Factor> rev_;   // product terms that take part
  std::vector<Signed> gibbs_; // terms of delta_g (collision partners left out)
  std::vector<Signed> conc_;  // terms of the c0 product (all terms)
  bool prepared_ = false;
};

class QXR_ArrheniusReaction : public QXR_Reaction {
 public:
  double A = 0.0, beta = 0.0, Ea = 0.0;
  double rate_constant(const QXR_Env& env) const override;
  double net_rate(const QXR_Env& env) const override;
};

struct QXR_ArrheniusParams {
  double A = 0.0, beta = 0.0, Ea = 0.0;
};

// Fall-off reaction with a Lindemann broadening factor of 1. The collision
// partner takes no part in the concentration products or the production.
class QXR_LindemannReaction : public QXR_Reaction {
 public:
  // Limits below this are negligible: the rate constant is then the other
  // limit alone.
  static constexpr double negligible = 1e-40;
  int collider = 0;
  QXR_ArrheniusParams low;   // k_0
  QXR_ArrheniusParams high;  // k_inf

  // The parts of the rate constant that depend on T only: both limits and
  // the temperature factors of the broadening function.
  struct AtT {
    double k0 = 0.0, kinf = 0.0;
    double f1 = 0.0, f2 = 0.0;
  };

  bool takes_part(int species) const override;
  bool accept_species(int species) override;
  double rate_constant(const QXR_Env& env) const override;
  double net_rate(const QXR_Env& env) const override;
  double broadening(double T, double Pr) const;
  AtT at_temperature(const QXR_Env& env) const;
  // The rate constant from the temperature parts and the collision partner's
  // concentration M.
  double rate_constant_at(const AtT& at, double M) const;
  // Temperature factors of the broadening function (Troe: log10 F_cent;
  // SRI: a exp(-b/T) + exp(-T/c) and T^e), and the function itself.
  virtual void broadening_factors(double T, double& f1, double& f2) const;
  virtual double broadening_from(double f1, double f2, double Pr) const;
  // dF/dPr of the broadening function, and dk/dM of rate_constant_at.
  virtual double broadening_derivative(double f1, double f2, double Pr) const;
  double rate_constant_derivative(const AtT& at, double M) const;
  // d ln F/dT of the broadening function at a fixed Pr.
  virtual double broadening_temperature_slope(double T, double f1, double f2, double Pr) const;
  // dk/dT of rate_constant_at, given d ln k0/dT and d ln kinf/dT.
  double rate_constant_temperature_derivative(const AtT& at, double M, double T, double slope0,
                                              double slope_inf) const;
};

class QXR_TroeReaction : public QXR_LindemannReaction {
 public:
  double alpha = 0.0, T3 = 0.0, T1 = 0.0, T2 = 0.0;  // alpha, T***, T*, T**
  void broadening_factors(double T, double& f1, double& f2) const override;
  double broadening_from(double f1, double f2, double Pr) const override;
  double broadening_derivative(double f1, double f2, double Pr) const override;
  double broadening_temperature_slope(double T, double f1, double f2, double Pr) const override;
  // Derivatives of k = F kinf Pr/(1 + Pr) above both negligible limits with
  // M > 0, given Pr = k0 M/kinf, lp = log10 Pr, F and k there: dk/dM, and
  // dk/dT from dlgc = d log10 F_cent/dT and d ln k0/dT, d ln kinf/dT.
  static double concentration_slope(const AtT& at, double Pr, double lp, double F);
  static double temperature_slope(double f, double Pr, double lp, double F, double k, double dlgc, double slope0,
                                  double slope_inf);
  // d log10 F_cent/dT at T.
  double centre_slope(double T) const;
  // The exponents -T**/T, -T/T***, -T/T* of F_cent (0 for a term left out),
  // and log10 F_cent from their exponentials.
  void centre_exponents(double T, double x[3]) const;
  double log_centre(const double e[3]) const;
  // ln F at f = log10 F_cent and Pr. The constants are the single-precision
  // values of 0.4, 0.67, 1.27, 0.14.
  static double log_broadening(double f, double Pr) { return log_broadening_at(f, std::log10(Pr)); }
  // The same from log10 Pr.
  static double log_broadening_at(double f, double log10_Pr) {
    double u = log10_Pr + (-0.40000000596046448 - 0.67000001668930054 * f);
    u = u / (0.75 - 1.2699999809265137 * f - 0.14000000059604645 * u);
    return 2.302585092994045684 * f / (1.0 + u * u);
  }
};

class QXR_SriReaction : public QXR_LindemannReaction {
 public:
  double a = 0.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0;
  void broadening_factors(double T, double& f1, double& f2) const override;
  double broadening_from(double f1, double f2, double Pr) const override;
  double broadening_derivative(double f1, double f2, double Pr) const override;
  double broadening_temperature_slope(double T, double f1, double f2, double Pr) const override;
};

inline constexpr int QXR_MAX_PLOG = 20;

class QXR_PlogReaction : public QXR_Reaction {
 public:
  struct Term {
    double A1 = 0.0, beta1 = 0.0, Ea1 = 0.0;
    double A2 = 0.0, beta2 = 0.0, Ea2 = 0.0;
    int second = 0;
  };
  int n_terms = 0;
  std::array<Term, QXR_MAX_PLOG> terms{};
  std::array<double, QXR_MAX_PLOG> pressures{};

  double rate_constant(const QXR_Env& env) const override;
  double net_rate(const QXR_Env& env) const override;
  // Adds a pressure term (p in Pa); reports and records misuse.
  void add_term(double p, double A, double beta, double Ea);
  // k of term i (1-based) at the environment's temperature.
  double term_rate(int i, const QXR_Env& env) const;
};

// Reaction whose net rate is a variable of its mechanism's user-defined
// function block. The block's evaluation is supplied by the mechanism.
class QXR_UdfReaction : public QXR_Reaction {
 public:
  int variable = 0;                     // 1-based index in the block's values
  const QXR_Mechanism* mechanism = nullptr;
  double net_rate(const QXR_Env& env) const override;
};

// Reaction whose net rate is a user rate value (gas-phase table rf).
class QXR_UserRateReaction : public QXR_Reaction {
 public:
  int user_rate = 0;
  double net_rate(const QXR_Env& env) const override;
};
