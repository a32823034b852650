// The rate kernels of a mechanism: the fixed-width records built from its
// plan, the rate constants per temperature (Arrhenius, Troe centres,
// equilibrium ratios), the concentration-dependent constants (fall-offs,
// pressure tables), the net rates and the production rates.
#include "quillax/QXR_mechanism.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "quillax/QXS.h"
#include "qxr_kernels.h"
#include "qxr_state.h"
#include "qxs_state.h"
#include "utils90/exceptions.h"
#include "utils90/listout.h"
#include "utils90/vector_clones.h"

using qxr::state;
using qxr::build_lanes;
using qxr::count_beyond;
using qxr::exp_kernel;
using qxr::item;
using qxr::kRateWidths;
using qxr::kRatioWidths;
using qxr::lane_sums;
using qxr::power_factor;
using qxr::product_over;

namespace {

// Packs 32-bit items two to a word onto `words`.
void pack_items(const std::vector<int>& items, std::vector<std::uint64_t>& words) {
  for (size_t i = 0; i < items.size(); i += 2) {
    const std::uint32_t high = i + 1 < items.size() ? static_cast<std::uint32_t>(items[i + 1]) : 0u;
    words.push_back(static_cast<std::uint32_t>(items[i]) | static_cast<std::uint64_t>(high) << 32);
  }
}

// Net rates of a group of records (A forward then B reverse species, two
// indices to a word, the first in the low half; k_f and k_r of each record
// in `k`): r = k_f c.. - k_r c.., stored as r and -r.
template <int A, int B>
void rate_group(const std::uint64_t* word, int count, const double* c, const double* k, double* v) {
  constexpr int kWords = (A + B + 1) / 2;
  for (int t = 0; t < count; ++t, word += kWords, k += 2, v += 2) {
    std::uint64_t w[kWords > 0 ? kWords : 1] = {};
    for (int i = 0; i < kWords; ++i) w[i] = word[i];
    double r = k[0];
    for (int i = 0; i < A; ++i) r *= c[item(w, i)];
    if constexpr (B > 0) {
      double b = k[1];
      for (int i = 0; i < B; ++i) b *= c[item(w, A + i)];
      r -= b;
    }
    v[0] = r;
    v[1] = -r;
  }
}

// Equilibrium ratios of a group of records (plan entry, its net-rate
// record or -1, W positions in the species' exponentials): their product,
// and k_r = k_f k_r/k_f of the net-rate record.
template <int W>
void ratio_group(const std::uint64_t* word, int count, const double* e, double* ratio, double* k) {
  constexpr int kWords = (W + 3) / 2;
  for (int t = 0; t < count; ++t, word += kWords) {
    std::uint64_t w[kWords];
    for (int i = 0; i < kWords; ++i) w[i] = word[i];
    double q = 1.0;
    for (int i = 0; i < W; ++i) q *= e[item(w, 2 + i)];
    ratio[item(w, 0)] = q;
    const auto r = static_cast<std::int32_t>(item(w, 1));
    if (r >= 0) k[2 * r + 1] = k[2 * r] * q;
  }
}

// The same where some records' products may leave the range of doubles:
// the plan entries of the records whose sum of |gc| over the factors
// reaches 690 go to `exact` (their ratio is formed again from the
// exponent), the count returned.
template <int W>
int checked_ratio_group(const std::uint64_t* word, int count, const double* e, const double* a, double* ratio,
                        double* k, int* exact) {
  constexpr int kWords = (W + 3) / 2;
  int n = 0;
  for (int t = 0; t < count; ++t, word += kWords) {
    std::uint64_t w[kWords];
    for (int i = 0; i < kWords; ++i) w[i] = word[i];
    double q = 1.0, size = 0.0;
    for (int i = 0; i < W; ++i) {
      q *= e[item(w, 2 + i)];
      size += a[item(w, 2 + i)];
    }
    ratio[item(w, 0)] = q;
    const auto r = static_cast<std::int32_t>(item(w, 1));
    if (r >= 0) k[2 * r + 1] = k[2 * r] * q;
    if (!(size < 690.0)) exact[n++] = static_cast<int>(item(w, 0));
  }
  return n;
}

using RateLoop = void (*)(const std::uint64_t*, int, const double*, const double*, double*);
using RatioLoop = void (*)(const std::uint64_t*, int, const double*, double*, double*);
using CheckedRatioLoop = int (*)(const std::uint64_t*, int, const double*, const double*, double*, double*, int*);

template <int... I>
constexpr std::array<RateLoop, sizeof...(I)> rate_loops(std::integer_sequence<int, I...>) {
  return {&rate_group<I / kRateWidths, I % kRateWidths>...};
}
template <int... I>
constexpr std::array<RatioLoop, sizeof...(I)> ratio_loops(std::integer_sequence<int, I...>) {
  return {&ratio_group<I>...};
}
template <int... I>
constexpr std::array<CheckedRatioLoop, sizeof...(I)> checked_ratio_loops(std::integer_sequence<int, I...>) {
  return {&checked_ratio_group<I>...};
}
constexpr auto kRateLoops = rate_loops(std::make_integer_sequence<int, kRateWidths * kRateWidths>{});
constexpr auto kRatioLoops = ratio_loops(std::make_integer_sequence<int, kRatioWidths>{});
constexpr auto kCheckedRatioLoops = checked_ratio_loops(std::make_integer_sequence<int, kRatioWidths>{});

}  // namespace

