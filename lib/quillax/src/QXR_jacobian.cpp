// Derivatives of a mechanism's production rates: the columns and sparse
// layouts of dw/dc, the derivative records and their kernels, dw/dc and
// dw/dT at one state.
#include "quillax/QXR_mechanism.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "qxr_kernels.h"
#include "qxr_state.h"
#include "qxs_state.h"
#include "utils90/vector_clones.h"

using qxr::state;
using qxr::build_lanes;
using qxr::count_beyond;
using qxr::FlatLists;
using qxr::item;
using qxr::kRateWidths;
using qxr::lane_sums;
using qxr::power_factor;
using qxr::product_over;

template <class Add>
void QXR_Mechanism::for_each_column(const PlanReaction& p, Add add) const {
  if (p.kind == 0) return;
  if (p.kind == 3) {  // the pressure: every gas concentration, wherever the registry holds it
    for (const qxs::GasEntry& gas : qxs::state().gas) add(gas.ref - 1, 3, 0);
  }
  for (int i = p.f0; i < p.f1; ++i) add(factor_[static_cast<size_t>(i)], 0, i);
  for (int i = p.gf0; i < p.gf1; ++i) add(general_[static_cast<size_t>(i)].index, 1, i);
  if (p.reversible) {
    for (int i = p.r0; i < p.r1; ++i) add(factor_[static_cast<size_t>(i)], 0, i);
    for (int i = p.gr0; i < p.gr1; ++i) add(general_[static_cast<size_t>(i)].index, 1, i);
  }
  if (p.kind == 2) add(static_cast<const QXR_LindemannReaction*>(p.object)->collider - 1, 2, 0);
}

void QXR_Mechanism::build_columns() const {
  factor_col_.assign(factor_.size(), -1);
  general_col_.assign(general_.size(), -1);
  partner_col_.assign(plan_.size(), -1);
  std::vector<int> cols;
  for (size_t j = 0; j < plan_.size(); ++j) {
    cols.clear();
    for_each_column(plan_[j], [&](int k, int list, int i) {
      if (k < 0) return;
      const auto at = std::find(cols.begin(), cols.end(), k);
      const int pos = static_cast<int>(at - cols.begin());
      if (at == cols.end()) cols.push_back(k);
      if (list == 0) factor_col_[static_cast<size_t>(i)] = pos;
      if (list == 1) general_col_[static_cast<size_t>(i)] = pos;
      if (list == 2) partner_col_[j] = pos;
    });
  }
}

