/*
 * Keeps a mechanism's reactions, warns about duplicates as they are added, and flattens them into
 * a plan of index ranges over shared vectors for rate evaluation. add takes ownership of each
 * reaction, prepares it, files its position under a key hashed from its reactant and product
 * lists, and clears plan_ready_, so build_plan must run again after any add. build_plan walks the
 * reactions in order, gives each a kind and, for falloff and plog reactions, a cache slot, and
 * appends its factors, general orders, production terms and equilibrium exponents to flat vectors.
 * Each plan entry addresses these through half-open ranges. It then sizes the rate cache and runs
 * the remaining build steps.
 */
#include "quillax/QXR_mechanism.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "input/INP_basics.h"
#include "qxr_kernels.h"
#include "qxr_state.h"
#include "utils90/listout.h"

using qxr::state;
using qxr::product_over;

namespace {

// Compares term by term in order, so the same terms listed in another order count as different
// lists.
bool same_list(const QXR_rclist& a, const QXR_rclist& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].species != b[i].species || a[i].coefficient != b[i].coefficient) return false;
  }
  return true;
}

// Equal for lists that same_list finds equal (0 and -0 alike).
std::size_t list_hash(const QXR_rclist& list) {
  std::size_t h = 0x84222325cbf29ce4ULL;
  const auto mix = [&h](std::size_t x) { h = (h ^ x) * 0x100000001b3ULL; };
  for (const QXR_Term& t : list) {
    mix(static_cast<std::size_t>(t.species));
    mix(std::hash<double>{}(t.coefficient == 0.0 ? 0.0 : t.coefficient));
  }
  return h;
}

// Key of a reaction with the lists (first, second) in this order.
std::size_t lists_key(std::size_t first, std::size_t second) {
  // The first hash is multiplied and the second only mixed with its own shift, so swapping the
  // arguments gives a different key in general; keys can still collide, which is why every hit is
  // confirmed with QXR_SameReaction.
  return first * 0x9E3779B97F4A7C15ULL + (second ^ (second >> 29));
}

}  // namespace

// Example: reversible A+B=C matches irreversible C=A+B through the swapped comparison, but two
// irreversible reactions match only with the same lists in the same order.
bool QXR_SameReaction(const QXR_Reaction& a, const QXR_Reaction& b) {
  if (same_list(a.reactants, b.reactants) && same_list(a.products, b.products)) return true;
  if (a.reversible || b.reversible) {
    return same_list(a.reactants, b.products) && same_list(a.products, b.reactants);
  }
  return false;
}

// A duplicate has the same lists in the same order or, where either
// reaction is reversible, swapped: only the reactions under those two keys
// can be one.
bool QXR_Mechanism::has_duplicate(const QXR_Reaction& reaction) const {
  const std::size_t r = list_hash(reaction.reactants), p = list_hash(reaction.products);
  for (const std::size_t key : {lists_key(r, p), lists_key(p, r)}) {
    const auto [first, last] = by_lists_.equal_range(key);
    for (auto it = first; it != last; ++it) {
      if (QXR_SameReaction(*reactions_[it->second], reaction)) return true;
    }
  }
  return false;
}

QXR_Reaction& QXR_Mechanism::add(std::unique_ptr<QXR_Reaction> reaction, bool check_duplicate) {
  // Only a warning: the reaction is still added. The check runs before this reaction is filed, so
  // it never matches itself.
  if (check_duplicate && has_duplicate(*reaction)) qxr::warn_duplicate(qxr::reaction_equation(*reaction));
  reaction->n_reactants = static_cast<int>(reaction->reactants.size());
  reaction->n_products = static_cast<int>(reaction->products.size());
  reaction->prepare();
  if (dynamic_cast<QXR_PlogReaction*>(reaction.get())) has_plog_ = true;
  // Files the position the reaction takes after push_back, which is reactions_.size() before it.
  by_lists_.emplace(lists_key(list_hash(reaction->reactants), list_hash(reaction->products)), reactions_.size());
  reactions_.push_back(std::move(reaction));
  plan_ready_ = false;
  return *reactions_.back();
}

void QXR_Mechanism::unmark_species(std::span<int> marks) const {
  for (const auto& r : reactions_) r->unmark_species(marks);
}

namespace {

// |x| when it is a whole number from 1 to 8, else 0.
int small_whole(double x) {
  const double a = std::fabs(x);
  // Examples: -2.0 gives 2, 2.5 gives 0, 9.0 gives 0, 0.0 gives 0.
  return a >= 1.0 && a <= 8.0 && a == std::floor(a) ? static_cast<int>(a) : 0;
}


}  // namespace

