#include "quillax/modQXR.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <typeinfo>
#include <utility>

#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "input/INP_read.h"
#include "input/STR_proc.h"
#include "quillax/QXRG_ReadGasinp.h"
#include "quillax/QXRI.h"
#include "quillax/QXRS.h"
#include "quillax/QXRSG.h"
#include "quillax/QXRS_ReadSurfinp.h"
#include "quillax/QXS.h"
#include "quillax/QXSG.h"
#include "quillax/QXSS.h"
#include "quillax/mod_thermdata.h"
#include "qxr_state.h"
#include "qxs_state.h"
#include "utils90/exceptions.h"
#include "utils90/listout.h"
#include "utils90/vector_clones.h"

namespace qxr {

ReactionState& state() {
  static ReactionState* s = new ReactionState;
  return *s;
}

}  // namespace qxr

using qxr::state;

// ---- library tables ------------------------------------------------------------------

QXR_Capacities& QXR_capacities() { return state().caps; }

void QXR_Init() {
  auto& s = state();
  const auto size = [](int n) { return static_cast<size_t>(std::max(n, 0)); };
  s.gas = QXR_Mechanism{};
  for (auto& m : s.surface) m = QXR_Mechanism{};
  s.info.fill(qxr::MechanismInfo{});
  s.current = 0;
  s.marks_for = 0;
  s.rf.assign(size(s.caps.qxrgumax), 0.0);
  s.registry.clear();
  s.registry.reserve(size(s.caps.qxrsmax));
  s.arrhenius.clear();
  s.arrhenius.reserve(size(s.caps.qxrsmax));
  s.stick.clear();
  s.stick.reserve(size(s.caps.qxrssmax));
  s.arrhenius_dep.clear();
  s.arrhenius_dep.reserve(size(s.caps.qxrsdepmax));
  s.stick_dep.clear();
  s.stick_dep.reserve(size(s.caps.qxrsdepmax));
  s.global.clear();
  s.global.reserve(size(s.caps.qxrsgmax));
  s.inhibition.assign(size(s.caps.qxri1max), qxr::Inhibition{});
  s.inhibition_factors.clear();
  s.inhibition_factors.reserve(size(s.caps.qxri2max));
  s.inhibition_summands.clear();
  s.inhibition_summands.reserve(size(s.caps.qxri3max));
  s.user_rates = false;
  s.initialised = true;
  qxr::invalidate();
  INP_at_exit(QXR_Free);
}

void QXR_Free() {
  auto& s = state();
  s.gas = QXR_Mechanism{};
  for (auto& m : s.surface) m = QXR_Mechanism{};
  s.rf = {};
  s.registry = {};
  s.arrhenius = {};
  s.stick = {};
  s.arrhenius_dep = {};
  s.stick_dep = {};
  s.global = {};
  s.inhibition = {};
  s.inhibition_factors = {};
  s.inhibition_summands = {};
  s.user_rates = false;
  s.thermo = {};
  s.g = {};
  s.ln_c0 = {};
  s.gc = {};
  s.h = {};
  s.h_elsewhere = {};
  s.dgc_dT = {};
  s.egc = {};
  s.agc = {};
  s.marks = {};
  s.jacobian_work = {};
  s.inert = {};
  s.current = 0;
  s.marks_for = 0;
  s.initialised = false;
  qxr::invalidate();
}

void QXR_Reset() {
  QXR_Free();
  auto& s = state();
  s.caps = QXR_Capacities{};
  s.monitor = 0;
  s.motz_wise = false;
  s.info.fill(qxr::MechanismInfo{});
}

void QXR_SetMonitor(int level) { state().monitor = level; }
int QXR_Monitor() { return state().monitor; }

QXR_Mechanism& QXR_GasMechanism() { return state().gas; }
QXR_Mechanism& QXR_SurfaceMechanism(int id) { return state().surface[static_cast<size_t>(id - 1)]; }

std::span<double> QXR_UserRates() { return state().rf; }

void QXR_RecordError(std::string_view message) { COND_raise(QXS_ERR_MECHANISM(), message); }

namespace qxr {

void report_input(std::string_view message) {
  INP_error_message(message);
  QXR_RecordError(message);
}

}  // namespace qxr

// ---- evaluation environment ---------------------------------------------------------

namespace qxr {

void prepare_tables() {
  auto& s = state();
  const int n = QXS_count();
  s.thermo.assign(static_cast<size_t>(n), Thermo{});
  s.g.assign(static_cast<size_t>(n), 0.0);
  s.ln_c0.assign(static_cast<size_t>(n), 0.0);
  s.gc.assign(static_cast<size_t>(n), 0.0);
  s.h.assign(static_cast<size_t>(n), 0.0);
  s.dgc_dT.assign(static_cast<size_t>(n), 0.0);
  s.egc.assign(2 * (static_cast<size_t>(n) + 1), 1.0);
  s.agc.assign(2 * (static_cast<size_t>(n) + 1), 0.0);
  ++s.generation;
  s.env_valid = s.egc_valid = false;
  for (int k = 1; k <= n; ++k) {
    const auto& r = qxs::rec(k);
    auto& t = s.thermo[static_cast<size_t>(k - 1)];
    t.has = !r.isdummy && r.hcpinfo[1] >= 0.0;
    t.Tl = r.hcpinfo[0];
    t.Tm = r.hcpinfo[1];
    t.Th = r.hcpinfo[2];
    t.lo = r.lo;
    t.hi = r.hi;
    t.lo3 = {t.lo[2] / 3.0, t.lo[3] / 3.0};
    t.hi3 = {t.hi[2] / 3.0, t.hi[3] / 3.0};
    switch (r.typeqxs) {
      case QXS_TYPE_GAS:
      case QXS_TYPE_THIRD_BODY:
        t.c0_kind = 1;
        break;
      case QXS_TYPE_SURFACE:
      case QXS_TYPE_LIQUID:
        t.ln_c0 = std::log(QXS_c0(k, 1.0));
        break;
      default:
        break;
    }
  }
  s.species_count = n;
  prepare_surface_rows();
  prepare_global_rows();
  s.tables_ready = true;
}

}  // namespace qxr