void QXR_Mechanism::build_fixed() const {
  const size_t n = plan_.size();
  static_assert(kFixedFactors < kRateWidths && 2 * kFixedRatio < kRatioWidths);
  // Net rates: whole-order runs of at most kFixedFactors factors a side,
  // by widths; their records take the first slots of progress_ in group
  // order, the other planned reactions the next ones.
  std::map<std::pair<int, int>, std::vector<int>> rates;
  general_rates_.clear();
  for (size_t j = 0; j < n; ++j) {
    const PlanReaction& p = plan_[j];
    if (p.kind == 0) continue;
    const int a = p.f1 - p.f0, b = p.reversible ? p.r1 - p.r0 : 0;
    if (p.gf0 != p.gf1 || (p.reversible && p.gr0 != p.gr1) || a > kFixedFactors || b > kFixedFactors) {
      general_rates_.push_back(static_cast<int>(j));
      continue;
    }
    rates[{a, b}].push_back(static_cast<int>(j));
  }
  rate_groups_.clear();
  rate_words_.clear();
  rate_plan_.clear();
  rate_record_.assign(n, -1);
  rate_slot_.assign(n, -1);
  std::vector<int> species;  // one record's items, reused
  for (const auto& [width, list] : rates) {
    rate_groups_.push_back({width.first, width.second, static_cast<int>(rate_words_.size()),
                            static_cast<int>(list.size())});
    for (const int j : list) {
      const PlanReaction& p = plan_[static_cast<size_t>(j)];
      species.assign(factor_.begin() + p.f0, factor_.begin() + p.f0 + width.first);
      species.insert(species.end(), factor_.begin() + p.r0, factor_.begin() + p.r0 + width.second);
      pack_items(species, rate_words_);
      rate_record_[static_cast<size_t>(j)] = static_cast<int>(rate_plan_.size());
      rate_slot_[static_cast<size_t>(j)] = 2 * static_cast<int>(rate_plan_.size());
      rate_plan_.push_back(j);
    }
  }
  rate_k_.assign(2 * rate_plan_.size(), 0.0);
  int slots = 2 * static_cast<int>(rate_plan_.size());
  for (const int j : general_rates_) {
    rate_slot_[static_cast<size_t>(j)] = slots;
    slots += 2;
  }
  // Equilibrium ratios: the species' exponentials of the registry they were
  // built for, numerator then denominator.
  std::map<int, std::vector<std::uint64_t>> ratios;
  ratio_species_ = QXS_count();
  general_ratios_.clear();
  std::vector<int> record;  // one record's items, reused
  for (size_t j = 0; j < n; ++j) {
    const PlanReaction& p = plan_[j];
    if (p.kind == 0 || !p.reversible) continue;
    const int a = p.n1 - p.n0, b = p.d1 - p.d0;
    bool fits = p.whole_nu && a <= kFixedRatio && b <= kFixedRatio;
    for (int i = p.n0; i < p.d1 && fits; ++i) {
      fits = factor_[static_cast<size_t>(i)] >= 0 && factor_[static_cast<size_t>(i)] < ratio_species_;
    }
    if (!fits) {
      general_ratios_.push_back(static_cast<int>(j));
      continue;
    }
    record.assign({static_cast<int>(j), rate_record_[j]});
    record.insert(record.end(), factor_.begin() + p.n0, factor_.begin() + p.n1);
    for (int i = p.d0; i < p.d1; ++i) record.push_back(ratio_species_ + 1 + factor_[static_cast<size_t>(i)]);
    std::vector<std::uint64_t>& words = ratios[a + b];
    pack_items(record, words);
  }
  ratio_groups_.clear();
  ratio_words_.clear();
  for (const auto& [width, words] : ratios) {
    ratio_groups_.push_back({width, 0, static_cast<int>(ratio_words_.size()),
                             static_cast<int>(words.size()) / ((width + 3) / 2)});
    ratio_words_.insert(ratio_words_.end(), words.begin(), words.end());
  }
  size_t largest = 0;
  for (const Group& g : ratio_groups_) largest = std::max(largest, static_cast<size_t>(g.count));
  ratio_exact_.assign(largest, 0);
  // The Arrhenius expressions: those that vary with T, then the constants.
  struct Expression {
    size_t plan;
    int which;  // 0: k_f or k_0, 1: k_inf
    QXR_ArrheniusParams params;
  };
  std::vector<Expression> expressions;
  arrhenius_plan_.clear();
  falloff_plan_.clear();
  plog_plan_.clear();
  troe_.clear();
  troe_pos_.assign(n, -1);
  for (size_t j = 0; j < n; ++j) {
    const PlanReaction& p = plan_[j];
    if (p.kind == 1) {
      arrhenius_plan_.push_back(static_cast<int>(j));
      expressions.push_back({j, 0, {p.A, p.beta, p.Ea}});
    } else if (p.kind == 2) {
      const auto* r = static_cast<const QXR_LindemannReaction*>(p.object);
      expressions.push_back({j, 0, r->low});
      expressions.push_back({j, 1, r->high});
      if (typeid(*r) == typeid(QXR_TroeReaction)) {
        troe_pos_[j] = static_cast<int>(troe_.size());
        troe_.push_back(static_cast<int>(j));
      } else {
        falloff_plan_.push_back(static_cast<int>(j));
      }
    } else if (p.kind == 3) {
      plog_plan_.push_back(static_cast<int>(j));
    }
  }
  std::stable_partition(expressions.begin(), expressions.end(),
                        [](const Expression& e) { return e.params.beta != 0.0 || e.params.Ea != 0.0; });
  arr_A_.clear();
  arr_beta_.clear();
  arr_Ea_.clear();
  arr_of_.assign(n, {-1, -1});
  arr_varying_ = 0;
  for (const Expression& e : expressions) {
    if (e.params.beta != 0.0 || e.params.Ea != 0.0) ++arr_varying_;
    arr_of_[e.plan][static_cast<size_t>(e.which)] = static_cast<int>(arr_A_.size());
    arr_A_.push_back(e.params.A);
    arr_beta_.push_back(e.params.beta);
    arr_Ea_.push_back(e.params.Ea);
  }
  // Constant expressions keep k = A and x = 0.
  arr_x_.assign(arr_A_.size(), 0.0);
  arr_k_ = arr_A_;
  arrhenius_records_.clear();
  arrhenius_record_expr_.clear();
  for (const int j : arrhenius_plan_) {
    if (rate_record_[static_cast<size_t>(j)] < 0) continue;
    arrhenius_records_.push_back(rate_record_[static_cast<size_t>(j)]);
    arrhenius_record_expr_.push_back(arr_of_[static_cast<size_t>(j)][0]);
  }
  // Troe fall-offs.
  const size_t nt = troe_.size();
  troe_T1_.clear();
  troe_T2_.clear();
  troe_T3_.clear();
  troe_w3_.clear();
  troe_w1_.clear();
  troe_ln_a_.clear();
  troe_collider_.clear();
  troe_partner_.clear();
  partners_.clear();
  for (const int j : troe_) {
    const auto* r = static_cast<const QXR_TroeReaction*>(plan_[static_cast<size_t>(j)].object);
    troe_T1_.push_back(std::fabs(r->T1) > 1e-15 ? r->T1 : HUGE_VAL);
    troe_T2_.push_back(r->T2);
    troe_T3_.push_back(std::fabs(r->T3) > 1e-15 ? r->T3 : HUGE_VAL);
    troe_w3_.push_back(std::fabs(r->T3) > 1e-15 ? 1.0 - r->alpha : 0.0);
    troe_w1_.push_back(std::fabs(r->T1) > 1e-15 ? r->alpha : 0.0);
    for (const double A : {r->low.A, r->high.A}) troe_ln_a_.push_back(A > 0.0 ? std::log(A) : NAN);
    const int partner = r->collider - 1;
    troe_collider_.push_back(r->collider > 0 ? partner : -1);
    auto at = std::find(partners_.begin(), partners_.end(), partner);
    if (at == partners_.end()) at = partners_.insert(partners_.end(), partner);
    troe_partner_.push_back(static_cast<int>(at - partners_.begin()));
  }
  partner_lg_.assign(partners_.size(), 0.0);
  centre_x_.assign(3 * nt, 0.0);
  centre_e_.assign(3 * nt, 0.0);
  for (auto* v : {&troe_k0_, &troe_kinf_, &troe_f_, &troe_M_, &troe_lgM_, &troe_lnF_, &troe_kf_}) v->assign(nt, 0.0);
  troe_lg_.assign(nt, NAN);
  // Net rates by sign and coefficient, and production entries grouped by
  // species, each group in mechanism order, the species in blocks of
  // kLanes with similar counts.
  scaled_.clear();
  int species_end = 0;
  for (const SignedTerm& t : produced_) species_end = std::max(species_end, t.index + 1);
  std::vector<std::vector<int>> by_species(static_cast<size_t>(species_end));
  for (size_t j = 0; j < n; ++j) {
    const PlanReaction& p = plan_[j];
    for (int i = p.s0; i < p.s1; ++i) {
      const SignedTerm& t = produced_[static_cast<size_t>(i)];
      int slot = rate_slot_[j];
      if (t.nu == -1.0) {
        slot += 1;
      } else if (t.nu != 1.0) {
        scaled_.push_back({slots, slot, t.nu});
        slot = slots++;
      }
      by_species[static_cast<size_t>(t.index)].push_back(slot);
    }
  }
  const int zero = slots;  // progress_[zero] stays 0
  progress_.assign(static_cast<size_t>(slots) + 1, 0.0);
  build_lanes<kLanes>(by_species, false, zero, lane_species_, block_entries_, entry_words_);
}

