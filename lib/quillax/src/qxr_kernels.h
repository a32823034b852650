// Inner loops shared by the rate kernels and the derivatives of the
// reaction library: the vectorised exponential, concentration factors and
// products, records of 32-bit items two to a word, and the lane sums that
// add source entries into outputs held in registers (with the layout of
// their lists). Private to the library's sources; defined here so that they
// are inlined into the loops that call them.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qxr {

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

// A concentration factor x to its order: x (kind 1), x x (kind 2), else
// x^order, 0 at x <= 0.
inline double power_factor(double x, int kind, double order) {
  if (kind == 1) return x;
  if (kind == 2) return x * x;
  return x <= 0.0 ? 0.0 : std::pow(x, order);
}

// start times v[index[i]] for i in [from, to).
inline double product_over(const int* index, int from, int to, const double* v, double start) {
  for (int i = from; i < to; ++i) start *= v[index[i]];
  return start;
}

// Item i of a record of 32-bit items held two to a word, the first in the
// low half.
inline std::uint32_t item(const std::uint64_t* w, int i) { return static_cast<std::uint32_t>(w[i / 2] >> (32 * (i % 2))); }

inline constexpr int kRateWidths = 4;   // 0 .. 3 factors a side
inline constexpr int kRatioWidths = 9;  // 0 .. 8 factors in all

// The number of x[0 .. m) with |x| > limit or NaN.
inline double count_beyond(const double* __restrict x, size_t m, double limit) {
  double n = 0.0;
  for (size_t i = 0; i < m; ++i) n += std::fabs(x[i]) <= limit ? 0.0 : 1.0;
  return n;
}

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

}  // namespace qxr