namespace {

unsigned long long bits_of(double x) {
  unsigned long long b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// g = h - T s, ln c0, gc = g/(R T) - ln c0 and d gc/dT of every species at
// T; d(g/(R T))/dT = -h/(R T^2) holds on the extrapolated ranges too (cp
// held constant there).
void species_values(qxr::ReactionState& s, double T, double lnT, double inv_RT) {
  const double ln_c0_gas = std::log(12186.600415236922 / T);
  const double inv_T = 1.0 / T, inv_RT2 = inv_RT * inv_T;
  const size_t n = s.thermo.size();
  // h - T s with the evaluation of the thermodynamic data: the lower range
  // below the switch temperature, values held at the bounds and continued
  // with the heat capacity of the nearest bound outside them.
  for (size_t k = 0; k < n; ++k) {
    const qxr::Thermo& t = s.thermo[k];
    s.ln_c0[k] = t.c0_kind == 1 ? ln_c0_gas : t.ln_c0;
    const double dc0 = t.c0_kind == 1 ? inv_T : 0.0;  // d(-ln c0)/dT
    if (!t.has) {
      s.g[k] = 0.0;
      s.h[k] = 0.0;
      s.gc[k] = -s.ln_c0[k];
      s.dgc_dT[k] = dc0;
      continue;
    }
    const double *a, *third;  // coefficients, and a2/3, a3/3
    double Te;
    if (T < t.Tl) {
      a = t.lo.data();
      third = t.lo3.data();
      Te = t.Tl;
    } else if (T < t.Tm) {
      a = t.lo.data();
      third = t.lo3.data();
      Te = T;
    } else {
      a = t.hi.data();
      third = t.hi3.data();
      Te = std::min(T, t.Th);
    }
    double h = ((((a[4] * Te / 5.0 + a[3] / 4.0) * Te + third[0]) * Te + a[1] / 2.0) * Te + a[0]) * Te + a[5];
    double sv = (((a[4] * Te / 4.0 + third[1]) * Te + a[2] / 2.0) * Te + a[1]) * Te +
                a[0] * (Te == T ? lnT : std::log(Te)) + a[6];
    if (T != Te) {
      const double cp = (((a[4] * Te + a[3]) * Te + a[2]) * Te + a[1]) * Te + a[0];
      h += (T - Te) * cp;
      sv += cp * std::log((T < 1.0 ? 1.0 : T) / Te);
    }
    s.h[k] = h;
    s.g[k] = h - T * sv;
    s.gc[k] = s.g[k] * inv_RT - s.ln_c0[k];
    s.dgc_dT[k] = dc0 - h * inv_RT2;
  }
}

}  // namespace

std::span<const double> QXR_SpeciesEnthalpies(double T) {
  auto& s = state();
  const bool current = s.tables_ready && s.species_count == QXS_count() && s.env_valid && s.env_T_bits == bits_of(T);
  if (current) return s.h;
  // Another temperature (the slope of the energy row, the start): h alone,
  // in storage of its own, so that an environment formed at the rates'
  // temperature keeps its species values.
  s.h_elsewhere.resize(static_cast<size_t>(QXS_count()));
  for (size_t k = 0; k < s.h_elsewhere.size(); ++k) s.h_elsewhere[k] = QXS_h(static_cast<int>(k) + 1, T);
  return s.h_elsewhere;
}

QXR_Env QXR_MakeEnv(std::span<const double> c, double T) {
  auto& s = state();
  if (!s.tables_ready || s.species_count != QXS_count()) qxr::prepare_tables();
  QXR_Env env;
  env.c = c.data();
  env.T = T;
  const unsigned long long T_bits = bits_of(T);
  if (!s.env_valid || s.env_T_bits != T_bits) {
    s.env_lnT = std::log(T);
    s.env_inv_RT = 1.0 / (QXR_R * T);
    species_values(s, T, s.env_lnT, s.env_inv_RT);
    s.env_valid = true;
    s.env_T_bits = T_bits;
  }
  env.lnT = s.env_lnT;
  env.inv_RT = s.env_inv_RT;
  env.g = s.g.data();
  env.ln_c0 = s.ln_c0.data();
  env.gc = s.gc.data();
  env.generation = s.generation;
  // Gas pressure from the concentrations of the gas species, wherever the
  // registry holds them.
  double sum = 0.0;
  for (const qxs::GasEntry& gas : qxs::state().gas) {
    const size_t i = static_cast<size_t>(gas.ref - 1);
    if (i < c.size()) sum += c[i];
  }
  env.p = QXR_R * T * sum;
  return env;
}

UTL_VECTOR_CLONES
const qxr::ReactionState& qxr::species_exponentials(const QXR_Env& env) {
  auto& s = state();
  const unsigned long long T_bits = bits_of(env.T);
  if (!s.egc_valid || s.egc_T_bits != T_bits) {
    s.gc_max = 0.0;
    const size_t n = s.gc.size();
    double* __restrict e = s.egc.data();
    double* __restrict inv = e + n + 1;
    double* __restrict a = s.agc.data();
    for (size_t k = 0; k < n; ++k) {
      const double x = s.gc[k];
      e[k] = std::fabs(x) < 690.0 ? std::exp(x) : 0.0;
      a[k] = a[n + 1 + k] = std::fabs(x);
      s.gc_max = std::max(s.gc_max, std::fabs(x));
    }
    // The reciprocals in a pass of their own (vectorised), 0 where exp(gc)
    // is: 1/0 is replaced.
    for (size_t k = 0; k < n; ++k) inv[k] = 1.0 / e[k];
    for (size_t k = 0; k < n; ++k) {
      if (e[k] == 0.0) inv[k] = 0.0;
    }
    if (std::isnan(s.gc_max)) s.gc_max = HUGE_VAL;
    s.egc_valid = true;
    s.egc_T_bits = T_bits;
  }
  return s;
}

namespace {

// exp(x) for |x| <= 700, within an ulp or two of std::exp, in straight-line
// arithmetic that the compiler vectorises: x = k ln 2 + r, exp(r) by its
// series, 2^k in the exponent.
inline double exp_kernel(double x) {
  constexpr double log2e = 1.4426950408889634;
  constexpr double shift = 6755399441055744.0;  // 1.5 2^52: adding it rounds to an integer
  constexpr double ln2_hi = 6.93147180369123816490e-01, ln2_lo = 1.90821492927058770002e-10;
  const double t = x * log2e + shift;
  const double k = t - shift;  // nearest integer to x / ln 2
  const double r = (x - k * ln2_hi) - k * ln2_lo;
  // exp(r) = 1 + r + r^2 P(r), P to r^11 (error below 1e-17), in Estrin's
  // scheme for a short dependency chain.
  const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  const double q0 = 0.5 + r * (1.0 / 6.0), q1 = 1.0 / 24.0 + r * (1.0 / 120.0);
  const double q2 = 1.0 / 720.0 + r * (1.0 / 5040.0), q3 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
  const double q4 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0), q5 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
  const double p = (q0 + r2 * q1) + r4 * (q2 + r2 * q3) + r8 * (q4 + r2 * q5);
  // 2^k: the low bits of t hold k; k + 1023 is the biased exponent.
  const std::uint64_t scale = (std::bit_cast<std::uint64_t>(t) + 1023u) << 52;
  return (1.0 + (r + r * r * p)) * std::bit_cast<double>(scale);
}

}  // namespace

