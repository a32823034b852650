// Reaction library: reaction equations, reaction kinds, mechanisms, the
// capacity parameters and the checks made on every reaction.
//
// Species are addressed by their 1-based registry index (0 = empty slot).
// Concentration and production-rate vectors are registry vectors: entry k is
// element [k - 1]. All values are SI (mol, m, s, K, J).
//
// Object reactions are instances of the kinds below, owned by a mechanism in
// the order read. Their rates are evaluated through an evaluation
// environment (QXR_Env) that holds the quantities of one state (c, T) which
// are shared by all reactions: ln T, 1/(R T), the Gibbs energy h - T s and
// ln c0 of every species, and the gas pressure. QXR_MakeEnv forms it once
// per call, so that no reaction evaluates species thermodynamics itself.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "input/INP_link.h"
#include "utils90/expr.h"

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

// ---- reactions -------------------------------------------------------------------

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

// ---- mechanisms --------------------------------------------------------------------

// User-defined function block: expression statements evaluated with the
// state before each rate evaluation of their mechanism. Predefined names:
// the constant R, the variables T (K) and p (Pa), c_<name> for every
// species, X_<name> and Y_<name> (mole and mass fractions) for every
// gas-phase species and theta_<name> for every surface species, in this
// order; statements may assign new variables.
struct QXR_Udf {
  ExprSet set;
  std::vector<std::string> statements;  // source texts, for warnings
  int n_species = 0;                    // c_ variables: positions 3 .. 2 + n_species
  std::vector<int> gas;                 // registry position of each gas-phase species
  std::vector<double> gas_mass;         // their molar masses
  std::vector<int> surface;             // registry position of each surface species
  int first_x = 0, first_theta = 0;     // 0-based value positions; Y_ follows X_
};

// Sparse layout of a mechanism's concentration Jacobian dw/dc over the
// registry: the structural pattern in compressed columns (0-based, rows
// ascending within a column) and, for every planned reaction, where its
// entries go in that pattern. Built once by
// QXR_Mechanism::concentration_layout for a registry of n species.
struct QXR_JacobianLayout {
  int n = 0;
  std::vector<int> colptr;  // n + 1
  std::vector<int> rowind;  // nnz
  // Per planned reaction r: its distinct columns cols[col0[r] .. col0[r+1])
  // (a pressure table lists the gas columns first), and from
  // slot0[r] on, for each of those columns, the pattern position of each of
  // its production entries.
  std::vector<int> col0, cols, slot0, slots;
  int plan_size = -1;
  bool full = false;  // every entry: reactions of other kinds are differenced
  // Every value summed in a register from the mechanism's signed
  // derivatives, in mechanism order: values are taken four at a time (in
  // order of their entry counts), block b covering the values
  // lane_value[4 b ..] (-1: none) with block_rows[b] .. [b + 1] rows of four
  // derivative positions (two to a word, the first in the low half), short
  // lanes padded with the derivatives' 0 at the end.
  std::vector<int> lane_value, block_rows;
  std::vector<std::uint64_t> lane_words;
  // Where value q of the pattern is stored in the caller's array (empty:
  // at q), see QXR_RedirectLayout.
  std::vector<int> position;
  int nnz() const { return static_cast<int>(rowind.size()); }
};

// Stores the values of `layout` at positions of the caller's choice in the
// calls of QXR_Mechanism::concentration_jacobian with this layout: value q
// (of the pattern colptr/rowind) at to[q] (to.size() = layout.nnz(); several
// values may share a position the caller ignores). The values array then
// covers every position; the others are left as they are.
void QXR_RedirectLayout(QXR_JacobianLayout& layout, std::span<const int> to);