namespace {

// d(x^a)/dx with x^a = 0 at x <= 0.
inline double general_derivative(double x, double order) { return x <= 0.0 ? 0.0 : order * std::pow(x, order - 1.0); }

// dr/dc of a group of net-rate records (A forward then B reverse species,
// k_f and k_r of each record in `k`): the forward factor m's value k_f
// times the other forward factors, the reverse factor's -k_r times the
// other reverse factors; each value followed by its negative.
template <int A, int B>
void derivative_group(const std::uint64_t* word, int count, const double* c, const double* k, double* d) {
  constexpr int kWords = (A + B + 1) / 2;
  for (int t = 0; t < count; ++t, word += kWords, k += 2, d += 2 * (A + B)) {
    std::uint64_t w[kWords > 0 ? kWords : 1] = {};
    for (int i = 0; i < kWords; ++i) w[i] = word[i];
    double x[A + B > 0 ? A + B : 1];
    for (int i = 0; i < A + B; ++i) x[i] = c[item(w, i)];
    for (int m = 0; m < A; ++m) {
      double rest = k[0];
      for (int l = 0; l < A; ++l) {
        if (l != m) rest *= x[l];
      }
      d[2 * m] = rest;
      d[2 * m + 1] = -rest;
    }
    for (int m = 0; m < B; ++m) {
      double rest = -k[1];
      for (int l = 0; l < B; ++l) {
        if (l != m) rest *= x[A + l];
      }
      d[2 * (A + m)] = rest;
      d[2 * (A + m) + 1] = -rest;
    }
  }
}

// dr/dT at fixed c of a group of net-rate records: dk_f/dT, k_f, and k_r/k_f
// with sum nu d gc/dT of each record (`dk`, `k` and `ratio` pairs), stored
// as r' and -r'.
template <int A, int B>
void slope_group(const std::uint64_t* word, int count, const double* c, const double* dk, const double* k,
                 const double* ratio, const char* reversible, double* v) {
  constexpr int kWords = (A + B + 1) / 2;
  for (int t = 0; t < count; ++t, word += kWords, k += 2, ratio += 2, v += 2) {
    std::uint64_t w[kWords > 0 ? kWords : 1] = {};
    for (int i = 0; i < kWords; ++i) w[i] = word[i];
    double F = 1.0, R = 1.0;
    for (int i = 0; i < A; ++i) F *= c[item(w, i)];
    for (int i = 0; i < B; ++i) R *= c[item(w, A + i)];
    double r = dk[t] * F;
    if (reversible[t]) r -= (dk[t] * ratio[0] + k[0] * ratio[0] * ratio[1]) * R;
    v[0] = r;
    v[1] = -r;
  }
}

using DerivativeLoop = void (*)(const std::uint64_t*, int, const double*, const double*, double*);
using SlopeLoop = void (*)(const std::uint64_t*, int, const double*, const double*, const double*, const double*,
                           const char*, double*);
template <int... I>
constexpr std::array<DerivativeLoop, sizeof...(I)> derivative_loops(std::integer_sequence<int, I...>) {
  return {&derivative_group<I / kRateWidths, I % kRateWidths>...};
}
template <int... I>
constexpr std::array<SlopeLoop, sizeof...(I)> slope_loops(std::integer_sequence<int, I...>) {
  return {&slope_group<I / kRateWidths, I % kRateWidths>...};
}
constexpr auto kDerivativeLoops = derivative_loops(std::make_integer_sequence<int, kRateWidths * kRateWidths>{});
constexpr auto kSlopeLoops = slope_loops(std::make_integer_sequence<int, kRateWidths * kRateWidths>{});

// sum nu d gc/dT of m reactions of W terms each (W species and W
// coefficients per reaction) into out[plan[r]], term by term in order.
template <int W>
void slope_sums(size_t m, const int* plan, const int* index, const double* nu, const double* dgc, double* out) {
  for (size_t r = 0; r < m; ++r, index += W, nu += W) {
    double s = 0.0;
    for (int i = 0; i < W; ++i) s += nu[i] * dgc[index[i]];
    out[plan[r]] = s;
  }
}
using SlopeSum = void (*)(size_t, const int*, const int*, const double*, const double*, double*);
template <int... I>
constexpr std::array<SlopeSum, sizeof...(I)> slope_sums_of(std::integer_sequence<int, I...>) {
  return {&slope_sums<I>...};
}
constexpr auto kSlopeSums = slope_sums_of(std::make_integer_sequence<int, 9>{});

}  // namespace