void QXR_ExpOf(std::span<const double> xv, std::span<double> ev) {
  const double* __restrict x = xv.data();
  double* __restrict e = ev.data();
  const size_t n = xv.size();
  for (size_t i = 0; i < n; ++i) e[i] = exp_kernel(x[i]);
}

double QXR_ExpBeyondClamp(double A, double x) {
  if (A == 0.0 || !std::isfinite(A)) return A * (x > 0.0 ? QXR_EXP_MINUS170 : QXR_EXP_PLUS170);
  const double ln_k = std::clamp(std::log(std::fabs(A)) - x, -QXR_LN_RATE_MAX, QXR_LN_RATE_MAX);
  return std::copysign(std::exp(ln_k), A);
}

double QXR_TableArrhenius(double A, double beta, double Ea, double T) {
  // k = A exp(-y), y = Ea/(R T) - beta ln T; a NaN y gives A exp(170) with a
  // temperature exponent and A exp(-170) without.
  const double x = Ea / (QXR_R * T);
  const double y = beta != 0.0 ? x - beta * std::log(T) : x;
  if (std::fabs(y) <= QXR_EXP_MAX) return A * std::exp(-y);
  if (std::isnan(y)) return A * (beta != 0.0 ? QXR_EXP_PLUS170 : QXR_EXP_MINUS170);
  return QXR_ExpBeyondClamp(A, y);
}

// ---- reactions ------------------------------------------------------------------------

void QXR_SortSlots(QXR_Slots& slots) {
  std::sort(slots.begin(), slots.begin() + 3, std::greater<int>());
  std::sort(slots.begin() + 3, slots.end(), std::greater<int>());
}

namespace {

inline double power_factor(double x, int kind, double order) {
  if (kind == 1) return x;
  if (kind == 2) return x * x;
  return x <= 0.0 ? 0.0 : std::pow(x, order);
}

}  // namespace