double QXR_Mechanism::equilibrium_ratio(const PlanReaction& p, const double* gc, const double* egc,
                                        const double* egc_inv, double gc_max) const {
  // k_r / k_f = exp(sum nu (g/(R T) - ln c0)), products minus reactants; as
  // a product of the species' exponentials when every partial product is
  // representable, else from the exponent.
  const SignedTerm* t = equilibrium_.data();
  if (egc != nullptr && p.whole_nu) {
    bool representable = (p.n1 - p.n0 + p.d1 - p.d0) * gc_max < 690.0;
    if (!representable) {
      double size = 0.0;
      for (int i = p.e0; i < p.e1; ++i) size += std::fabs(t[i].nu * gc[t[i].index]);
      representable = size < 690.0;
    }
    if (representable) {
      const int* f = factor_.data();
      return product_over(f, p.d0, p.d1, egc_inv, product_over(f, p.n0, p.n1, egc, 1.0));
    }
  }
  double x = 0.0;
  for (int i = p.e0; i < p.e1; ++i) x += t[i].nu * gc[t[i].index];
  return std::exp(x);
}

UTL_VECTOR_CLONES
void QXR_Mechanism::arrhenius_constants(const QXR_Env& env) const {
  // Exponents and A exp(-x) in one pass over the varying expressions, then
  // QXR_Arrhenius itself where |x| > 170 (or x is a NaN).
  const size_t m = arr_varying_;
  const double inv_RT = env.inv_RT, lnT = env.lnT;
  const double* __restrict A = arr_A_.data();
  const double* __restrict beta = arr_beta_.data();
  const double* __restrict Ea = arr_Ea_.data();
  double* __restrict x = arr_x_.data();
  double* __restrict k = arr_k_.data();
  // The loop has no branches, so that it is vectorised: with a finite ln T,
  // beta ln T is 0 where beta is 0; the exponentials of |x| > 170 are
  // replaced below.
  if (std::isfinite(lnT)) {
    for (size_t i = 0; i < m; ++i) {
      x[i] = Ea[i] * inv_RT - beta[i] * lnT;
      k[i] = A[i] * exp_kernel(-x[i]);
    }
  } else {
    for (size_t i = 0; i < m; ++i) {
      const double y = Ea[i] * inv_RT;
      x[i] = beta[i] != 0.0 ? y - beta[i] * lnT : y;
      k[i] = A[i] * exp_kernel(-x[i]);
    }
  }
  // Counted first in a vectorised pass: there are rarely any.
  const double beyond = count_beyond(x, m, QXR_EXP_MAX);
  for (size_t i = 0; i < m && beyond > 0; ++i) {
    if (!(std::fabs(x[i]) <= QXR_EXP_MAX)) k[i] = QXR_Arrhenius(A[i], beta[i], Ea[i], env);
  }
}

