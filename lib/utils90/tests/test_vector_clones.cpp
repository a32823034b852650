#include "utils90/vector_clones.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A loop of the kind the hot paths run (products summed into a result),
// compiled with the clones: the copy this processor runs.
UTL_VECTOR_CLONES
void multiply_add(const double* __restrict a, const double* __restrict x, const double* __restrict b,
                  double* __restrict y, int n) {
  for (int i = 0; i < n; ++i) y[i] = a[i] * x[i] + b[i];
}

// The same arithmetic one rounding at a time.
double rounded_twice(double a, double x, double b) {
  volatile double product = a * x;
  return product + b;
}

}  // namespace

// A fused multiply-add rounds once where the baseline rounds twice: on
// random operands the two differ in a good share of cases, so a copy that
// fused them would not give the baseline's bits.
TEST(VectorClones, SameBitsAsOneRoundingAtATime) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  constexpr int n = 4099;  // vector body and remainder
  std::vector<double> a(n), x(n), b(n), y(n);
  for (int i = 0; i < n; ++i) {
    a[i] = mantissa(random);
    x[i] = mantissa(random) * (i % 2 ? -1.0 : 1.0);
    b[i] = mantissa(random) * 1e-3;
  }
  multiply_add(a.data(), x.data(), b.data(), y.data(), n);
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(y[i]), std::bit_cast<std::uint64_t>(rounded_twice(a[i], x[i], b[i])))
        << "at " << i;
  }
}