void QXR_Mechanism::build_derivatives() const {
  const size_t n = plan_.size();
  deriv_range_.assign(n, {0, 0, 0, 0});
  deriv_col_.clear();
  std::vector<int> owner;  // plan entry of each value
  const auto add = [&](size_t j, int k) {
    deriv_col_.push_back(k);
    owner.push_back(static_cast<int>(j));
  };
  const auto main_values = [&](size_t j) {
    const PlanReaction& p = plan_[j];
    DerivRange& range = deriv_range_[j];
    range.main0 = static_cast<int>(deriv_col_.size());
    for (int i = p.f0; i < p.f1; ++i) add(j, factor_[static_cast<size_t>(i)]);
    if (p.reversible) {
      for (int i = p.r0; i < p.r1; ++i) add(j, factor_[static_cast<size_t>(i)]);
    }
    for (int i = p.gf0; i < p.gf1; ++i) add(j, general_[static_cast<size_t>(i)].index);
    if (p.reversible) {
      for (int i = p.gr0; i < p.gr1; ++i) add(j, general_[static_cast<size_t>(i)].index);
    }
    range.main1 = static_cast<int>(deriv_col_.size());
  };
  // The records' runs in record order: each is as wide as its group.
  for (const int j : rate_plan_) main_values(static_cast<size_t>(j));
  for (const int j : general_rates_) main_values(static_cast<size_t>(j));
  for (size_t j = 0; j < n; ++j) {
    const PlanReaction& p = plan_[j];
    DerivRange& range = deriv_range_[j];
    range.extra0 = static_cast<int>(deriv_col_.size());
    if (p.kind == 2) {
      const int collider = static_cast<const QXR_LindemannReaction*>(p.object)->collider;
      if (collider > 0) add(j, collider - 1);
    } else if (p.kind == 3) {
      for (const qxs::GasEntry& gas : qxs::state().gas) add(j, gas.ref - 1);
    }
    range.extra1 = static_cast<int>(deriv_col_.size());
  }
  // Signed entries: +-value, or a scaled copy for other coefficients.
  const int values = static_cast<int>(deriv_col_.size());
  int slots = 2 * values;
  deriv_scaled_.clear();
  deriv_src0_.assign(1, 0);
  deriv_src_.clear();
  for (int e = 0; e < values; ++e) {
    const PlanReaction& p = plan_[static_cast<size_t>(owner[static_cast<size_t>(e)])];
    for (int i = p.s0; i < p.s1; ++i) {
      const double nu = produced_[static_cast<size_t>(i)].nu;
      int slot = 2 * e;
      if (nu == -1.0) {
        slot += 1;
      } else if (nu != 1.0) {
        deriv_scaled_.push_back({slots, 2 * e, nu});
        slot = slots++;
      }
      deriv_src_.push_back(slot);
    }
    deriv_src0_.push_back(static_cast<int>(deriv_src_.size()));
  }
  deriv_.assign(static_cast<size_t>(slots) + 1, 0.0);  // the last entry stays 0
  slope_progress_.assign(progress_.size(), 0.0);
  record_dk_.assign(rate_plan_.size(), 0.0);
  record_ratio_.assign(2 * rate_plan_.size(), 0.0);
  record_reversible_.assign(rate_plan_.size(), 0);
  for (size_t t = 0; t < rate_plan_.size(); ++t) {
    record_reversible_[t] = static_cast<char>(plan_[static_cast<size_t>(rate_plan_[t])].reversible != 0);
  }
  arr_slope_.assign(arr_A_.size(), 0.0);
  eq_slope_.assign(n, 0.0);
  static_assert(kSlopeTerms + 1 == static_cast<int>(kSlopeSums.size()));
  for (int w = 0; w <= kSlopeTerms; ++w) {
    slope_plan_[static_cast<size_t>(w)].clear();
    slope_index_[static_cast<size_t>(w)].clear();
    slope_nu_[static_cast<size_t>(w)].clear();
  }
  slope_other_.clear();
  for (size_t j = 0; j < n; ++j) {
    const PlanReaction& p = plan_[j];
    if (p.kind == 0 || !p.reversible) continue;
    const int w = p.e1 - p.e0;
    if (w > kSlopeTerms) {
      slope_other_.push_back(static_cast<int>(j));
      continue;
    }
    slope_plan_[static_cast<size_t>(w)].push_back(static_cast<int>(j));
    for (int i = p.e0; i < p.e1; ++i) {
      slope_index_[static_cast<size_t>(w)].push_back(equilibrium_[static_cast<size_t>(i)].index);
      slope_nu_[static_cast<size_t>(w)].push_back(equilibrium_[static_cast<size_t>(i)].nu);
    }
  }
  slopes_valid_ = false;
}