UTL_VECTOR_CLONES
void QXR_Mechanism::troe_centres(const QXR_Env& env) const {
  // The exponents -T**/T, -T/T***, -T/T* of F_cent, their exponentials
  // (std::exp beyond +-700), and log10 F_cent. A term left out has weight
  // 0 and divides by infinity (exponent -0, exponential 1).
  const size_t nt = troe_.size();
  const double T = env.T;
  const double* __restrict T1 = troe_T1_.data();
  const double* __restrict T2 = troe_T2_.data();
  const double* __restrict T3 = troe_T3_.data();
  double* __restrict x = centre_x_.data();
  double* __restrict e = centre_e_.data();
  for (size_t i = 0; i < nt; ++i) {
    x[3 * i] = -T2[i] / T;
    x[3 * i + 1] = -T / T3[i];
    x[3 * i + 2] = -T / T1[i];
  }
  for (size_t i = 0; i < 3 * nt; ++i) e[i] = exp_kernel(x[i]);
  for (size_t i = 0; i < 3 * nt; ++i) {
    if (!(std::fabs(x[i]) <= 700.0)) e[i] = std::exp(x[i]);
  }
  for (size_t i = 0; i < nt; ++i) {
    double Fcent = 1e-300 + e[3 * i];
    Fcent += troe_w3_[i] * e[3 * i + 1];
    Fcent += troe_w1_[i] * e[3 * i + 2];
    troe_f_[i] = std::log10(Fcent);
  }
  // The limits and log10(k0/kinf).
  constexpr double inv_ln10 = 0.43429448190325182765;
  const double* ax = arr_x_.data();
  const double* k = arr_k_.data();
  for (size_t i = 0; i < nt; ++i) {
    const auto& of = arr_of_[static_cast<size_t>(troe_[i])];
    const size_t a0 = static_cast<size_t>(of[0]), a1 = static_cast<size_t>(of[1]);
    troe_k0_[i] = k[a0];
    troe_kinf_[i] = k[a1];
    const bool exact = std::fabs(ax[a0]) <= QXR_EXP_MAX && std::fabs(ax[a1]) <= QXR_EXP_MAX;
    troe_lg_[i] = exact ? ((troe_ln_a_[2 * i] - ax[a0]) - (troe_ln_a_[2 * i + 1] - ax[a1])) * inv_ln10 : NAN;
  }
}