class QXR_Mechanism {
 public:
  // Duplicate check ("WARNING: multiply defined reaction") unless the
  // caller made it already, then appends and owns the reaction.
  QXR_Reaction& add(std::unique_ptr<QXR_Reaction> reaction, bool check_duplicate = true);
  bool has_duplicate(const QXR_Reaction& reaction) const;
  void unmark_species(std::span<int> marks) const;
  // Adds every reaction's production in mechanism order.
  void production_rates(const QXR_Env& env, std::span<double> w) const;
  // Adds the derivatives of the production rates with respect to the
  // registry concentrations at the environment's state: J[k n + i] =
  // dw_i/dc_k with n = c.size() (column-major). Collision partners count as
  // concentrations of their own; the pressure of pressure tables depends on
  // the gas concentrations. Reactions of other kinds (user rates, UDF
  // variables) are differenced, each over every column. `c` must be the
  // environment's concentrations; `work` holds 2 n values.
  void concentration_jacobian(const QXR_Env& env, std::span<const double> c, std::span<double> J,
                              std::span<double> work) const;
  // The same derivatives into the values of a layout of this mechanism
  // (layout.nnz() values, or its positions); one traversal serves both.
  void concentration_jacobian(const QXR_Env& env, std::span<const double> c, const QXR_JacobianLayout& layout,
                              std::span<double> values, std::span<double> work) const;
  // Builds the sparse layout of dw/dc for a registry of n species (n =
  // c.size() of the calls above). Structural: the columns of every factor
  // of a reaction's products, its collision partner, and for a pressure
  // table every gas column; every entry when reactions of other kinds are
  // present.
  void concentration_layout(int n, QXR_JacobianLayout& layout) const;

  // Adds dw_i/dT at the state of `env`, an environment of QXR_MakeEnv, with
  // c held, to dwdT (n = c.size() entries): analytic for the Arrhenius and fall-off kinds and the
  // equilibrium ratios; pressure tables (whose pressure R T sum c moves with
  // T) and the other kinds are differenced in T alone. `work` holds 2 n
  // values.
  void temperature_derivative(const QXR_Env& env, std::span<const double> c, std::span<double> dwdT,
                              std::span<double> work) const;
  // concentration_jacobian with a layout and temperature_derivative at one
  // state, the rate constants formed once; with a non-empty `w` also adds
  // the production rates there, as production_rates does, from the same
  // rate constants.
  void jacobian(const QXR_Env& env, std::span<const double> c, const QXR_JacobianLayout& layout,
                std::span<double> values, std::span<double> dwdT, std::span<double> work,
                std::span<double> w = {}) const;
  // Checks the reactions' surface types (spill-over) and stores the agreed
  // type; the run stops on a disagreement.
  void determine_surface_type();

  int size() const { return static_cast<int>(reactions_.size()); }
  QXR_Reaction& at(int i) { return *reactions_[static_cast<size_t>(i - 1)]; }
  const QXR_Reaction& at(int i) const { return *reactions_[static_cast<size_t>(i - 1)]; }
  bool has_plog() const { return has_plog_; }

  // User-defined function block (none until a <UDF> element is read) and
  // the values of its variables; the block is evaluated before the
  // reactions.
  std::unique_ptr<QXR_Udf> udf;
  mutable std::vector<double> udf_values;
  bool has_udf() const { return udf != nullptr; }

  int surface_type = -1;