void QXR_Mechanism::rate_derivatives(const QXR_Env& env, const double* c) const {
  double* d = deriv_.data();
  // The records, group by group.
  size_t t = 0;
  for (const Group& g : rate_groups_) {
    double* at = d + 2 * deriv_range_[static_cast<size_t>(rate_plan_[t])].main0;
    kDerivativeLoops[static_cast<size_t>(g.a * kRateWidths + g.b)](rate_words_.data() + g.first, g.count, c,
                                                                   rate_k_.data() + 2 * t, at);
    t += static_cast<size_t>(g.count);
  }
  const int* factor = factor_.data();
  const GeneralTerm* general = general_.data();
  const double* kf_of = cache_.kf.data();
  // Forward and reverse concentration products: general orders (gf, gr)
  // and whole orders.
  const auto products = [&](const PlanReaction& p, double& gf, double& gr, double& pf, double& pr) {
    gf = 1.0;
    gr = 1.0;
    for (int i = p.gf0; i < p.gf1; ++i) gf *= power_factor(c[general[i].index], 0, general[i].order);
    for (int i = p.gr0; i < p.gr1; ++i) gr *= power_factor(c[general[i].index], 0, general[i].order);
    pf = gf;
    pr = gr;
    for (int i = p.f0; i < p.f1; ++i) pf *= c[factor[i]];
    for (int i = p.r0; i < p.r1; ++i) pr *= c[factor[i]];
  };
  // The other reactions term by term.
  for (const int jj : general_rates_) {
    const size_t j = static_cast<size_t>(jj);
    const PlanReaction& p = plan_[j];
    double* out = d + 2 * deriv_range_[j].main0;
    const auto put = [&](double v) {
      out[0] = v;
      out[1] = -v;
      out += 2;
    };
    // d/dc of a run of whole-order factors times `scale`.
    const auto factor_derivatives = [&](int from, int to, double scale) {
      for (int m = from; m < to; ++m) {
        double rest = scale;
        for (int l = from; l < to; ++l) {
          if (l != m) rest *= c[factor[l]];
        }
        put(rest);
      }
    };
    const auto general_terms = [&](int g0, int g1, int f0, int f1, double scale) {
      for (int m = g0; m < g1; ++m) {
        double rest = scale;
        for (int i = f0; i < f1; ++i) rest *= c[factor[i]];
        for (int l = g0; l < g1; ++l) {
          if (l != m) rest *= power_factor(c[general[l].index], 0, general[l].order);
        }
        const GeneralTerm& term = general[m];
        put(rest * general_derivative(c[term.index], term.order));
      }
    };
    const double kf = kf_of[j];
    const double kr = kf * (p.reversible ? cache_.ratio[j] : 0.0);
    double gf, gr, pf, pr;
    products(p, gf, gr, pf, pr);
    factor_derivatives(p.f0, p.f1, kf * gf);
    if (p.reversible) factor_derivatives(p.r0, p.r1, -kr * gr);
    general_terms(p.gf0, p.gf1, p.f0, p.f1, kf);
    if (p.reversible) general_terms(p.gr0, p.gr1, p.r0, p.r1, -kr);
  }
  // The rate constant's own dependence on the collision partner (fall-offs)
  // or the pressure (tables): dr/dk_f = pf - ratio pr times dk_f/dc.
  for (const std::vector<int>* list : {&troe_, &falloff_plan_, &plog_plan_}) {
    for (const int jj : *list) {
      const size_t j = static_cast<size_t>(jj);
      const PlanReaction& p = plan_[j];
      const DerivRange& range = deriv_range_[j];
      if (range.extra0 == range.extra1) continue;
      double dkf = 0.0, scale = 1.0;
      if (p.kind == 2) {
        const auto* r = static_cast<const QXR_LindemannReaction*>(p.object);
        const double M = c[r->collider - 1];
        const QXR_LindemannReaction::AtT& at = cache_.falloff[static_cast<size_t>(p.slot)];
        double Pr = 0.0, lp = 0.0, F = 0.0;
        if (troe_pos_[j] >= 0 && troe_regular(static_cast<size_t>(troe_pos_[j]), Pr, lp, F)) {
          dkf = QXR_TroeReaction::concentration_slope(at, Pr, lp, F);
        } else {
          dkf = r->rate_constant_derivative(at, M);
        }
      } else {
        // k = exp(linear in ln p): dk/dp = k * slope / p between two tables.
        const double h = 1e-6 * env.p;
        if (env.p > 0.0 && h > 0.0) dkf = (plog_rate(p, env.p + h) - plog_rate(p, env.p - h)) / (2.0 * h);
        scale = QXR_R * env.T;  // dp/dc of every gas concentration
      }
      double v = 0.0;
      if (dkf != 0.0) {
        double gf, gr, pf, pr;
        products(p, gf, gr, pf, pr);
        const double drdk = pf - (p.reversible ? cache_.ratio[j] * pr : 0.0);
        v = p.kind == 2 ? drdk * dkf : drdk * dkf * scale;
      }
      for (int e = range.extra0; e < range.extra1; ++e) {
        d[2 * e] = v;
        d[2 * e + 1] = -v;
      }
    }
  }
  for (const Scaled& s : deriv_scaled_) d[s.slot] = s.nu * d[s.from];
}

template <class Sink>
void QXR_Mechanism::accumulate_jacobian(const QXR_Env& env, const double* c, size_t n, Sink& sink,
                                        double* work) const {
  if (udf) qxr::eval_udf(*this, env.c, env.T);
  if (!plan_ready_) build_plan();
  current_rate_constants(env, c);
  rate_derivatives(env, c);
  sink.derivatives(deriv_.data());
  // Reactions of other kinds: central differences of their production.
  if (objects_.empty()) return;
  double* cw = work;
  double* dw = work + n;
  std::copy(c, c + n, cw);
  QXR_Env perturbed = env;
  perturbed.c = cw;
  const auto add_objects = [&] {
    if (udf) qxr::eval_udf(*this, cw, env.T);
    for (const int j : objects_) {
      plan_[static_cast<size_t>(j)].object->add_production(perturbed, std::span<double>(dw, n));
    }
  };
  for (size_t k = 0; k < n; ++k) {
    const double h = 1e-6 * std::max(std::fabs(c[k]), 1e-10);
    std::fill(dw, dw + n, 0.0);
    cw[k] = c[k] - h;
    add_objects();
    for (size_t i = 0; i < n; ++i) dw[i] = -dw[i];
    cw[k] = c[k] + h;
    add_objects();  // w(c + h) - w(c - h)
    cw[k] = c[k];
    for (size_t i = 0; i < n; ++i) sink.entry(i, k, dw[i] / (2.0 * h));
  }
  if (udf) qxr::eval_udf(*this, c, env.T);
}