void QXR_Mechanism::equilibrium_ratios(const QXR_Env& env) const {
  // The species' exponentials belong to the library's own environment.
  const double* egc = nullptr;
  const double* agc = nullptr;
  double gc_max = 0.0;
  const int species = state().species_count;
  if (env.gc == state().gc.data() && env.generation == state().generation) {
    const qxr::ReactionState& e = qxr::species_exponentials(env);
    egc = e.egc.data();
    agc = e.agc.data();
    gc_max = e.gc_max;
  }
  const double* egc_inv = egc != nullptr ? egc + species + 1 : nullptr;
  double* ratio = cache_.ratio.data();
  const bool records = egc != nullptr && ratio_species_ == species;
  // A group is a plain product when every partial product of its width is
  // representable (equilibrium_ratio forms the same product then).
  double* k = rate_k_.data();
  const auto one = [&](size_t j) {
    ratio[j] = equilibrium_ratio(plan_[j], env.gc, egc, egc_inv, gc_max);
    const int t = rate_record_[j];
    if (t >= 0) k[2 * t + 1] = k[2 * t] * ratio[j];
  };
  for (const Group& g : ratio_groups_) {
    const std::uint64_t* word = ratio_words_.data() + g.first;
    if (records && g.a * gc_max < 690.0) {
      kRatioLoops[static_cast<size_t>(g.a)](word, g.count, egc, ratio, k);
    } else if (records) {
      // Large molecules: every product of the group is not representable
      // at once, but nearly every record's is.
      int* exact = ratio_exact_.data();
      const int m = kCheckedRatioLoops[static_cast<size_t>(g.a)](word, g.count, egc, agc, ratio, k, exact);
      for (int i = 0; i < m; ++i) one(static_cast<size_t>(exact[i]));
    } else {
      for (int t = 0; t < g.count; ++t) one(item(word + t * ((g.a + 3) / 2), 0));
    }
  }
  for (const int j : general_ratios_) one(static_cast<size_t>(j));
}