void QXR_Reaction::prepare() {
  const auto factor = [](const QXR_Term& t) {
    const int kind = t.order == 1.0 ? 1 : (t.order == 2.0 ? 2 : 0);
    return Factor{t.species - 1, kind, t.order, t.coefficient};
  };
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
    if (takes_part(t.species)) fwd_.push_back(factor(t));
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

void QXR_Reaction::add_production(const QXR_Env& env, std::span<double> w) const {
  const double r = net_rate(env);
  double* out = w.data();
  for (const auto& f : fwd_) out[f.index] -= f.nu * r;
  for (const auto& f : rev_) out[f.index] += f.nu * r;
}

double QXR_Reaction::delta_g(const QXR_Env& env) const {
  double dg = 0.0;
  for (const auto& t : gibbs_) dg += t.nu * env.g[t.index];
  return dg;
}

namespace {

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
  for (size_t i = 0; i < 6; ++i) {
    if (!accept_species(slots[i])) continue;
    (i < 3 ? reactants : products).push_back({slots[i], 1.0, 1.0});
  }
  n_reactants = static_cast<int>(reactants.size());
  n_products = static_cast<int>(products.size());
  prepared_ = false;
}

int QXR_Reaction::conc_exponent() const { return rate_dimension() - reactant_dimension(); }

int QXR_Reaction::rate_dimension() const { return -3; }

double QXR_Reaction::reverse_product(const double* c) const { return product_of(rev_, c); }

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
    if (takes_part(t.species)) d += QXS_ConcDimension(t.species) * t.order;
  }
  return -static_cast<int>(std::lround(d));
}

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
  const double k = kf ? *kf : rate_constant(env);
  return k / kc(env);
}

void QXR_Reaction::check_balance() const {
  QXS_balance tally;
  tally.reset();
  for (const auto& t : reactants) tally.add(t.species, -t.coefficient);
  for (const auto& t : products) tally.add(t.species, t.coefficient);
  tally.check();
}

// ---- mechanisms --------------------------------------------------------------------------

namespace {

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
  return first * 0x9E3779B97F4A7C15ULL + (second ^ (second >> 29));
}

}  // namespace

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
  if (check_duplicate && has_duplicate(*reaction)) qxr::warn_duplicate(qxr::reaction_equation(*reaction));
  reaction->n_reactants = static_cast<int>(reaction->reactants.size());
  reaction->n_products = static_cast<int>(reaction->products.size());
  reaction->prepare();
  if (dynamic_cast<QXR_PlogReaction*>(reaction.get())) has_plog_ = true;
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
  return a >= 1.0 && a <= 8.0 && a == std::floor(a) ? static_cast<int>(a) : 0;
}

inline double product_over(const int* index, int from, int to, const double* v, double start) {
  for (int i = from; i < to; ++i) start *= v[index[i]];
  return start;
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
      n_plog += std::max(static_cast<const QXR_PlogReaction&>(r).n_terms, 0);
    }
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
      if (!r.takes_part(t.species)) equilibrium_.push_back({t.species - 1, -t.coefficient});
    }
    for (const auto& t : r.products) {
      if (!r.takes_part(t.species)) equilibrium_.push_back({t.species - 1, t.coefficient});
    }
    p.e1 = size(equilibrium_);
    p.whole_nu = true;
    for (int i = p.e0; i < p.e1; ++i) {
      p.whole_nu = p.whole_nu && small_whole(equilibrium_[static_cast<size_t>(i)].nu) > 0;
    }
    for (int side = 0; side < 2; ++side) {
      (side == 0 ? p.n0 : p.d0) = size(factor_);
      for (int i = p.e0; i < p.e1 && p.whole_nu; ++i) {
        const SignedTerm& t = equilibrium_[static_cast<size_t>(i)];
        if ((t.nu > 0.0) == (side == 0)) factor_.insert(factor_.end(), static_cast<size_t>(small_whole(t.nu)), t.index);
      }
      (side == 0 ? p.n1 : p.d1) = size(factor_);
    }
    if (p.kind == 0) objects_.push_back(size(plan_));
    plan_.push_back(p);
  }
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
  plan_ready_ = true;
}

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

// Item i of a record of 32-bit items held two to a word, the first in the
// low half.
inline std::uint32_t item(const std::uint64_t* w, int i) { return static_cast<std::uint32_t>(w[i / 2] >> (32 * (i % 2))); }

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
constexpr int kRateWidths = 4;   // 0 .. 3 factors a side
constexpr int kRatioWidths = 9;  // 0 .. 8 factors in all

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

namespace {

// Lays out lists of source positions for lane_sums: the outputs (with
// entries unless `all`), longest lists first, kLanes to a block; short
// lanes read `zero`.
// Lists of ints kept end to end: list k is items[start[k] .. start[k + 1]).
// Filled in two passes over the same entries: count(k) for each, then
// place() and add(k, value) for each in the same order.
struct FlatLists {
  std::vector<int> start, items;
  std::vector<int> fill;  // next free item of each list while filling