void QXR_Mechanism::concentration_jacobian(const QXR_Env& env, std::span<const double> cv, std::span<double> Jv,
                                           std::span<double> work) const {
  // Column-major n x n: each reaction's signed values into its columns, in
  // mechanism order (the order the sparse layout sums them in).
  struct Dense {
    const QXR_Mechanism& m;
    double* J;
    size_t n;
    void derivatives(const double* d) {
      const SignedTerm* produced = m.produced_.data();
      const int* src = m.deriv_src_.data();
      for (size_t j = 0; j < m.plan_.size(); ++j) {
        const PlanReaction& p = m.plan_[j];
        const DerivRange& range = m.deriv_range_[j];
        for (const auto& [e0, e1] : {std::pair{range.main0, range.main1}, std::pair{range.extra0, range.extra1}}) {
          for (int e = e0; e < e1; ++e) {
            const size_t k = static_cast<size_t>(m.deriv_col_[static_cast<size_t>(e)]);
            if (k >= n) continue;
            double* col = J + k * n;
            const int* s = src + m.deriv_src0_[static_cast<size_t>(e)];
            for (int i = p.s0; i < p.s1; ++i) col[produced[i].index] += d[s[i - p.s0]];
          }
        }
      }
    }
    void entry(size_t i, size_t k, double v) { J[i + k * n] += v; }
  };
  Dense sink{*this, Jv.data(), cv.size()};
  accumulate_jacobian(env, cv.data(), cv.size(), sink, work.data());
}

void QXR_Mechanism::concentration_jacobian(const QXR_Env& env, std::span<const double> cv,
                                           const QXR_JacobianLayout& layout, std::span<double> values,
                                           std::span<double> work) const {
  // Every value (0 without entries) summed from its signed derivatives in
  // the layout's lanes.
  struct Sparse {
    double* values;
    const QXR_JacobianLayout& layout;
    void derivatives(const double* d) {
      lane_sums<kLanes, true>(d, layout.lane_value.data(), layout.block_rows.data(), layout.block_rows.size() - 1,
                              layout.lane_words.data(), values);
    }
    void entry(size_t i, size_t k, double v) {
      const size_t q = static_cast<size_t>(layout.colptr[k]) + i;
      values[layout.position.empty() ? q : static_cast<size_t>(layout.position[q])] += v;
    }
  };
  if (!plan_ready_) build_plan();
  Sparse sink{values.data(), layout};
  accumulate_jacobian(env, cv.data(), cv.size(), sink, work.data());
}