void QXR_Mechanism::arrhenius_rate_constants() const {
  if (!kf_pending_) return;
  const double* k = arr_k_.data();
  double* kf = cache_.kf.data();
  for (const int j : arrhenius_plan_) kf[j] = k[arr_of_[static_cast<size_t>(j)][0]];
  kf_pending_ = false;
}

void QXR_Mechanism::refresh_constants(const QXR_Env& env) const {
  unsigned long long T_bits;
  std::memcpy(&T_bits, &env.T, sizeof T_bits);
  if (cache_.valid && cache_.T_bits == T_bits && cache_.generation == env.generation) return;
  arrhenius_constants(env);
  troe_centres(env);
  const double* k = arr_k_.data();
  // k_f of kind 1: into the net-rate records here, into cache_.kf when it
  // is asked for.
  double* __restrict k2 = rate_k_.data();
  for (size_t i = 0; i < arrhenius_records_.size(); ++i) {
    k2[2 * static_cast<size_t>(arrhenius_records_[i])] = k[arrhenius_record_expr_[i]];
  }
  kf_pending_ = true;
  for (size_t i = 0; i < troe_.size(); ++i) {
    QXR_LindemannReaction::AtT& at = cache_.falloff[static_cast<size_t>(plan_[static_cast<size_t>(troe_[i])].slot)];
    at.k0 = troe_k0_[i];
    at.kinf = troe_kinf_[i];
    at.f1 = troe_f_[i];
    at.f2 = 0.0;
  }
  for (const int j : falloff_plan_) {
    const PlanReaction& p = plan_[static_cast<size_t>(j)];
    QXR_LindemannReaction::AtT& at = cache_.falloff[static_cast<size_t>(p.slot)];
    at.k0 = k[arr_of_[static_cast<size_t>(j)][0]];
    at.kinf = k[arr_of_[static_cast<size_t>(j)][1]];
    static_cast<const QXR_LindemannReaction*>(p.object)->broadening_factors(env.T, at.f1, at.f2);
  }
  for (const int j : plog_plan_) {
    const PlanReaction& p = plan_[static_cast<size_t>(j)];
    const auto* r = static_cast<const QXR_PlogReaction*>(p.object);
    for (int i = 0; i < r->n_terms; ++i) {
      const double kt = r->term_rate(i + 1, env);
      cache_.plog_k[static_cast<size_t>(p.slot + i)] = kt;
      cache_.plog_lnk[static_cast<size_t>(p.slot + i)] = std::log(kt);
    }
  }
  // k_r of the records with the equilibrium ratios, k_r of the others.
  equilibrium_ratios(env);
  if (!general_rates_.empty()) {
    arrhenius_rate_constants();
    const double* ratio = cache_.ratio.data();
    double* kf = cache_.kf.data();
    double* kr = cache_.kr.data();
    for (const int j : general_rates_) kr[j] = kf[j] * ratio[j];
  }
  cache_.valid = true;
  cache_.T_bits = T_bits;
  cache_.generation = env.generation;
}