 private:
  // Evaluation plan: the reactions of the built-in kinds as flat records
  // over index arrays, so that a production-rate call walks contiguous
  // memory. Whole orders are expanded into repeated factors (c^2 = c c), so
  // that a concentration product is a run of multiplications; other orders
  // are kept as general terms. Other kinds are evaluated through their
  // operations.
  struct GeneralTerm {
    int index;  // species - 1
    double order;
  };
  struct SignedTerm {
    int index;
    double nu;  // negative for reactants
  };
  struct PlanReaction {
    int kind;  // 0 object, 1 Arrhenius, 2 fall-off, 3 pressure table
    int reversible;
    int f0, f1, r0, r1;      // expanded factors of the forward and reverse products (factor_)
    int gf0, gf1, gr0, gr1;  // general-order terms of the two products (general_)
    int s0, s1;              // production entries (produced_)
    int e0, e1;              // terms of the equilibrium exponent (equilibrium_)
    int n0, n1, d0, d1;      // expanded species of its numerator and denominator (factor_)
    bool whole_nu;           // every coefficient a whole number up to 8
    int slot;                // fall-off: entry of falloff; table: first entry of plog_k
    double A, beta, Ea;
    const QXR_Reaction* object;
  };
  void build_plan() const;
  // A planned reaction's concentration columns in the order of the Jacobian
  // layout (a pressure table's gas columns, the forward, then the reverse
  // factors and general terms, the collision partner), repeats included:
  // add(k, list, i) with list 0 for factor_[i], 1 for general_[i], 2 for
  // the collision partner and 3 for a gas column.
  template <class Add>
  void for_each_column(const PlanReaction& p, Add add) const;
  // The position of each factor_ and general_ entry's column, and of each
  // plan entry's collision partner, among the reaction's distinct columns
  // (-1 for none).
  mutable std::vector<int> factor_col_, general_col_, partner_col_;
  void build_columns() const;
  // The Jacobian's traversal: the derivatives of every planned reaction,
  // handed to `sink` (one call), then the differenced reactions' entries.
  template <class Sink>
  void accumulate_jacobian(const QXR_Env& env, const double* c, size_t n, Sink& sink, double* work) const;


  // The grouped records, Arrhenius and Troe arrays and production lanes of
  // the plan.
  void build_fixed() const;
  // Net rates of every planned reaction into progress_.
  void net_rates(const QXR_Env& env) const;
  // k_r / k_f of every reversible planned reaction into cache_.ratio, and
  // k_r of their net-rate records.
  void equilibrium_ratios(const QXR_Env& env) const;
  // The Arrhenius expressions' k (k_f, k_0, k_inf) at the environment's T.
  void arrhenius_constants(const QXR_Env& env) const;
  // log10 F_cent, the limits and log10(k0/kinf) of the Troe fall-offs (after
  // arrhenius_constants).
  void troe_centres(const QXR_Env& env) const;
  // Forms the temperature-only quantities of every planned reaction unless
  // they were formed at this T (bitwise) with the same species tables.
  void refresh_constants(const QXR_Env& env) const;
  double plog_rate(const PlanReaction& p, double pressure) const;
  // k_r / k_f; `egc`, `egc_inv` and `gc_max` are the species' exponentials
  // of the library's environment (null for an environment of the caller's).
  double equilibrium_ratio(const PlanReaction& p, const double* gc, const double* egc, const double* egc_inv,
                           double gc_max) const;

  // Quantities that depend on T only, per planned reaction: k_f (Arrhenius
  // kinds), k_r / k_f and k_r (reversible reactions; k_r of those with a
  // net-rate record is kept in rate_k_ instead), the fall-off limits and
  // broadening factors, the pressure-table terms' k and ln k.
  struct RateCache {
    bool valid = false;
    unsigned long long T_bits = 0;
    unsigned generation = 0;
    std::vector<double> kf, kr, ratio;
    std::vector<QXR_LindemannReaction::AtT> falloff;
    std::vector<double> plog_k, plog_lnk;
  };

  std::vector<std::unique_ptr<QXR_Reaction>> reactions_;
  // Positions in reactions_ by a hash of the reactant and product lists,
  // so that the duplicate check compares only reactions with the same lists.
  std::unordered_multimap<std::size_t, std::size_t> by_lists_;
  bool has_plog_ = false;
  mutable bool plan_ready_ = false;
  mutable std::vector<int> factor_;
  mutable std::vector<GeneralTerm> general_;
  mutable std::vector<SignedTerm> produced_, equilibrium_;
  mutable std::vector<PlanReaction> plan_;
  mutable std::vector<int> objects_;  // plan entries of kind 0
  mutable RateCache cache_;

