#include "utils90/polynomials.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "utils90/listout.h"

namespace {

constexpr int kMaxIterations = 1000;
constexpr double kRelativeTolerance = 1e-15;
constexpr double kTiny = 1e-20;

bool converged(double correction, double x) {
  return std::fabs(correction) < (std::fabs(x) + kTiny) * kRelativeTolerance;
}

// Drops leading zero coefficients so that divisions by the leading
// coefficient are well defined.
Polynomial lowered(Polynomial p) {
  while (p.degree > 0 && p.c[p.degree] == 0.0) --p.degree;
  return p;
}

Polynomial quadratic(double c0, double c1, double c2) {
  Polynomial q;
  q.degree = 2;
  q.c[0] = c0;
  q.c[1] = c1;
  q.c[2] = c2;
  return q;
}

// Newton's method on p from the estimate x.
double polished(const Polynomial& p, double x) {
  for (int i = 0; i < kMaxIterations; ++i) {
    double value = p.c[p.degree];
    double slope = 0.0;
    for (int k = p.degree - 1; k >= 0; --k) {
      slope = slope * x + value;
      value = value * x + p.c[k];
    }
    // An exact root needs no step; a flat point allows none.
    if (value == 0.0 || slope == 0.0) break;
    const double step = value / slope;
    x -= step;
    if (converged(step, x)) break;
  }
  return x;
}

// Quadratic factor x^2 + b1 x + b0 of r (degree >= 3) by Bairstow's method,
// starting from x^2.
Polynomial bairstow_factor(const Polynomial& r) {
  double b1 = 0.0;
  double b0 = 0.0;
  for (int i = 0; i < kMaxIterations; ++i) {
    const Polynomial q = quadratic(b0, b1, 1.0);
    const PolyDivision first = POLY_divide(r, q);
    const PolyDivision second = POLY_divide(first.quotient, q);
    const double r1 = first.remainder.c[1], r0 = first.remainder.c[0];
    const double s1 = second.remainder.c[1], s0 = second.remainder.c[0];
    if (r1 == 0.0 && r0 == 0.0) break;  // q divides r exactly

    // Newton step for the remainder as a function of (b1, b0).
    const double det = b0 * s1 * s1 + s0 * s0 - b1 * s0 * s1;
    const double d1 = (s1 * r0 - s0 * r1) / det;
    const double d0 = ((b1 * s1 - s0) * r0 - b0 * s1 * r1) / det;
    if (det == 0.0 || !std::isfinite(d1) || !std::isfinite(d0)) {
      // Singular at this trial factor (x^3 + x at x^2, for one): move off it,
      // also off b1 = 0, where even polynomials would keep the iteration.
      b1 += 1.0;
      b0 += 1.0;
      continue;
    }
    if (converged(d1, b1) && converged(d0, b0)) break;
    b1 -= d1;
    b0 -= d0;
  }
  return lowered(quadratic(b0, b1, 1.0));
}

void store(PolyRoots& roots, double x) {
  // + 0.0 turns a root of -0 into 0.
  if (roots.count < POLY_MAX_DEGREE) roots.value[roots.count++] = x + 0.0;
}

// Stores the real roots of the factor f (degree <= 2), polished on p, and
// yields the factor to deflate by: a real quadratic pair is replaced by the
// product of its polished linear factors.
Polynomial solve_factor(const Polynomial& f, const Polynomial& p, PolyRoots& roots) {
  if (f.degree == 1) {
    store(roots, polished(p, -f.c[0] / f.c[1]));
    return f;
  }
  if (f.degree != 2) return f;
  const double a = f.c[1] / f.c[2] / 2.0;
  const double discriminant = a * a - f.c[0] / f.c[2];
  if (!(discriminant >= 0.0)) return f;  // complex pair
  const double x1 = polished(p, std::sqrt(discriminant) - a);
  const double x2 = polished(p, -std::sqrt(discriminant) - a);
  store(roots, x1);
  store(roots, x2);
  return quadratic(x1 * x2, -(x1 + x2), 1.0);
}

}  // namespace

Polynomial POLY_from_coefficients(std::span<const double> values) {
  if (values.size() > POLY_MAX_DEGREE + 1) {
    LIST_write("ERROR: Degree of polynomial larger than", POLY_MAX_DEGREE);
    std::fflush(stdout);
    std::_Exit(0);
  }
  Polynomial p;
  p.degree = values.empty() ? 0 : static_cast<int>(values.size()) - 1;
  for (std::size_t k = 0; k < values.size(); ++k) p.c[k] = values[k];
  return p;
}

double POLY_value(const Polynomial& p, double x) {
  double value = p.c[p.degree];
  for (int k = p.degree - 1; k >= 0; --k) value = value * x + p.c[k];
  return value;
}

PolyDivision POLY_divide(const Polynomial& p, const Polynomial& q) {
  PolyDivision result;
  result.remainder = p;
  if (q.degree > p.degree) return result;
  Polynomial& rest = result.remainder;
  Polynomial& quotient = result.quotient;
  quotient.degree = p.degree - q.degree;
  for (int k = quotient.degree; k >= 0; --k) {
    const double t = rest.c[k + q.degree] / q.c[q.degree];
    quotient.c[k] = t;
    for (int j = 0; j < q.degree; ++j) rest.c[k + j] -= t * q.c[j];
    rest.c[k + q.degree] = 0.0;
  }
  rest.degree = q.degree > 0 ? q.degree - 1 : 0;
  return result;
}

PolyRoots POLY_real_roots(const Polynomial& p_given) {
  PolyRoots roots;
  const Polynomial p = lowered(p_given);
  Polynomial rest = p;
  while (rest.degree >= 3) {
    const Polynomial factor = solve_factor(bairstow_factor(rest), p, roots);
    rest = lowered(POLY_divide(rest, factor).quotient);
  }
  solve_factor(rest, p, roots);
  return roots;
}