void QXR_Mechanism::concentration_layout(int n, QXR_JacobianLayout& layout) const {
  if (!plan_ready_) build_plan();
  const size_t nn = static_cast<size_t>(std::max(n, 0));
  layout = QXR_JacobianLayout{};
  layout.n = n;
  layout.plan_size = static_cast<int>(plan_.size());
  layout.full = !objects_.empty();
  // Each reaction's distinct columns.
  layout.col0.reserve(plan_.size() + 1);
  layout.col0.push_back(0);
  for (const PlanReaction& p : plan_) {
    const size_t first = layout.cols.size();
    const auto add = [&](int k) {
      if (k < 0 || k >= n) return;
      for (size_t i = first; i < layout.cols.size(); ++i) {
        if (layout.cols[i] == k) return;
      }
      layout.cols.push_back(k);
    };
    for_each_column(p, [&](int k, int, int) { add(k); });
    layout.col0.push_back(static_cast<int>(layout.cols.size()));
  }
  // The pattern: the production entries of each reaction in each of its
  // columns, every entry when some reactions are differenced.
  const auto each_entry = [&](auto&& visit) {
    for (size_t j = 0; j < plan_.size(); ++j) {
      const PlanReaction& p = plan_[j];
      for (int c = layout.col0[j]; c < layout.col0[j + 1]; ++c) {
        const int k = layout.cols[static_cast<size_t>(c)];
        for (int i = p.s0; i < p.s1; ++i) visit(k, produced_[static_cast<size_t>(i)].index);
      }
    }
  };
  layout.colptr.reserve(nn + 1);
  layout.colptr.push_back(0);
  if (layout.full) {
    layout.rowind.reserve(nn * nn);
    for (size_t k = 0; k < nn; ++k) {
      for (size_t i = 0; i < nn; ++i) layout.rowind.push_back(static_cast<int>(i));
      layout.colptr.push_back(static_cast<int>(layout.rowind.size()));
    }
  } else {
    FlatLists rows(nn);
    each_entry([&](int k, int) { rows.count(k); });
    rows.place();
    each_entry([&](int k, int i) { rows.add(k, i); });
    layout.rowind.reserve(rows.items.size());
    for (size_t k = 0; k < nn; ++k) {
      const auto begin = rows.items.begin() + rows.start[k], end = rows.items.begin() + rows.start[k + 1];
      std::sort(begin, end);
      layout.rowind.insert(layout.rowind.end(), begin, std::unique(begin, end));
      layout.colptr.push_back(static_cast<int>(layout.rowind.size()));
    }
  }
  // Slots of every reaction's entries.
  layout.slot0.reserve(plan_.size());
  for (size_t j = 0; j < plan_.size(); ++j) {
    const PlanReaction& p = plan_[j];
    layout.slot0.push_back(static_cast<int>(layout.slots.size()));
    for (int c = layout.col0[j]; c < layout.col0[j + 1]; ++c) {
      const int k = layout.cols[static_cast<size_t>(c)];
      const auto begin = layout.rowind.begin() + layout.colptr[static_cast<size_t>(k)];
      const auto end = layout.rowind.begin() + layout.colptr[static_cast<size_t>(k) + 1];
      for (int i = p.s0; i < p.s1; ++i) {
        const auto at = std::lower_bound(begin, end, produced_[static_cast<size_t>(i)].index);
        layout.slots.push_back(static_cast<int>(at - layout.rowind.begin()));
      }
    }
  }
  // Each value's signed derivatives, in mechanism order.
  const auto each_derivative = [&](auto&& visit) {
    for (size_t j = 0; j < plan_.size(); ++j) {
      const PlanReaction& p = plan_[j];
      const DerivRange& range = deriv_range_[j];
      const auto* first = layout.cols.data() + layout.col0[j];
      const auto* last = layout.cols.data() + layout.col0[j + 1];
      for (const auto& [e0, e1] : {std::pair{range.main0, range.main1}, std::pair{range.extra0, range.extra1}}) {
        for (int e = e0; e < e1; ++e) {
          const int k = deriv_col_[static_cast<size_t>(e)];
          if (k < 0 || k >= n) continue;
          const int pos = static_cast<int>(std::find(first, last, k) - first);
          const int* slot = layout.slots.data() + layout.slot0[j] + pos * (p.s1 - p.s0);
          const int* src = deriv_src_.data() + deriv_src0_[static_cast<size_t>(e)];
          for (int i = 0; i < p.s1 - p.s0; ++i) visit(slot[i], src[i]);
        }
      }
    }
  };
  FlatLists lists(layout.rowind.size());
  each_derivative([&](int q, int) { lists.count(q); });
  lists.place();
  each_derivative([&](int q, int src) { lists.add(q, src); });
  build_lanes<kLanes>(lists, true, static_cast<int>(deriv_.size()) - 1, layout.lane_value, layout.block_rows,
                      layout.lane_words);
}

void QXR_RedirectLayout(QXR_JacobianLayout& layout, std::span<const int> to) {
  layout.position.assign(to.begin(), to.end());
  for (int& q : layout.lane_value) {
    if (q >= 0) q = layout.position[static_cast<size_t>(q)];
  }
}

namespace {

// d log10 F_cent/dT of a Troe fall-off from the exponentials e of its
// exponents -T**/T, -T/T***, -T/T* at T, the weights w3 = 1 - alpha and
// w1 = alpha (0, with T*** or T* infinite, for a term left out).
double troe_centre_slope(const double e[3], double w3, double w1, double T1, double T2, double T3, double T) {
  const double e3 = w3 * e[1], e1 = w1 * e[2];
  double Fcent = 1e-300 + e[0];
  Fcent += e3;
  Fcent += e1;
  const double dFcent = T2 / (T * T) * e[0] - e3 / T3 - e1 / T1;
  return dFcent / (Fcent * 2.302585092994045684);
}

}  // namespace