  // Records of planned reactions grouped by their widths, so that each
  // group is evaluated in a loop of fixed length without branches. A record
  // is a run of 32-bit items held two to a word; the records of all groups
  // are kept in one array of words, each group described by Group.
  struct Group {
    int a, b;          // widths: forward and reverse factors, or all factors of a ratio and 0
    int first, count;  // first word of its records, and the number of records
  };
  // Net rates: the planned reactions whose concentration products are runs
  // of at most kFixedFactors whole-order factors a side, by (forward,
  // reverse) widths (reverse 0 for an irreversible reaction), as records of
  // their species two to a word (Group::first: first word), with k_f and
  // k_r of each record in rate_k_; the others of kinds 1-3 term by term.
  static constexpr int kFixedFactors = 3;
  mutable std::vector<Group> rate_groups_;
  mutable std::vector<std::uint64_t> rate_words_;
  mutable std::vector<double> rate_k_;
  mutable std::vector<int> rate_plan_;    // plan entry of each record
  mutable std::vector<int> rate_record_;  // per plan entry: its record, -1 for none
  mutable std::vector<int> rate_slot_;    // per plan entry: its r in progress_ (-r next)
  mutable std::vector<int> general_rates_;
  // Sets k_f (and k_r) of plan entry j for this call.
  void set_rate_constant(size_t j, double k) const;
  // The net-rate records of kind 1 and their expressions: k_f goes into
  // rate_k_ per temperature, into cache_.kf (kf_pending_ until then) when
  // arrhenius_rate_constants is called.
  mutable std::vector<int> arrhenius_records_, arrhenius_record_expr_;
  mutable bool kf_pending_ = false;
  void arrhenius_rate_constants() const;
  // Equilibrium ratios of the reversible reactions with whole coefficients
  // up to kFixedRatio factors a side (Group::a factors in all, Group::first
  // the first word): records of the plan entry, its
  // net-rate record (or -1), and positions in the species' exponentials
  // exp(gc) (numerator, indices below the species count) and exp(-gc)
  // (denominator, offset by the species count + 1), by their number; the
  // other reversible ones through equilibrium_ratio.
  static constexpr int kFixedRatio = 4;
  mutable std::vector<Group> ratio_groups_;
  mutable std::vector<std::uint64_t> ratio_words_;  // the records, two items to a word
  mutable std::vector<int> general_ratios_;
  mutable int ratio_species_ = 0;  // species count the ratio records were built for
  mutable std::vector<int> ratio_exact_;  // a group's records whose products may leave the range
  // Net rates by sign and coefficient: r and -r of every planned reaction
  // (rate_slot_), then nu r for the other coefficients of the production
  // (scaled_: nu times entry `from`) and a 0 at the end for the padding of
  // the lanes.
  struct Scaled {
    int slot, from;
    double nu;
  };
  mutable std::vector<Scaled> scaled_;
  mutable std::vector<double> progress_;
  // Production by species, each w_k summed in a register in mechanism
  // order. Species are taken kLanes at a time (in order of their entry
  // counts) and summed side by side: block b covers the species
  // lane_species_[kLanes b ..] with block_entries_[b] .. [b + 1] rows of
  // kLanes entries of progress_ each (two entries to a word, the first in
  // the low half); short lanes are padded with the 0 at the end of
  // progress_.
  static constexpr int kLanes = 4;
  mutable std::vector<int> lane_species_, block_entries_;
  mutable std::vector<std::uint64_t> entry_words_;
  // The Arrhenius expressions of the plan (k_f of kind 1, k_0 and k_inf of
  // a fall-off), those that vary with T (beta or Ea) first, then the
  // constants (k = A, x = 0); formed together per temperature.
  // arr_of_[j]: the expressions of plan entry j (-1 for none).
  mutable std::vector<double> arr_A_, arr_beta_, arr_Ea_, arr_x_, arr_k_;
  mutable size_t arr_varying_ = 0;
  mutable std::vector<std::array<int, 2>> arr_of_;
  mutable std::vector<int> arrhenius_plan_;  // plan entries of kind 1
  mutable std::vector<int> falloff_plan_;    // fall-offs other than Troe (plan entries)
  mutable std::vector<int> plog_plan_;       // pressure tables (plan entries)
  // Troe fall-offs (plan entries) and their arrays by Troe position: the
  // parameters of F_cent (T*** and T* infinite and their weights (1 -
  // alpha) and alpha 0 for a term left out), the temperature parts, and the
  // work of a call.
  mutable std::vector<int> troe_;
  mutable std::vector<int> troe_pos_;  // per plan entry: its Troe position, -1 for none
  mutable std::vector<double> troe_T1_, troe_T2_, troe_T3_, troe_w3_, troe_w1_;
  mutable std::vector<double> centre_x_, centre_e_;  // 3 per Troe fall-off
  mutable std::vector<double> troe_k0_, troe_kinf_, troe_f_;      // k_0, k_inf, log10 F_cent
  // log10 Pr = log10 M + log10(k0/kinf): the latter per temperature from
  // ln A - x of both limits (NaN where a limit is held or A <= 0: log10 Pr
  // then directly), log10 M once per call for each collision partner.
  mutable std::vector<double> troe_ln_a_;     // ln A0, ln Ainf per Troe fall-off
  mutable std::vector<double> troe_lg_;       // log10(k0/kinf) per Troe fall-off
  mutable std::vector<int> troe_collider_;    // registry index - 1 of its collision partner (-1: none)
  mutable std::vector<int> troe_partner_;     // per Troe fall-off: entry of partners_
  mutable std::vector<int> partners_;         // registry index - 1 of each collision partner
  mutable std::vector<double> partner_lg_;    // log10 of its concentration
  mutable std::vector<double> troe_M_, troe_lgM_, troe_lnF_, troe_kf_;
  // k_f and k_r of the Troe fall-offs at the concentrations c.
  void troe_rates(const double* c) const;
  // After troe_rates: whether Troe fall-off i has its k from the broadening
  // factor (collision partner present, both limits above negligible), and
  // then Pr, log10 Pr and F it was formed with.
  bool troe_regular(size_t i, double& Pr, double& lp, double& F) const;