void QXR_Mechanism::build_plan() const {
  factor_.clear();
  general_.clear();
  produced_.clear();
  equilibrium_.clear();
  objects_.clear();
  plan_.clear();
  plan_.reserve(reactions_.size());
  const auto size = [](const auto& v) { return static_cast<int>(v.size()); };
  // Expanded factors of one side's concentration product, general orders apart.
  const auto factors = [&](const std::vector<QXR_Reaction::Factor>& side, int& f0, int& f1, int& g0, int& g1) {
    f0 = size(factor_);
    g0 = size(general_);
    for (const auto& f : side) {
      // Orders 1 and 2 as factors; others through pow, which gives 0 at
      // concentrations <= 0.
      if (f.kind > 0) {
        // Repeats the index kind times, so an order-2 factor makes the product multiply that
        // concentration twice.
        factor_.insert(factor_.end(), static_cast<size_t>(f.kind), f.index);
      } else {
        general_.push_back({f.index, f.order});
      }
    }
    f1 = size(factor_);
    g1 = size(general_);
  };
  int n_falloff = 0, n_plog = 0;
  for (const auto& owned : reactions_) {
    const QXR_Reaction& r = *owned;
    const std::type_info& type = typeid(r);
    PlanReaction p{};
    p.object = &r;
    p.reversible = r.reversible;
    if (type == typeid(QXR_ArrheniusReaction)) {
      const auto& a = static_cast<const QXR_ArrheniusReaction&>(r);
      p.kind = 1;
      p.A = a.A;
      p.beta = a.beta;
      p.Ea = a.Ea;
    } else if (type == typeid(QXR_LindemannReaction) || type == typeid(QXR_TroeReaction) ||
               type == typeid(QXR_SriReaction)) {
      p.kind = 2;
      p.slot = n_falloff++;
    } else if (type == typeid(QXR_PlogReaction)) {
      p.kind = 3;
      p.slot = n_plog;
      // The plog slot is the first of n_terms consecutive cache entries; a negative count reserves
      // none.
      n_plog += std::max(static_cast<const QXR_PlogReaction&>(r).n_terms, 0);
    }
    // Reactions of any other type keep kind 0 with empty factor and production ranges, and their
    // plan positions go to objects_.
    if (p.kind != 0) {
      factors(r.fwd_, p.f0, p.f1, p.gf0, p.gf1);
      factors(r.rev_, p.r0, p.r1, p.gr0, p.gr1);
    }
    p.s0 = size(produced_);
    if (p.kind != 0) {
      for (const auto& f : r.fwd_) produced_.push_back({f.index, -f.nu});
      for (const auto& f : r.rev_) produced_.push_back({f.index, f.nu});
    }
    p.s1 = size(produced_);
    // The equilibrium exponent: reactants, products, then the terms that
    // take no part in the products but enter the ratio of the standard
    // concentrations.
    p.e0 = size(equilibrium_);
    for (const auto& f : r.fwd_) equilibrium_.push_back({f.index, -f.nu});
    for (const auto& f : r.rev_) equilibrium_.push_back({f.index, f.nu});
    for (const auto& t : r.reactants) {
      // Species numbers in the lists are one above the index held by the factor entries.
      if (!r.takes_part(t.species)) equilibrium_.push_back({t.species - 1, -t.coefficient});
    }
    for (const auto& t : r.products) {
      if (!r.takes_part(t.species)) equilibrium_.push_back({t.species - 1, t.coefficient});
    }
    p.e1 = size(equilibrium_);
    // whole_nu stays true only if every exponent is whole with magnitude 1 to 8; an empty range
    // leaves it true.
    p.whole_nu = true;
    for (int i = p.e0; i < p.e1; ++i) {
      p.whole_nu = p.whole_nu && small_whole(equilibrium_[static_cast<size_t>(i)].nu) > 0;
    }
    for (int side = 0; side < 2; ++side) {
      (side == 0 ? p.n0 : p.d0) = size(factor_);
      // When whole_nu holds, positive exponents expand into the numerator range and negative ones
      // into the denominator. Example: A with nu -2 and C with nu 1 give numerator C and
      // denominator A, A; otherwise both ranges stay empty.
      for (int i = p.e0; i < p.e1 && p.whole_nu; ++i) {
        const SignedTerm& t = equilibrium_[static_cast<size_t>(i)];
        if ((t.nu > 0.0) == (side == 0)) factor_.insert(factor_.end(), static_cast<size_t>(small_whole(t.nu)), t.index);
      }
      (side == 0 ? p.n1 : p.d1) = size(factor_);
    }
    if (p.kind == 0) objects_.push_back(size(plan_));
    plan_.push_back(p);
  }
  // kf, kr and ratio get one entry per plan entry, falloff one per falloff slot, and the plog
  // vectors one per plog term.
  cache_ = RateCache{};
  cache_.kf.assign(plan_.size(), 0.0);
  cache_.kr.assign(plan_.size(), 0.0);
  cache_.ratio.assign(plan_.size(), 0.0);
  cache_.falloff.assign(static_cast<size_t>(n_falloff), {});
  cache_.plog_k.assign(static_cast<size_t>(n_plog), 0.0);
  cache_.plog_lnk.assign(static_cast<size_t>(n_plog), 0.0);
  build_fixed();
  build_columns();
  build_derivatives();
  // Set only after every build step so a partial plan is never marked ready.
  plan_ready_ = true;
}

void QXR_Mechanism::determine_surface_type() {
  // Stays 0 if no reaction reports a positive type; two different positive types stop the input
  // with an error.
  int type = 0;
  for (const auto& r : reactions_) {
    const int t = r->surface_type();
    if (t <= 0) continue;
    if (type > 0 && t != type) {
      LIST_write("ERROR: reactions on more than one surface type not allowed");
      INP_stop(1);
    }
    type = t;
  }
  surface_type = type;
}