void QXR_Mechanism::derivative_constants(const QXR_Env& env) const {
  unsigned long long T_bits;
  std::memcpy(&T_bits, &env.T, sizeof T_bits);
  if (slopes_valid_ && slopes_T_bits_ == T_bits && slopes_generation_ == env.generation) return;
  // d ln k/dT = (beta + Ea/(R T))/T of the varying Arrhenius expressions in
  // one pass (their exponents x are those of this T), QXR_ArrheniusLogSlope
  // where k is held (|x| > 170 or a NaN); 0 for the constants.
  const size_t m = arr_varying_;
  const double inv_RT = env.inv_RT, T = env.T;
  const double* __restrict beta = arr_beta_.data();
  const double* __restrict Ea = arr_Ea_.data();
  const double* __restrict x = arr_x_.data();
  double* __restrict slope = arr_slope_.data();
  for (size_t i = 0; i < m; ++i) slope[i] = (beta[i] + Ea[i] * inv_RT) / T;
  if (count_beyond(x, m, QXR_EXP_MAX) > 0.0) {
    for (size_t i = 0; i < m; ++i) {
      if (!(std::fabs(x[i]) <= QXR_EXP_MAX)) slope[i] = QXR_ArrheniusLogSlope(arr_A_[i], beta[i], Ea[i], env);
    }
  }
  // d ln(k_r/k_f)/dT = sum nu d gc/dT.
  const double* dgc = qxr::state().dgc_dT.data();
  const SignedTerm* eq = equilibrium_.data();
  for (int w = 0; w <= kSlopeTerms; ++w) {
    const std::vector<int>& plan = slope_plan_[static_cast<size_t>(w)];
    kSlopeSums[static_cast<size_t>(w)](plan.size(), plan.data(), slope_index_[static_cast<size_t>(w)].data(),
                                       slope_nu_[static_cast<size_t>(w)].data(), dgc, eq_slope_.data());
  }
  for (const int j : slope_other_) {
    const PlanReaction& p = plan_[static_cast<size_t>(j)];
    double s = 0.0;
    for (int i = p.e0; i < p.e1; ++i) s += eq[i].nu * dgc[eq[i].index];
    eq_slope_[static_cast<size_t>(j)] = s;
  }
  for (size_t t = 0; t < rate_plan_.size(); ++t) {
    const size_t j = static_cast<size_t>(rate_plan_[t]);
    record_ratio_[2 * t] = cache_.ratio[j];
    record_ratio_[2 * t + 1] = eq_slope_[j];
  }
  slopes_valid_ = true;
  slopes_T_bits_ = T_bits;
  slopes_generation_ = env.generation;
}

void QXR_Mechanism::temperature_derivative(const QXR_Env& env, std::span<const double> cv, std::span<double> dwdT,
                                           std::span<double> work) const {
  if (!plan_ready_) build_plan();
  current_rate_constants(env, cv.data());
  temperature_slopes(env, cv, dwdT, work);
}

void QXR_Mechanism::jacobian(const QXR_Env& env, std::span<const double> c, const QXR_JacobianLayout& layout,
                             std::span<double> values, std::span<double> dwdT, std::span<double> work,
                             std::span<double> w) const {
  concentration_jacobian(env, c, layout, values, work);
  temperature_slopes(env, c, dwdT, work);
  if (!w.empty()) production_from_constants(env, w);
}