  // Derivatives of the net rates r of the planned reactions with respect to
  // the concentrations. Each reaction's values, in the order of its columns
  // (forward factors, reverse factors, forward then reverse general terms),
  // are a run of its own: the net-rate records' runs first, in record
  // order, with the widths of their group; then those of the others. The
  // collision partner's value (fall-offs) and one value per gas column
  // (pressure tables) follow all runs. Value e is held as deriv_[2 e] and
  // its negative as deriv_[2 e + 1]; then come the values times the other
  // coefficients of the production (deriv_scaled_) and a 0.
  struct DerivRange {
    int main0, main1, extra0, extra1;
  };
  mutable std::vector<DerivRange> deriv_range_;  // per plan entry
  mutable std::vector<int> deriv_col_;           // per value: its column (registry index - 1)
  // Per value: its signed entries for the reaction's production entries,
  // deriv_src_[deriv_src0_[e] ..] (one per produced_ entry of the reaction).
  mutable std::vector<int> deriv_src0_, deriv_src_;
  mutable std::vector<Scaled> deriv_scaled_;
  mutable std::vector<double> deriv_;
  void build_derivatives() const;
  // Rate constants of every planned reaction at (env, c), as the production
  // rates form them (fall-off and pressure-table constants for this call).
  void current_rate_constants(const QXR_Env& env, const double* c) const;
  // The rate constants that depend on the concentrations c (collision
  // partner, pressure), over their entries for this call.
  void concentration_rate_constants(const QXR_Env& env, const double* c) const;
  // Adds the production rates at env with the rate constants already formed.
  void production_from_constants(const QXR_Env& env, std::span<double> w) const;
  // The values of deriv_ at c (after current_rate_constants).
  void rate_derivatives(const QXR_Env& env, const double* c) const;
  // dr/dT at fixed c laid out like progress_ (slope_progress_), summed by
  // species as the production is. Per temperature: d ln k/dT of every
  // Arrhenius expression and sum nu d gc/dT of every reversible planned
  // reaction; per call the records' dk_f/dT.
  mutable std::vector<double> arr_slope_, eq_slope_, record_dk_, record_ratio_, slope_progress_;
  mutable std::vector<char> record_reversible_;
  mutable bool slopes_valid_ = false;
  mutable unsigned long long slopes_T_bits_ = 0;
  mutable unsigned slopes_generation_ = 0;
  void derivative_constants(const QXR_Env& env) const;
  // temperature_derivative after current_rate_constants.
  void temperature_slopes(const QXR_Env& env, std::span<const double> c, std::span<double> dwdT,
                          std::span<double> work) const;
  // The reversible planned reactions' terms of sum nu d gc/dT, grouped by
  // their number W up to kSlopeTerms (slope_index_[W] and slope_nu_[W]: W
  // species and W coefficients per reaction, its plan entry in
  // slope_plan_[W]); the
  // reactions with more terms in slope_other_.
  static constexpr int kSlopeTerms = 8;
  mutable std::array<std::vector<int>, kSlopeTerms + 1> slope_plan_, slope_index_;
  mutable std::array<std::vector<double>, kSlopeTerms + 1> slope_nu_;
  mutable std::vector<int> slope_other_;
};

