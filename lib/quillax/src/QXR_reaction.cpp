/*
 * Holds one reaction's species terms and turns them into rates and equilibrium constants.
 * set_species fills the reactant and product terms from six slots and clears prepared_; prepare
 * then builds the cached lists fwd_, rev_, gibbs_ and conc_, which hold zero-based species indices
 * and are what the rate and thermodynamic methods read. net_rate combines rate_constant (0 in the
 * base version) with forward and reverse concentration products, and add_production scatters that
 * rate into a production vector. Equilibrium constants come from a Gibbs sum over non-third-body
 * terms plus a log standard-concentration sum over all terms.
 */
#include "quillax/QXR_reaction.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <vector>

#include "input/INP_basics.h"
#include "quillax/QXS.h"
#include "quillax/QXSS.h"
#include "qxr_kernels.h"
#include "qxr_state.h"
#include "utils90/listout.h"

using qxr::state;
using qxr::power_factor;

// Slots 0-2 are reactants and 3-5 products; each half is sorted descending on its own, so nonzero
// indices move ahead of empty (zero) slots without crossing sides. Example: {0,5,3,7,0,2} becomes
// {5,3,0,7,2,0}.
void QXR_SortSlots(QXR_Slots& slots) {
  std::sort(slots.begin(), slots.begin() + 3, std::greater<int>());
  std::sort(slots.begin() + 3, slots.end(), std::greater<int>());
}

void QXR_Reaction::prepare() {
  const auto factor = [](const QXR_Term& t) {
    // An order of exactly 1 or 2 is tagged kind 1 or 2, any other order kind 0; power_factor
    // receives both the kind and the order. The species index drops from one-based to zero-based
    // here.
    const int kind = t.order == 1.0 ? 1 : (t.order == 2.0 ? 2 : 0);
    return Factor{t.species - 1, kind, t.order, t.coefficient};
  };
  // Clearing first lets prepare run again after set_species without duplicating entries.
  fwd_.clear();
  rev_.clear();
  gibbs_.clear();
  conc_.clear();
  // One allocation each at most.
  const size_t terms = reactants.size() + products.size();
  fwd_.reserve(reactants.size());
  rev_.reserve(products.size());
  gibbs_.reserve(terms);
  conc_.reserve(terms);
  for (const auto& t : reactants) {
    // Only the rate factors are filtered by takes_part; conc_ keeps every term and gibbs_ leaves
    // out third bodies.
    if (takes_part(t.species)) fwd_.push_back(factor(t));
    // Reactants enter with negated coefficients, so sums over conc_ and gibbs_ come out as
    // products minus reactants.
    conc_.push_back({t.species - 1, -t.coefficient});
    if (!QXS_is_third_body(t.species)) gibbs_.push_back({t.species - 1, -t.coefficient});
  }
  for (const auto& t : products) {
    if (takes_part(t.species)) rev_.push_back(factor(t));
    conc_.push_back({t.species - 1, t.coefficient});
    if (!QXS_is_third_body(t.species)) gibbs_.push_back({t.species - 1, t.coefficient});
  }
  prepared_ = true;
}

// Adds to the values already in w rather than replacing them: each forward factor loses nu*r and
// each reverse factor gains it. Example: a reactant with coefficient 2 and r = 0.5 lowers its
// entry by 1.0.
void QXR_Reaction::add_production(const QXR_Env& env, std::span<double> w) const {
  const double r = net_rate(env);
  double* out = w.data();
  for (const auto& f : fwd_) out[f.index] -= f.nu * r;
  for (const auto& f : rev_) out[f.index] += f.nu * r;
}

double QXR_Reaction::delta_g(const QXR_Env& env) const {
  double dg = 0.0;
  // Third bodies are absent from gibbs_, so they add nothing to the Gibbs change.
  for (const auto& t : gibbs_) dg += t.nu * env.g[t.index];
  return dg;
}

namespace {

// An empty factor list gives 1, so a side with no participating species leaves the rate constant
// unscaled.
inline double product_of(const std::vector<QXR_Reaction::Factor>& factors, const double* c) {
  double p = 1.0;
  for (const auto& f : factors) p *= power_factor(c[f.index], f.kind, f.order);
  return p;
}

}  // namespace

double QXR_Reaction::forward_product(const double* c) const { return product_of(fwd_, c); }