void QXR_Mechanism::temperature_slopes(const QXR_Env& env, std::span<const double> cv, std::span<double> dwdT,
                                       std::span<double> work) const {
  const double* c = cv.data();
  derivative_constants(env);
  const size_t n = cv.size();
  const int* factor = factor_.data();
  const GeneralTerm* general = general_.data();
  double* out = dwdT.data();
  // The environment at T +- h for the pieces that are differenced: the
  // smooth pressure tables with a step of 1e-6 T, the other kinds (user
  // expressions) with 1e-4 T.
  const double h_table = 1e-6 * std::max(env.T, 1.0), h = 1e-4 * std::max(env.T, 1.0);
  // Troe fall-off i: from the exponentials of F_cent formed with the rate
  // constants at this T.
  const auto centre_slope_of = [&](int troe) {
    const size_t i = static_cast<size_t>(troe);
    return troe_centre_slope(centre_e_.data() + 3 * i, troe_w3_[i], troe_w1_[i], troe_T1_[i], troe_T2_[i],
                             troe_T3_[i], env.T);
  };
  const auto shifted = [&](double T) {
    QXR_Env e = env;
    e.T = T;
    e.lnT = std::log(T);
    e.inv_RT = 1.0 / (QXR_R * T);
    e.p = env.p * (T / env.T);
    return e;
  };
  // dk_f/dT of a planned reaction.
  const auto rate_slope = [&](size_t j) {
    const PlanReaction& p = plan_[j];
    const double kf = cache_.kf[j];
    if (p.kind == 1) return kf * arr_slope_[static_cast<size_t>(arr_of_[j][0])];
    if (p.kind == 2) {
      const auto* r = static_cast<const QXR_LindemannReaction*>(p.object);
      const double M = r->collider > 0 ? c[r->collider - 1] : 0.0;
      const QXR_LindemannReaction::AtT& at = cache_.falloff[static_cast<size_t>(p.slot)];
      const double slope0 = arr_slope_[static_cast<size_t>(arr_of_[j][0])];
      const double slope_inf = arr_slope_[static_cast<size_t>(arr_of_[j][1])];
      double Pr = 0.0, lp = 0.0, F = 0.0;
      if (troe_pos_[j] >= 0 && troe_regular(static_cast<size_t>(troe_pos_[j]), Pr, lp, F)) {
        return QXR_TroeReaction::temperature_slope(at.f1, Pr, lp, F, kf, centre_slope_of(troe_pos_[j]), slope0,
                                                   slope_inf);
      }
      return r->rate_constant_temperature_derivative(at, M, env.T, slope0, slope_inf);
    }
    // Pressure tables: k at T +- h with the pressure R T sum c moving along.
    const auto* r = static_cast<const QXR_PlogReaction*>(p.object);
    return (r->rate_constant(shifted(env.T + h_table)) - r->rate_constant(shifted(env.T - h_table))) /
           (2.0 * h_table);
  };
  // r = k_f (F - ratio R) with the concentration products F and R fixed;
  // d ratio/dT = ratio sum nu d gc/dT. The records group by group with
  // their dk_f/dT, the others term by term.
  double* dk = record_dk_.data();
  const double* k = rate_k_.data();
  const double* slope = arr_slope_.data();
  for (size_t i = 0; i < arrhenius_records_.size(); ++i) {
    const size_t t = static_cast<size_t>(arrhenius_records_[i]);
    dk[t] = k[2 * t] * slope[arrhenius_record_expr_[i]];
  }
  for (const std::vector<int>* list : {&troe_, &falloff_plan_, &plog_plan_}) {
    for (const int j : *list) {
      const int t = rate_record_[static_cast<size_t>(j)];
      if (t >= 0) dk[t] = rate_slope(static_cast<size_t>(j));
    }
  }
  double* v = slope_progress_.data();
  size_t t = 0;
  for (const Group& g : rate_groups_) {
    kSlopeLoops[static_cast<size_t>(g.a * kRateWidths + g.b)](rate_words_.data() + g.first, g.count, c, dk + t,
                                                              k + 2 * t, record_ratio_.data() + 2 * t,
                                                              record_reversible_.data() + t, v + 2 * t);
    t += static_cast<size_t>(g.count);
  }
  for (const int jj : general_rates_) {
    const size_t j = static_cast<size_t>(jj);
    const PlanReaction& p = plan_[j];
    const double kf = cache_.kf[j], dkf = rate_slope(j);
    double F = product_over(factor, p.f0, p.f1, c, 1.0);
    for (int i = p.gf0; i < p.gf1; ++i) F *= power_factor(c[general[i].index], 0, general[i].order);
    double drdT = dkf * F;
    if (p.reversible) {
      double R = product_over(factor, p.r0, p.r1, c, 1.0);
      for (int i = p.gr0; i < p.gr1; ++i) R *= power_factor(c[general[i].index], 0, general[i].order);
      const double ratio = cache_.ratio[j];
      drdT -= (dkf * ratio + kf * ratio * eq_slope_[j]) * R;
    }
    const int slot = rate_slot_[j];
    v[slot] = drdT;
    v[slot + 1] = -drdT;
  }
  for (const Scaled& s : scaled_) v[s.slot] = s.nu * v[s.from];
  lane_sums<kLanes, false>(v, lane_species_.data(), block_entries_.data(), block_entries_.size() - 1,
                           entry_words_.data(), out);
  // Reactions of other kinds: their production at T +- h.
  if (objects_.empty()) return;
  double* dw = work.data();
  std::fill(dw, dw + n, 0.0);
  const auto add_objects = [&](double T, double sign) {
    const QXR_Env e = QXR_MakeEnv(cv, T);
    if (udf) qxr::eval_udf(*this, c, T);
    double* w = dw + n;
    std::fill(w, w + n, 0.0);
    for (const int j : objects_) plan_[static_cast<size_t>(j)].object->add_production(e, std::span<double>(w, n));
    for (size_t i = 0; i < n; ++i) dw[i] += sign * w[i];
  };
  add_objects(env.T + h, 1.0);
  add_objects(env.T - h, -1.0);
  for (size_t i = 0; i < n; ++i) out[i] += dw[i] / (2.0 * h);
  // The library's environment and the block's values at T again.
  QXR_MakeEnv(cv, env.T);
  if (udf) qxr::eval_udf(*this, c, env.T);
}