double QXR_Mechanism::plog_rate(const PlanReaction& p, double pressure) const {
  const auto& r = *static_cast<const QXR_PlogReaction*>(p.object);
  const int n = r.n_terms;
  if (n < 1) return 0.0;
  const double* k = cache_.plog_k.data() + p.slot;
  const double* lnk = cache_.plog_lnk.data() + p.slot;
  if (pressure <= r.pressures[0]) return k[0];
  if (pressure >= r.pressures[static_cast<size_t>(n - 1)]) return k[n - 1];
  int lo = 1, hi = n;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (pressure < r.pressures[static_cast<size_t>(mid - 1)]) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  const double plo = r.pressures[static_cast<size_t>(lo - 1)], phi = r.pressures[static_cast<size_t>(hi - 1)];
  const double lnklo = lnk[lo - 1], lnkhi = lnk[hi - 1];
  return std::exp(lnklo + (lnkhi - lnklo) * (std::log(pressure) - std::log(plo)) / (std::log(phi) - std::log(plo)));
}

namespace {

// k = F kinf Pr/(1 + Pr) of Troe fall-offs, Pr = k0 M/kinf, ln F at
// log10 Pr = lgM + lg.
UTL_VECTOR_CLONES
void troe_kernel(size_t m, const double* __restrict k0, const double* __restrict kinf, const double* __restrict f,
                 const double* __restrict lg, const double* __restrict M, const double* __restrict lgM,
                 double* __restrict lnF, double* __restrict k) {
  for (size_t i = 0; i < m; ++i) {
    const double Pr = k0[i] * M[i] / kinf[i];
    lnF[i] = QXR_TroeReaction::log_broadening_at(f[i], lgM[i] + lg[i]);
    k[i] = exp_kernel(lnF[i]) * kinf[i] * Pr / (1.0 + Pr);
  }
}

}  // namespace

void QXR_Mechanism::troe_rates(const double* c) const {
  const size_t m = troe_.size();
  for (size_t i = 0; i < partners_.size(); ++i) {
    const int k = partners_[i];
    partner_lg_[i] = k >= 0 && c[k] > 0.0 ? std::log10(c[k]) : 0.0;
  }
  double* M = troe_M_.data();
  double* lgM = troe_lgM_.data();
  for (size_t i = 0; i < m; ++i) {
    const int k = troe_collider_[i];
    M[i] = k >= 0 ? c[k] : 0.0;
    lgM[i] = partner_lg_[static_cast<size_t>(troe_partner_[i])];
  }
  // k = F kinf Pr/(1 + Pr) with ln F from log10 Pr = log10 M + log10(k0/kinf)
  // in one pass; then the cases it does not serve: the limits of
  // rate_constant_at (no partner, M <= 0, a negligible limit), log10 Pr
  // directly (held limits), std::exp for |ln F| > 700.
  const double* k0 = troe_k0_.data();
  const double* kinf = troe_kinf_.data();
  const double* f = troe_f_.data();
  const double* lg = troe_lg_.data();
  double* lnF = troe_lnF_.data();
  double* k = troe_kf_.data();
  troe_kernel(m, k0, kinf, f, lg, M, lgM, lnF, k);
  constexpr double negligible = QXR_LindemannReaction::negligible;
  for (size_t i = 0; i < m; ++i) {
    const bool limit = troe_collider_[i] < 0 || M[i] <= 0.0 || k0[i] < negligible || kinf[i] < negligible;
    if (!limit && !std::isnan(lg[i]) && std::fabs(lnF[i]) <= 700.0) continue;
    const PlanReaction& p = plan_[static_cast<size_t>(troe_[i])];
    const auto* r = static_cast<const QXR_TroeReaction*>(p.object);
    if (limit) {
      k[i] = r->rate_constant_at(cache_.falloff[static_cast<size_t>(p.slot)], M[i]);
      continue;
    }
    const double Pr = k0[i] * M[i] / kinf[i];
    if (std::isnan(lg[i])) lnF[i] = QXR_TroeReaction::log_broadening_at(f[i], std::log10(Pr));
    const double F = std::fabs(lnF[i]) <= 700.0 ? exp_kernel(lnF[i]) : std::exp(lnF[i]);
    k[i] = F * kinf[i] * Pr / (1.0 + Pr);
  }
  for (size_t i = 0; i < m; ++i) set_rate_constant(static_cast<size_t>(troe_[i]), k[i]);
}

