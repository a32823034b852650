// Mechanisms: an ordered set of object reactions with the duplicate check,
// and the plan by which their production rates and derivatives are
// evaluated together. The members are defined by concern: the set and its
// plan in QXR_mechanism.cpp, the rate kernels in QXR_rates.cpp, the
// derivatives and Jacobian layouts in QXR_jacobian.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "quillax/QXR_env.h"
#include "quillax/QXR_jacobian.h"
#include "quillax/QXR_reaction.h"
#include "quillax/QXR_udf.h"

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