void QXR_Reaction::set_species(const QXR_Slots& slots) {
  reactants.clear();
  products.clear();
  reactants.reserve(3);
  products.reserve(3);
  // Slots 0-2 go to reactants and 3-5 to products; the base accept_species drops only empty slots
  // (index 0), and each kept term gets 1.0 for both coefficient and order.
  for (size_t i = 0; i < 6; ++i) {
    if (!accept_species(slots[i])) continue;
    (i < 3 ? reactants : products).push_back({slots[i], 1.0, 1.0});
  }
  n_reactants = static_cast<int>(reactants.size());
  n_products = static_cast<int>(products.size());
  // The cached lists no longer match the new terms until prepare runs again.
  prepared_ = false;
}

// Example: two gas reactants of order 1 give reactant_dimension -6, so the exponent is -3 - (-6) =
// 3.
int QXR_Reaction::conc_exponent() const { return rate_dimension() - reactant_dimension(); }

int QXR_Reaction::rate_dimension() const { return -3; }

double QXR_Reaction::reverse_product(const double* c) const { return product_of(rev_, c); }

// Clears the mark at the zero-based index of each species with a positive index; marks must reach
// the largest such index.
void QXR_Reaction::unmark_species(std::span<int> marks) const {
  for (const auto& t : reactants) {
    if (t.species > 0) marks[static_cast<size_t>(t.species - 1)] = 0;
  }
  for (const auto& t : products) {
    if (t.species > 0) marks[static_cast<size_t>(t.species - 1)] = 0;
  }
}

int QXR_Reaction::reactant_dimension() const {
  double d = 0.0;
  for (const auto& t : reactants) {
    // Each participating reactant contributes its concentration dimension (3 for volume, 2 for
    // surface species) times its order; the total is rounded to the nearest integer before its
    // sign is flipped.
    if (takes_part(t.species)) d += QXS_ConcDimension(t.species) * t.order;
  }
  return -static_cast<int>(std::lround(d));
}

// Returns the one surface type shared by the positive-type surface reactants, or 0 when there are
// none; two different types stop the run.
int QXR_Reaction::surface_type() const {
  int common = 0;
  for (const auto& t : reactants) {
    if (t.species < 1 || QXS_type(t.species) != QXS_TYPE_SURFACE) continue;
    int type = 0;
    QXS_surface_type(t.species, type);
    if (type <= 0) continue;
    if (common > 0 && type != common) {
      LIST_write("ERROR: spill-over reactions not supported");
      INP_stop(1);
    }
    common = type;
  }
  return common;
}

// Returns the first third-body reactant's index, or 0 when there is none.
int QXR_Reaction::third_body() const {
  for (const auto& t : reactants) {
    if (t.species > 0 && QXS_is_third_body(t.species)) return t.species;
  }
  return 0;
}

bool QXR_Reaction::takes_part(int) const { return true; }

bool QXR_Reaction::accept_species(int species) { return species != 0; }

double QXR_Reaction::kp(const QXR_Env& env) const { return std::exp(-delta_g(env) * env.inv_RT); }

double QXR_Reaction::rate_constant(const QXR_Env&) const { return 0.0; }

double QXR_Reaction::ln_c0_sum(const QXR_Env& env) const {
  double s = 0.0;
  for (const auto& t : conc_) s += t.nu * env.ln_c0[t.index];
  return s;
}

double QXR_Reaction::kc(const QXR_Env& env) const {
  // kp times the ratio of the standard concentrations, formed in one
  // exponential.
  return std::exp(-delta_g(env) * env.inv_RT + ln_c0_sum(env));
}

// Passing kf separately lets a caller use net_rate_from with a rate constant other than
// rate_constant(env).
double QXR_Reaction::net_rate(const QXR_Env& env) const { return net_rate_from(rate_constant(env), env); }

double QXR_Reaction::net_rate_from(double kf, const QXR_Env& env) const {
  double r = kf * product_of(fwd_, env.c);
  if (reversible) {
    // k_r = k_f / kc = k_f exp(dG/(R T) - sum nu ln c0). Collision partners
    // have no thermodynamic data (g = 0), so one pass over all terms serves.
    double x = 0.0;
    for (const auto& t : conc_) x += t.nu * env.gc[t.index];
    r -= kf * std::exp(x) * product_of(rev_, env.c);
  }
  return r;
}

double QXR_Reaction::reverse_rate_constant(const QXR_Env& env, const double* kf) const {
  // A null kf means the rate constant is computed from env here.
  const double k = kf ? *kf : rate_constant(env);
  return k / kc(env);
}

// Reactants are tallied with negative and products with positive coefficients, so a balanced
// equation leaves every atom and site sum at zero for check to accept.
void QXR_Reaction::check_balance() const {
  QXS_balance tally;
  tally.reset();
  for (const auto& t : reactants) tally.add(t.species, -t.coefficient);
  for (const auto& t : products) tally.add(t.species, t.coefficient);
  tally.check();
}
