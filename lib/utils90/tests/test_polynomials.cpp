#include "utils90/polynomials.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<double> sorted_roots(const PolyRoots& roots) {
  std::vector<double> values(roots.value.begin(), roots.value.begin() + roots.count);
  std::sort(values.begin(), values.end());
  return values;
}

}  // namespace

TEST(PolyRealRoots, KnownPolynomials) {
  const struct {
    const char* name;
    std::vector<double> coefficients;  // c0, c1, ...
    std::vector<double> roots;         // sorted
  } cases[] = {
      {"x^3-6x^2+11x-6", {-6, 11, -6, 1}, {1, 2, 3}},
      {"x^3+x (pair +-i dropped)", {0, 1, 0, 1}, {0}},
      {"x^3-x", {0, -1, 0, 1}, {-1, 0, 1}},
      {"x^2+1", {1, 0, 1}, {}},
      {"x^2-5x+6", {6, -5, 1}, {2, 3}},
      {"2x-4", {-4, 2}, {2}},
      {"constant", {3}, {}},
      {"(x^2+1)(x-0.5)(x+4)", {-2, 3.5, -1, 3.5, 1}, {-4, 0.5}},
      {"leading zero coefficient", {-6, 11, -6, 1, 0}, {1, 2, 3}},
      {"(x-1)(x-2)...(x-6)", {720, -1764, 1624, -735, 175, -21, 1}, {1, 2, 3, 4, 5, 6}},
      // Even polynomials start Bairstow's iteration at a singular point.
      {"x^8-1", {-1, 0, 0, 0, 0, 0, 0, 0, 1}, {-1, 1}},
      {"x^4+1", {1, 0, 0, 0, 1}, {}},
      {"x^3 (triple root)", {0, 0, 0, 1}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const PolyRoots roots = POLY_real_roots(POLY_from_coefficients(c.coefficients));
    const std::vector<double> found = sorted_roots(roots);
    ASSERT_EQ(found.size(), c.roots.size()) << c.name;
    for (size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], c.roots[i], 1e-12) << c.name;
  }
}

TEST(PolyRealRoots, PengRobinsonLikeCubicRootsArePolishedToTheGivenPolynomial) {
  // Z^3 - (1-B)Z^2 + (A-3B^2-2B)Z - (AB-B^2-B^3) with A = 0.4, B = 0.05.
  const double A = 0.4, B = 0.05;
  const Polynomial p = POLY_from_coefficients(
      {-(A * B - B * B - B * B * B), A - 3 * B * B - 2 * B, -(1 - B), 1.0});
  const PolyRoots roots = POLY_real_roots(p);
  ASSERT_GE(roots.count, 1);
  for (int i = 0; i < roots.count; ++i)
    EXPECT_NEAR(POLY_value(p, roots.value[i]), 0.0, 1e-15) << roots.value[i];
}

TEST(PolyDivide, QuotientAndRemainder) {
  // (x^3 + 2x^2 + 3x + 4) / (x^2 + 1) = x + 2, remainder 2x + 2
  const PolyDivision d = POLY_divide(POLY_from_coefficients({4, 3, 2, 1}),
                                     POLY_from_coefficients({1, 0, 1}));
  EXPECT_EQ(d.quotient.degree, 1);
  EXPECT_DOUBLE_EQ(d.quotient.c[0], 2);
  EXPECT_DOUBLE_EQ(d.quotient.c[1], 1);
  EXPECT_EQ(d.remainder.degree, 1);
  EXPECT_DOUBLE_EQ(d.remainder.c[0], 2);
  EXPECT_DOUBLE_EQ(d.remainder.c[1], 2);
  EXPECT_EQ(d.remainder.c[2], 0.0);
}

TEST(PolyFromCoefficients, NineValuesAreAllowed) {
  const Polynomial p = POLY_from_coefficients({1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(p.degree, 8);
  EXPECT_EQ(p.c[8], 9);
}

TEST(PolyFromCoefficients, TenValuesStopWithStatusZero) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        POLY_from_coefficients({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
      },
      testing::ExitedWithCode(0), "^ ERROR: Degree of polynomial larger than           8\n$");
}