// Two reactions are the same when their lists agree term by term in species
// and coefficient, or, when either is reversible, crosswise.
bool QXR_SameReaction(const QXR_Reaction& a, const QXR_Reaction& b);

// ---- library tables ------------------------------------------------------------------

struct QXR_Capacities {
  int qxrgmax = 200, qxrgtmax = 50, qxrggmax = 20, qxrgumax = 10;
  int qxrstypesmax = 3, qxrsmax = 200, qxrsdepmax = 100, qxrssmax = 50, qxrsgmax = 20;
  int qxri1max = 10, qxri2max = 20, qxri3max = 20;
};
QXR_Capacities& QXR_capacities();

// Allocates the tables from the capacities and registers QXR_Free in the
// clean-exit chain.
void QXR_Init();
// Destroys the mechanisms and frees the tables.
void QXR_Free();
// Fresh state (default capacities, no tables, monitoring off). For tests.
void QXR_Reset();

// Monitoring level ("monitor" option): listings when above 0.
void QXR_SetMonitor(int level);
int QXR_Monitor();

// The gas-phase mechanism and surface mechanisms 1 to 3.
QXR_Mechanism& QXR_GasMechanism();
QXR_Mechanism& QXR_SurfaceMechanism(int id);

// Gas-phase user rate values rf (QXRGUMAX entries, 0 unless filled).
std::span<double> QXR_UserRates();

// Records a mechanism error: raises QXS_ERR_MECHANISM with `message`.
void QXR_RecordError(std::string_view message);

// ---- equations ----------------------------------------------------------------------

// Source of the items of a reaction element, as the equation parser reads
// them. Each method looks at the current item and, when it matches, takes
// it and moves on to the next item.
class QXR_ItemSource {
 public:
  virtual ~QXR_ItemSource() = default;
  // Takes a number (item "(stoic coeff)").
  virtual bool number(double& value) = 0;
  // Takes a word naming a species of the registry (item "(species name)").
  virtual bool species(int& index) = 0;
  // Takes the item "+".
  virtual bool plus() = 0;
  // The separator (">", "=" or " ") before the current item; the item is
  // kept for the next read and the separator cleared.
  virtual char take_separator() = 0;
  // Reports a message with the input position.
  virtual void report(std::string_view message) = 0;
};