  explicit FlatLists(size_t n) : start(n + 1, 0) {}
  void count(int k) { ++start[static_cast<size_t>(k) + 1]; }
  void place() {
    for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    items.resize(static_cast<size_t>(start.back()));
    fill.assign(start.begin(), start.end() - 1);
  }
  void add(int k, int value) { items[static_cast<size_t>(fill[static_cast<size_t>(k)]++)] = value; }
  size_t size() const { return start.size() - 1; }
  std::span<const int> operator[](size_t k) const {
    return {items.data() + start[k], static_cast<size_t>(start[k + 1] - start[k])};
  }
};

template <int kLanes, class Lists>
void build_lanes(const Lists& lists, bool all, int zero, std::vector<int>& lanes,
                 std::vector<int>& block, std::vector<std::uint64_t>& words) {
  // Longest lists first, equal lengths in list order: a counting sort by
  // length, stable like std::stable_sort.
  size_t longest = 0, count = 0;
  for (size_t k = 0; k < lists.size(); ++k) {
    if (!all && lists[k].empty()) continue;
    longest = std::max(longest, static_cast<size_t>(lists[k].size()));
    ++count;
  }
  std::vector<size_t> next(longest + 2, 0);
  for (size_t k = 0; k < lists.size(); ++k) {
    if (all || !lists[k].empty()) ++next[longest - lists[k].size() + 1];
  }
  for (size_t d = 1; d < next.size(); ++d) next[d] += next[d - 1];
  std::vector<int> outputs(count);
  for (size_t k = 0; k < lists.size(); ++k) {
    if (all || !lists[k].empty()) outputs[next[longest - lists[k].size()]++] = static_cast<int>(k);
  }
  lanes.clear();
  block.assign(1, 0);
  words.clear();
  for (size_t first = 0; first < outputs.size(); first += kLanes) {
    const size_t rows = lists[static_cast<size_t>(outputs[first])].size();  // the longest of the block
    for (size_t lane = 0; lane < kLanes; ++lane) lanes.push_back(first + lane < outputs.size() ? outputs[first + lane] : -1);
    for (size_t row = 0; row < rows; ++row) {
      std::uint32_t at[kLanes];
      for (size_t lane = 0; lane < kLanes; ++lane) {
        const int k = lanes[first + lane];
        const bool filled = k >= 0 && row < lists[static_cast<size_t>(k)].size();
        at[lane] = static_cast<std::uint32_t>(filled ? lists[static_cast<size_t>(k)][row] : zero);
      }
      for (size_t lane = 0; lane < kLanes; lane += 2) words.push_back(at[lane] | static_cast<std::uint64_t>(at[lane + 1]) << 32);
    }
    block.push_back(block.back() + static_cast<int>(rows));
  }
}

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

namespace {

// The number of x[0 .. m) with |x| > limit or NaN.
double count_beyond(const double* __restrict x, size_t m, double limit) {
  double n = 0.0;
  for (size_t i = 0; i < m; ++i) n += std::fabs(x[i]) <= limit ? 0.0 : 1.0;
  return n;
}

}  // namespace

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

namespace {

// Sums source entries into outputs, each output in a register: blocks of
// kLanes outputs (`lanes`, -1 for none) with rows of kLanes source
// positions (two to a word, the first in the low half); each output starts
// from its current value, or from 0 with kSet.
template <int kLanes, bool kSet>
void lane_sums(const double* __restrict src, const int* lanes, const int* block, size_t n_blocks,
               const std::uint64_t* word, double* out) {
  static_assert(kLanes % 2 == 0);
  constexpr int kWords = kLanes / 2;  // per row
  double sink = 0.0;                  // the missing lanes of the last block
  for (size_t b = 0; b < n_blocks; ++b) {
    const int* k = lanes + kLanes * b;
    double* to[kLanes];
    double sum[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      to[l] = k[l] >= 0 ? out + k[l] : &sink;
      sum[l] = kSet ? 0.0 : *to[l];
    }
    for (int e = kWords * block[b]; e < kWords * block[b + 1]; e += kWords) {
      for (int i = 0; i < kWords; ++i) {
        const std::uint64_t w = word[e + i];
        sum[2 * i] += src[static_cast<std::uint32_t>(w)];
        sum[2 * i + 1] += src[w >> 32];
      }
    }
    for (int l = 0; l < kLanes; ++l) *to[l] = sum[l];
  }
}

}  // namespace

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

void QXR_Mechanism::determine_surface_type() {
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

// ---- equations ----------------------------------------------------------------------------

QXR_rclist QXR_BuildList(std::span<const QXR_ParsedTerm> terms) {
  QXR_rclist list;
  list.reserve(terms.size());
  for (const auto& t : terms) list.push_back({t.species, t.coefficient, t.coefficient});
  return list;
}

namespace {

enum class Side { left, right };

// Reads the terms of one side. Returns false after a report; `empty` is set
// when nothing at all was read on the left-hand side.
bool read_side(QXR_ItemSource& source, Side side, std::vector<QXR_ParsedTerm>& terms, bool& empty) {
  bool anything = false;
  empty = false;
  while (true) {
    double coefficient = 1.0;
    if (source.number(coefficient)) anything = true;
    int species = 0;
    if (!source.species(species)) {
      if (side == Side::left && !anything) {
        empty = true;
        return false;
      }
      source.report("Species name expected");
      QXR_RecordError("Species name expected");
      return false;
    }
    anything = true;
    terms.push_back({species, coefficient});
    if (!source.plus()) return true;
  }
}

}  // namespace

bool QXR_ParseEquation(QXR_ItemSource& source, QXR_Reaction& reaction) {
  std::vector<QXR_ParsedTerm> left, right;
  bool empty = false;
  if (!read_side(source, Side::left, left, empty)) return false;
  const char separator = source.take_separator();
  if (separator != '>' && separator != '=') {
    source.report("No valid reaction equation");
    QXR_RecordError("No valid reaction equation");
    return false;
  }
  reaction.reversible = separator == '=' ? 1 : 0;
  reaction.reactants = QXR_BuildList(left);
  if (!read_side(source, Side::right, right, empty)) return false;
  reaction.products = QXR_BuildList(right);
  reaction.n_reactants = static_cast<int>(reaction.reactants.size());
  reaction.n_products = static_cast<int>(reaction.products.size());
  reaction.check_balance();
  return true;
}

void QXR_SetSpecies(QXR_Reaction& reaction, const QXR_Slots& slots) { reaction.set_species(slots); }

// ---- fixed-column helpers -------------------------------------------------------------------

namespace qxr {

std::string card80(std::string_view raw) {
  // The usual card holds no tab or control character in its 80 columns:
  // copied as it stands (a loop without early exit, which vectorises).
  const std::string_view head = raw.substr(0, std::min<size_t>(raw.size(), 80));
  unsigned char controls = 0;
  for (const char ch : head) {
    const auto c = static_cast<unsigned char>(ch);
    controls |= static_cast<unsigned char>((c < 32) | (c == 127));
  }
  if (controls == 0) {
    std::string out(head);
    out.resize(80, ' ');
    return out;
  }
  // Blank-filled first; a tab moves on to the next multiple of 8 (80 is one).
  std::string out(80, ' ');
  size_t n = 0;
  for (char ch : raw) {
    if (n >= 80) break;
    if (ch == '\t') {
      n = (n / 8 + 1) * 8;
    } else if (static_cast<unsigned char>(ch) < 32 || ch == 127) {
      ++n;
    } else {
      out[n++] = ch;
    }
  }
  return out;
}

std::string_view cols(std::string_view card, size_t first, size_t last) {
  if (first > card.size()) return {};
  last = std::min(last, card.size());
  return card.substr(first - 1, last - first + 1);
}

bool blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

bool field_real(std::string_view field, double& value) {
  if (blank(field)) return false;
  return THERMDATA_free_real(field, value);
}

bool keyword(std::string_view field, std::string_view word) {
  if (field.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = field[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

void list_reaction(const QXR_Slots& slots, int reversible, double A, double beta, double Ea) {
  std::string line;
  for (size_t i = 0; i < 6; ++i) {
    line += QXS_symbol(slots[i]);
    char op = ' ';
    if (i == 2) {
      op = reversible ? '=' : '>';
    } else if (i != 5 && slots[i + 1] != 0) {
      op = '+';
    }
    line += op;
  }
  std::printf("%s%10.2E%6.2f%10.2E\n", line.c_str(), A, beta, Ea);
}

namespace {

std::string symbol(int k) { return std::string(STR_trim(QXS_symbol(k))); }

std::string side(const QXR_rclist& terms, int collider) {
  std::string text;
  for (const QXR_Term& term : terms) {
    if (!text.empty()) text += " + ";
    if (term.coefficient != 1.0) {
      char number[32];
      std::snprintf(number, sizeof number, "%g ", term.coefficient);
      text += number;
    }
    text += symbol(term.species);
  }
  if (collider > 0) text += " (+" + symbol(collider) + ")";
  return text;
}

}  // namespace

std::string slots_equation(const QXR_Slots& slots, int reversible) {
  std::string text;
  for (size_t i = 0; i < 6; ++i) {
    if (i == 3) text += reversible ? " =" : " >";
    if (slots[i] == 0) continue;
    if (i != 0 && i != 3 && !text.empty() && text.back() != '>' && text.back() != '=') text += " +";
    text += " " + symbol(slots[i]);
  }
  return std::string(STR_trim(text));
}

std::string reaction_equation(const QXR_Reaction& reaction) {
  const auto* falloff = dynamic_cast<const QXR_LindemannReaction*>(&reaction);
  const int collider = falloff != nullptr ? falloff->collider : 0;
  return side(reaction.reactants, collider) + (reaction.reversible ? " = " : " > ") +
         side(reaction.products, collider);
}

void warn_duplicate(const std::string& equation) {
  LIST_write("WARNING: multiply defined reaction");
  std::fflush(stdout);
  const std::string& where = state().reaction_position;
  std::fprintf(stderr, " multiply defined reaction: %s (%s)\n", equation.c_str(),
               where.empty() ? INP_position().c_str() : where.c_str());
}

}  // namespace qxr

// ---- user-defined function blocks -------------------------------------------------------------

namespace {

// Longest statement of a block.
constexpr size_t kStatementLength = 256;

}  // namespace

void QXR_BeginUdf(QXR_Mechanism& mechanism) {
  if (mechanism.udf) return;
  auto udf = std::make_unique<QXR_Udf>();
  ExprSet& set = udf->set;
  EXPR_set_init(set);
  EXPR_add_parameter(set, "R", QXR_R);
  EXPR_add_variable(set, "T");
  EXPR_add_variable(set, "p");
  udf->n_species = QXS_count();
  for (int k = 1; k <= udf->n_species; ++k) EXPR_add_variable(set, "c_" + std::string(STR_trim_right(QXS_name(k))));
  const int ng = QXSG_count();
  udf->first_x = set.variable_names.count();
  for (int i = 1; i <= ng; ++i) EXPR_add_variable(set, "X_" + std::string(STR_trim_right(QXSG_name(i))));
  for (int i = 1; i <= ng; ++i) EXPR_add_variable(set, "Y_" + std::string(STR_trim_right(QXSG_name(i))));
  for (int i = 1; i <= ng; ++i) {
    udf->gas.push_back(QXSG_registry_index(i) - 1);
    udf->gas_mass.push_back(QXSG_molar_mass(i));
  }
  udf->first_theta = set.variable_names.count();
  for (int i = 1; i <= QXSS_count(); ++i) {
    EXPR_add_variable(set, "theta_" + std::string(STR_trim_right(QXSS_name(i))));
    udf->surface.push_back(QXSS_registry_index(i));
  }
  mechanism.udf = std::move(udf);
  QXR_EndUdf(mechanism);
}

bool QXR_AddUdfStatement(QXR_Mechanism& mechanism, std::string_view text, std::string& message) {
  QXR_BeginUdf(mechanism);
  text = text.substr(0, std::min(text.size(), kStatementLength));
  Condition& error = COND_expression();
  COND_arm(error);
  EXPR_add(mechanism.udf->set, text);
  if (COND_caught(error)) {
    message = std::string(STR_trim_right(error.message()));
    return false;
  }
  mechanism.udf->statements.emplace_back(text);
  return true;
}

void QXR_EndUdf(QXR_Mechanism& mechanism) {
  if (!mechanism.udf) return;
  mechanism.udf_values.resize(static_cast<size_t>(mechanism.udf->set.variable_names.count()), 0.0);
}

void QXR_ReadUdf(QXR_Mechanism& mechanism) {
  QXR_BeginUdf(mechanism);
  // Statements are read as whole tokens (quoted when they hold blanks or
  // "="), longer than the items of the option tables.
  std::string token;
  while (true) {
    const int kind = INP_next_token(token);
    if (kind == INP_CLOSE_TAG && STR_equal_nocase(STR_trim(token), "UDF")) break;
    if (kind == INP_CLOSE_TAG || kind == INP_OPEN_TAG) INP_error("Expecting </UDF>");
    std::string message;
    if (!QXR_AddUdfStatement(mechanism, token, message)) {
      INP_error_message(message);
      QXR_RecordError(message);
    }
  }
  QXR_EndUdf(mechanism);
}

namespace qxr {

void eval_udf(const QXR_Mechanism& mechanism, const double* c, double T) {
  const QXR_Udf& udf = *mechanism.udf;
  std::span<double> values(mechanism.udf_values);
  double* v = values.data();
  v[0] = T;
  double total = 0.0;
  for (int g : udf.gas) total += c[g];
  v[1] = QXR_R * T * total;
  for (int k = 0; k < udf.n_species; ++k) v[2 + k] = c[k];
  const size_t ng = udf.gas.size();
  double mean_mass = 0.0;
  for (size_t i = 0; i < ng; ++i) {
    const double x = total > 0.0 ? c[udf.gas[i]] / total : 0.0;
    v[static_cast<size_t>(udf.first_x) + i] = x;
    mean_mass += x * udf.gas_mass[i];
  }
  for (size_t i = 0; i < ng; ++i) {
    const double x = v[static_cast<size_t>(udf.first_x) + i];
    v[static_cast<size_t>(udf.first_x) + ng + i] = mean_mass > 0.0 ? x * udf.gas_mass[i] / mean_mass : 0.0;
  }
  for (size_t i = 0; i < udf.surface.size(); ++i) {
    v[static_cast<size_t>(udf.first_theta) + i] =
        QXSS_coverage_from_conc(static_cast<int>(i) + 1, c[udf.surface[i] - 1]);
  }
  Condition& error = COND_expression();
  for (size_t n = 0; n < udf.set.expressions.size(); ++n) {
    COND_arm(error);
    const double result = EXPR_evaluate_one(udf.set.expressions[n], values);
    if (COND_caught(error)) {
      LIST_write("WARNING:", STR_trim_right(error.message()));
    } else if (!std::isfinite(result)) {
      // The evaluator divides by zero without a condition.
      LIST_write("WARNING:", "UDF statement gives a non-finite value: ", udf.statements[n]);
    }
  }
}

}  // namespace qxr

void QXR_EvalUdf(const QXR_Mechanism& mechanism, std::span<const double> c, double T) {
  // The block reads one concentration per species it was defined with.
  if (!mechanism.udf || c.size() < static_cast<size_t>(mechanism.udf->n_species)) return;
  qxr::eval_udf(mechanism, c.data(), T);
}

bool QXR_AddUdfReaction(QXR_Mechanism& mechanism, std::unique_ptr<QXR_UdfReaction> reaction,
                        std::string_view variable) {
  variable = variable.substr(0, std::min<size_t>(variable.size(), 32));
  int index = -1;
  Condition& error = COND_container();
  COND_arm(error);
  if (mechanism.udf) {
    index = EXPR_variable_index(mechanism.udf->set, variable);
  } else {
    ExprSet none;
    index = EXPR_variable_index(none, variable);
  }
  if (COND_caught(error) || index < 1) {
    const std::string message(STR_trim_right(error.message()));
    INP_error_message(message);
    QXR_RecordError(message);
    return false;
  }
  reaction->variable = index;
  reaction->mechanism = &mechanism;
  mechanism.add(std::move(reaction));
  return true;
}

namespace {

class UdfReactionReader : public QXR_EquationReader {
 public:
  explicit UdfReactionReader(QXR_Mechanism& mechanism) : mechanism_(mechanism) {}
  void item() override {
    if (!equation(*reaction_)) return;
    word("variable", 1, 1, variable_);
  }
  void finish() override {
    if (found()) QXR_AddUdfReaction(mechanism_, std::move(reaction_), variable_);
  }

 private:
  QXR_Mechanism& mechanism_;
  std::unique_ptr<QXR_UdfReaction> reaction_ = std::make_unique<QXR_UdfReaction>();
  std::string variable_;
};

}  // namespace

void QXR_ReadUdfReaction(QXR_Mechanism& mechanism) {
  UdfReactionReader reader(mechanism);
  INP_read_section(reader, "UDF-Reaction");
}

// ---- reading from the tagged input ---------------------------------------------------

namespace {

int species_lookup(std::string_view name) { return QXS_find(name); }

int plus_lookup(std::string_view item) { return item == "+" ? 1 : 0; }

}  // namespace

bool QXR_InputItems::number(double& value) {
  if (!INP_val_real("(stoic coeff)", 0, -1, value)) return false;
  INP_next_sep();
  return true;
}

bool QXR_InputItems::species(int& index) {
  if (!INP_lookup("(species name)", 0, -1, species_lookup, index)) return false;
  INP_next_sep();
  return true;
}

bool QXR_InputItems::plus() {
  int index = 0;
  if (!INP_lookup("+", 0, -1, plus_lookup, index)) return false;
  INP_next_sep();
  return true;
}

char QXR_InputItems::take_separator() {
  const char separator = INP_item_separator();
  INP_set_item_separator(' ');
  return separator;
}

void QXR_InputItems::report(std::string_view message) {
  INP_error_message(message);
  reported_ = true;
}

namespace {

class SkipReader : public INP_SectionReader {
  void item() override { QXR_SkipItem(); }
};

}  // namespace

void QXR_SkipItem() {
  const int kind = INP_item_kind();
  if (kind == INP_CLOSE_TAG) return;
  INP_take();
  if (kind == INP_OPEN_TAG) {
    SkipReader nested;
    INP_read_section(nested, "");
  }
}

bool QXR_EquationReader::equation(QXR_Reaction& reaction) {
  if (!parsed_) {
    parsed_ = true;
    QXR_InputItems items;
    found_ = QXR_ParseEquation(items, reaction);
    skipping_ = items.reported();
  }
  if (skipping_) {
    QXR_SkipItem();
    return false;
  }
  return true;
}

// ---- <MECHANISM> ------------------------------------------------------------------------

void QXR_ReadParameters() {
  QXR_Capacities& c = state().caps;
  INP_section_begin("");
  do {
    INP_next();
    INP_key_int("QXRGMAX", 0, 1, c.qxrgmax);
    INP_key_int("QXRGTMAX", 0, 1, c.qxrgtmax);
    INP_key_int("QXRGGMAX", 0, 1, c.qxrggmax);
    INP_key_int("QXRGUMAX", 0, 1, c.qxrgumax);
    INP_key_int("QXRStypesMAX", 0, 1, c.qxrstypesmax);
    INP_key_int("QXRSMAX", 0, 1, c.qxrsmax);
    INP_key_int("QXRSdepMAX", 0, 1, c.qxrsdepmax);
    INP_key_int("QXRSSMAX", 0, 1, c.qxrssmax);
    INP_key_int("QXRSGMAX", 0, 1, c.qxrsgmax);
    INP_key_int("QXRI1MAX", 0, 1, c.qxri1max);
    INP_key_int("QXRI2MAX", 0, 1, c.qxri2max);
    INP_key_int("QXRI3MAX", 0, 1, c.qxri3max);
  } while (!INP_check_end());
  INP_section_end();
}

namespace {

// Surface sections of <MECHANISM>: each one read becomes the next surface
// mechanism, up to three in all.
struct SurfaceSectionKind {
  std::string_view tag;
  int max;  // occurrences (negative: any)
};
constexpr SurfaceSectionKind kSurfaceSections[] = {
    {"SURFACE", -1}, {"INTERPHASE", -1}, {"ANODE", 1}, {"CATHODE", 1}};

}  // namespace

void QXR_ReadMechanism() {
  INP_section_begin("");
  INP_next();
  // <PARAMETERS> counts only as the first item: the tables are sized from
  // it before any reaction is read. Anywhere else it is an unknown item.
  if (INP_item_kind() == INP_OPEN_TAG && STR_equal_nocase(INP_item(), "PARAMETERS")) {
    INP_take();
    QXR_ReadParameters();
    INP_next();
  }
  QXR_Init();
  int surface_sections = 0;
  while (true) {
    if (INP_tag("GASPHASE", 0, 1)) QXRG_ReadSection();
    if (INP_tag("LIQUID", 0, 1)) QXRG_ReadSection();
    if (INP_tag("HOMOGENEOUS", 0, -1)) QXRG_ReadSection();
    if (surface_sections < qxr::kSurfaceMechanisms) {
      for (const SurfaceSectionKind& kind : kSurfaceSections) {
        if (INP_tag(kind.tag, 0, kind.max)) QXRS_ReadSection(++surface_sections);
      }
    }
    if (INP_tag("INHIBITION-FACTOR", 0, state().caps.qxri1max)) QXRI_ReadSection();
    int level = 0;
    if (INP_key_int("monitor", 0, -1, level)) QXR_SetMonitor(level);
    if (INP_check_end()) break;
    INP_next();
  }
  INP_section_end();
  // Inhibition factors may follow the reactions that name them.
  QXRSG_CheckInhibitionIds();
}