bool QXR_Mechanism::troe_regular(size_t i, double& Pr, double& lp, double& F) const {
  // The cases troe_rates forms with the broadening factor, and its values.
  constexpr double negligible = QXR_LindemannReaction::negligible;
  const double M = troe_M_[i], k0 = troe_k0_[i], kinf = troe_kinf_[i];
  if (troe_collider_[i] < 0 || M <= 0.0 || k0 < negligible || kinf < negligible) return false;
  Pr = k0 * M / kinf;
  lp = std::isnan(troe_lg_[i]) ? std::log10(Pr) : troe_lgM_[i] + troe_lg_[i];
  const double lnF = troe_lnF_[i];
  F = std::fabs(lnF) <= 700.0 ? exp_kernel(lnF) : std::exp(lnF);
  return true;
}

void QXR_Mechanism::set_rate_constant(size_t j, double k) const {
  const double r = k * cache_.ratio[j];
  cache_.kf[j] = k;
  cache_.kr[j] = r;
  const int t = rate_record_[j];
  if (t >= 0) {
    rate_k_[2 * static_cast<size_t>(t)] = k;
    rate_k_[2 * static_cast<size_t>(t) + 1] = r;
  }
}

void QXR_Mechanism::net_rates(const QXR_Env& env) const {
  const double* c = env.c;
  const double* kf = cache_.kf.data();
  const double* kr = cache_.kr.data();
  double* v = progress_.data();
  size_t t = 0;  // first record of the group
  for (const Group& g : rate_groups_) {
    kRateLoops[static_cast<size_t>(g.a * kRateWidths + g.b)](rate_words_.data() + g.first, g.count, c,
                                                             rate_k_.data() + 2 * t, v + 2 * t);
    t += static_cast<size_t>(g.count);
  }
  const int* factor = factor_.data();
  const GeneralTerm* general = general_.data();
  for (const int j : general_rates_) {
    const PlanReaction& p = plan_[static_cast<size_t>(j)];
    double r = product_over(factor, p.f0, p.f1, c, kf[j]);
    for (int i = p.gf0; i < p.gf1; ++i) r *= power_factor(c[general[i].index], 0, general[i].order);
    if (p.reversible) {
      double b = product_over(factor, p.r0, p.r1, c, kr[j]);
      for (int i = p.gr0; i < p.gr1; ++i) b *= power_factor(c[general[i].index], 0, general[i].order);
      r -= b;
    }
    const int slot = rate_slot_[static_cast<size_t>(j)];
    v[slot] = r;
    v[slot + 1] = -r;
  }
  for (const Scaled& s : scaled_) v[s.slot] = s.nu * v[s.from];
}

void QXR_Mechanism::production_rates(const QXR_Env& env, std::span<double> w) const {
  if (udf) qxr::eval_udf(*this, env.c, env.T);
  if (!plan_ready_) build_plan();
  refresh_constants(env);
  concentration_rate_constants(env, env.c);
  production_from_constants(env, w);
}

void QXR_Mechanism::production_from_constants(const QXR_Env& env, std::span<double> w) const {
  // Net rates first, then the production of each species summed in a
  // register in mechanism order.
  net_rates(env);
  lane_sums<kLanes, false>(progress_.data(), lane_species_.data(), block_entries_.data(), block_entries_.size() - 1,
                           entry_words_.data(), w.data());
  for (const int j : objects_) plan_[static_cast<size_t>(j)].object->add_production(env, w);
}

void QXR_Mechanism::current_rate_constants(const QXR_Env& env, const double* c) const {
  refresh_constants(env);
  arrhenius_rate_constants();
  concentration_rate_constants(env, c);
}

void QXR_Mechanism::concentration_rate_constants(const QXR_Env& env, const double* c) const {
  troe_rates(c);
  for (const int j : falloff_plan_) {
    const PlanReaction& p = plan_[static_cast<size_t>(j)];
    const auto* r = static_cast<const QXR_LindemannReaction*>(p.object);
    const double M = r->collider > 0 ? c[r->collider - 1] : 0.0;
    set_rate_constant(static_cast<size_t>(j), r->rate_constant_at(cache_.falloff[static_cast<size_t>(p.slot)], M));
  }
  for (const int j : plog_plan_) set_rate_constant(static_cast<size_t>(j), plog_rate(plan_[static_cast<size_t>(j)], env.p));
}