// One parsed term.
struct QXR_ParsedTerm {
  int species = 0;
  double coefficient = 1.0;
};
// Copies parsed terms into a list; the order equals the coefficient.
QXR_rclist QXR_BuildList(std::span<const QXR_ParsedTerm> terms);

// Parses an equation into `reaction`. Returns false without a message when
// the element has no equation; a malformed equation is reported through the
// source and recorded (found is false then as well). The balance is checked.
bool QXR_ParseEquation(QXR_ItemSource& source, QXR_Reaction& reaction);

// ---- user-defined function blocks ---------------------------------------------------

// Reads a <UDF> element (its tag already taken) into the mechanism's block:
// every item is one statement (up to 256 characters). A compile error is
// reported with the evaluator's message and recorded. A second <UDF> for
// the same mechanism continues its block.
void QXR_ReadUdf(QXR_Mechanism& mechanism);
// The steps of QXR_ReadUdf: enter the predefined names (unless the block
// exists), compile one statement (false with the evaluator's message), and
// size the value array.
void QXR_BeginUdf(QXR_Mechanism& mechanism);
bool QXR_AddUdfStatement(QXR_Mechanism& mechanism, std::string_view text, std::string& message);
void QXR_EndUdf(QXR_Mechanism& mechanism);
// Sets the predefined variables from (c, T) and runs the statements; an
// evaluation error, or a statement whose value is not finite (division by
// zero), prints a warning and the evaluation goes on. Does not allocate
// unless it warns.
void QXR_EvalUdf(const QXR_Mechanism& mechanism, std::span<const double> c, double T);

// Appends a UDF reaction whose net rate is the block's variable `variable`.
// An unknown name is reported with the evaluator's message and recorded;
// the reaction is then dropped (false).
bool QXR_AddUdfReaction(QXR_Mechanism& mechanism, std::unique_ptr<QXR_UdfReaction> reaction,
                        std::string_view variable);

// Reads a <UDF-Reaction> element (its tag already taken): the reaction
// string and "variable", the name of a variable of the mechanism's block
// (up to 32 characters), and adds the reaction to the mechanism.
void QXR_ReadUdfReaction(QXR_Mechanism& mechanism);

// set_species of `reaction` with six slots.
void QXR_SetSpecies(QXR_Reaction& reaction, const QXR_Slots& slots);

// ---- reading from the tagged input ---------------------------------------------------

// The items of the tagged element being read, as the equation parser takes
// them: a taken item moves the input on to the next item, and reports carry
// the input position.
class QXR_InputItems : public QXR_ItemSource {
 public:
  bool number(double& value) override;
  bool species(int& index) override;
  bool plus() override;
  char take_separator() override;
  void report(std::string_view message) override;
  // Whether a report was made.
  bool reported() const { return reported_; }

 private:
  bool reported_ = false;
};

// Takes the current item unread; an opening tag is taken with its whole
// element. A closing tag is left for the end-of-section check.
void QXR_SkipItem();

// Base of the readers of tagged reaction elements whose items begin with a
// reaction string. A derived item() calls equation() first and offers the
// current item to its options only when it returns true.
class QXR_EquationReader : public INP_SectionReader {
 protected:
  // Parses the reaction string into `reaction` on the first item. After a
  // malformed string (reported and recorded) the rest of the element is
  // taken unread and false is returned for every item.
  bool equation(QXR_Reaction& reaction);
  // Whether a complete equation was read.
  bool found() const { return found_; }

 private:
  bool parsed_ = false;
  bool found_ = false;
  bool skipping_ = false;
};

// Reads <MECHANISM> (its opening tag just taken): the optional leading
// <PARAMETERS>, QXR_Init, then the gas-phase and surface sections and the
// "monitor" option up to </MECHANISM>.
void QXR_ReadMechanism();
// Reads <PARAMETERS> of <MECHANISM> (its opening tag just taken) into the
// capacities.
void QXR_ReadParameters();
