/*
 * Installs local implementations into a serial N_Vector's operations table. These cover
 * elementwise maps, linear sums whose evaluation form depends on special coefficient values, and
 * reductions summed in index order. Every function takes its length from its first vector and
 * reads raw serial data, so the other vectors must be serial and at least as long. The "local"
 * reduction slots receive the same whole-vector functions as their global counterparts.
 */
#include "bdf/bdf_vector.h"

#include <cmath>

#include <nvector/nvector_serial.h>

#include "utils90/vector_clones.h"

namespace {

using Index = sunindextype;

// Serial accessors. They are valid only because BDF_use_fast_vector_ops installs these functions
// on serial vectors alone.
Index length(N_Vector v) { return NV_LENGTH_S(v); }
realtype* data(N_Vector v) { return NV_DATA_S(v); }

// ---- elementwise operations ------------------------------------------------------

template <class Op>
void elementwise(N_Vector x, N_Vector z, Op op) {
  // z may be x, because each element is read before it is written at the same index.
  const Index n = length(x);
  const realtype* xd = data(x);
  realtype* zd = data(z);
  for (Index i = 0; i < n; ++i) zd[i] = op(xd[i]);
}

// The two-input form. z may be either x or y, for the same reason.
template <class Op>
void elementwise(N_Vector x, N_Vector y, N_Vector z, Op op) {
  const Index n = length(x);
  const realtype* xd = data(x);
  const realtype* yd = data(y);
  realtype* zd = data(z);
  for (Index i = 0; i < n; ++i) zd[i] = op(xd[i], yd[i]);
}

// ---- linear sums: the special cases decide the rounding ---------------------

// y += a x
UTL_VECTOR_CLONES
void axpy(realtype a, N_Vector x, N_Vector y) {
  const Index n = length(x);
  const realtype* xd = data(x);
  realtype* yd = data(y);
  // When a is 1 or -1, the update is a plain add or subtract with no multiply.
  if (a == 1.0) {
    for (Index i = 0; i < n; ++i) yd[i] += xd[i];
  } else if (a == -1.0) {
    for (Index i = 0; i < n; ++i) yd[i] -= xd[i];
  } else {
    for (Index i = 0; i < n; ++i) yd[i] += a * xd[i];
  }
}

// z = a x + b y in the form the library takes for a and b: the forms round
// differently.
UTL_VECTOR_CLONES
void linear_sum(realtype a, N_Vector x, realtype b, N_Vector y, N_Vector z) {
  // The in-place forms go through axpy. If a = b = 1 and z is y, this first test wins.
  if (b == 1.0 && z == y) return axpy(a, x, y);
  if (a == 1.0 && z == x) return axpy(b, y, x);
  const auto sum = [](realtype p, realtype q) { return p + q; };
  const auto difference = [](realtype p, realtype q) { return p - q; };
  // With both coefficients ±1, no multiply is done. The case a = b = -1 is not handled here and
  // falls through to the a == b form, giving -1·(x + y).
  if (a == 1.0 && b == 1.0) return elementwise(x, y, z, sum);
  if (a == 1.0 && b == -1.0) return elementwise(x, y, z, difference);
  if (a == -1.0 && b == 1.0) return elementwise(y, x, z, difference);
  const auto plus = [](realtype c) { return [c](realtype p, realtype q) { return (c * p) + q; }; };
  const auto minus = [](realtype c) { return [c](realtype p, realtype q) { return (c * p) - q; }; };
  // Arguments are swapped so that the scaled vector comes first. For a = 1 and b = 3, z = 3·y + x.
  if (a == 1.0) return elementwise(y, x, z, plus(b));
  if (b == 1.0) return elementwise(x, y, z, plus(a));
  // For a = -1, minus(b) on (y, x) gives b·y - x.
  if (a == -1.0) return elementwise(y, x, z, minus(b));
  if (b == -1.0) return elementwise(x, y, z, minus(a));
  // Equal or opposite coefficients are factored. For a = 2 and b = -2, z = 2·(x - y), which rounds
  // differently from 2x - 2y.
  if (a == b) return elementwise(x, y, z, [a](realtype p, realtype q) { return a * (p + q); });
  if (a == -b) return elementwise(x, y, z, [a](realtype p, realtype q) { return a * (p - q); });
  elementwise(x, y, z, [a, b](realtype p, realtype q) { return (a * p) + (b * q); });
}

UTL_VECTOR_CLONES
void scale(realtype c, N_Vector x, N_Vector z) {
  const Index n = length(x);
  const realtype* xd = data(x);
  realtype* zd = data(z);
  // Aliasing is tested first, so in-place scaling multiplies even when c is 1 or -1.
  if (z == x) {
    for (Index i = 0; i < n; ++i) zd[i] *= c;
  } else if (c == 1.0) {
    for (Index i = 0; i < n; ++i) zd[i] = xd[i];
  } else if (c == -1.0) {
    for (Index i = 0; i < n; ++i) zd[i] = -xd[i];
  } else {
    for (Index i = 0; i < n; ++i) zd[i] = c * xd[i];
  }
}

void constant(realtype c, N_Vector z) {
  const Index n = length(z);
  realtype* zd = data(z);
  for (Index i = 0; i < n; ++i) zd[i] = c;
}

void product(N_Vector x, N_Vector y, N_Vector z) {
  elementwise(x, y, z, [](realtype a, realtype b) { return a * b; });
}
void quotient(N_Vector x, N_Vector y, N_Vector z) {
  elementwise(x, y, z, [](realtype a, realtype b) { return a / b; });
}
void absolute(N_Vector x, N_Vector z) {
  elementwise(x, z, [](realtype a) { return std::fabs(a); });
}
void inverse(N_Vector x, N_Vector z) {
  elementwise(x, z, [](realtype a) { return 1.0 / a; });
}
void add_constant(N_Vector x, realtype b, N_Vector z) {
  elementwise(x, z, [b](realtype a) { return a + b; });
}
void compare(realtype c, N_Vector x, N_Vector z) {
  // Gives 1 where |x_i| >= c and 0 elsewhere.
  elementwise(x, z, [c](realtype a) { return std::fabs(a) >= c ? 1.0 : 0.0; });
}

// ---- reductions, summed in index order as the library sums -----------------

realtype dot(N_Vector x, N_Vector y) {
  // Summed from index 0 upward, one product at a time.
  const Index n = length(x);
  const realtype* xd = data(x);
  const realtype* yd = data(y);
  realtype sum = 0.0;
  for (Index i = 0; i < n; ++i) sum += xd[i] * yd[i];
  return sum;
}

realtype max_norm(N_Vector x) {
  const Index n = length(x);
  const realtype* xd = data(x);
  // Starting from 0 makes an empty vector give 0. NaN entries never pass the > test.
  realtype max = 0.0;
  for (Index i = 0; i < n; ++i) {
    if (std::fabs(xd[i]) > max) max = std::fabs(xd[i]);
  }
  return max;
}

realtype minimum(N_Vector x) {
  const Index n = length(x);
  const realtype* xd = data(x);
  // Reads element 0 unconditionally, so x must have at least one entry.
  realtype min = xd[0];
  for (Index i = 1; i < n; ++i) {
    if (xd[i] < min) min = xd[i];
  }
  return min;
}

realtype l1_norm(N_Vector x) {
  const Index n = length(x);
  const realtype* xd = data(x);
  realtype sum = 0.0;
  for (Index i = 0; i < n; ++i) sum += std::fabs(xd[i]);
  return sum;
}

realtype weighted_square_sum(N_Vector x, N_Vector w) {
  const Index n = length(x);
  const realtype* xd = data(x);
  const realtype* wd = data(w);
  realtype sum = 0.0;
  for (Index i = 0; i < n; ++i) {
    const realtype p = xd[i] * wd[i];
    sum += p * p;
  }
  return sum;
}

// The components whose id is not positive add 0, which leaves the sum as it
// is: no branch per component.
UTL_VECTOR_CLONES
realtype weighted_square_sum_mask(N_Vector x, N_Vector w, N_Vector id) {
  const Index n = length(x);
  const realtype* xd = data(x);
  const realtype* wd = data(w);
  const realtype* idd = data(id);
  realtype sum = 0.0;
  for (Index i = 0; i < n; ++i) {
    const realtype p = xd[i] * wd[i];
    sum += idd[i] > 0.0 ? p * p : 0.0;
  }
  return sum;
}

// Divides by the full length, including masked-out components.
realtype wrms_norm(N_Vector x, N_Vector w) {
  return std::sqrt(weighted_square_sum(x, w) / static_cast<realtype>(length(x)));
}
realtype wrms_norm_mask(N_Vector x, N_Vector w, N_Vector id) {
  return std::sqrt(weighted_square_sum_mask(x, w, id) / static_cast<realtype>(length(x)));
}
// The weighted Euclidean norm, without the division by length.
realtype wl2_norm(N_Vector x, N_Vector w) { return std::sqrt(weighted_square_sum(x, w)); }

booleantype inverse_test(N_Vector x, N_Vector z) {
  const Index n = length(x);
  const realtype* xd = data(x);
  realtype* zd = data(z);
  booleantype no_zero = SUNTRUE;
  // The loop runs over every entry. A zero leaves z_i unwritten and turns the result false.
  for (Index i = 0; i < n; ++i) {
    if (xd[i] == 0.0) {
      no_zero = SUNFALSE;
    } else {
      zd[i] = 1.0 / xd[i];
    }
  }
  return no_zero;
}

// m_i = 1 where x_i breaks its constraint c_i (> 0, >= 0, < 0, <= 0 for c_i
// = 2, 1, -2, -1); true when none does.
booleantype constraint_mask(N_Vector c, N_Vector x, N_Vector m) {
  const Index n = length(x);
  const realtype* cd = data(c);
  const realtype* xd = data(x);
  realtype* md = data(m);
  bool all_met = true;
  for (Index i = 0; i < n; ++i) {
    // The mask is cleared first, so entries with c_i = 0 always read 0.
    md[i] = 0.0;
    if (cd[i] == 0.0) continue;
    const realtype p = xd[i] * cd[i];
    // Worked cases: c = 2 and x = 0 give p = 0, which breaks > 0. c = 1 and x = 0 give p = 0,
    // which meets >= 0 because only the second clause applies. c = -2 and x = -3 give p = 6, which
    // is met.
    if ((std::fabs(cd[i]) > 1.5 && p <= 0.0) || (std::fabs(cd[i]) > 0.5 && p < 0.0)) {
      md[i] = 1.0;
      all_met = false;
    }
  }
  return all_met ? SUNTRUE : SUNFALSE;
}

realtype min_quotient(N_Vector num, N_Vector denom) {
  const Index n = length(num);
  const realtype* nd = data(num);
  const realtype* dd = data(denom);
  bool first = true;
  // The first quotient replaces BIG_REAL regardless of its size. If every denominator is 0,
  // BIG_REAL is returned.
  realtype min = BIG_REAL;
  for (Index i = 0; i < n; ++i) {
    if (dd[i] == 0.0) continue;
    const realtype q = nd[i] / dd[i];
    min = first ? q : (min < q ? min : q);
    first = false;
  }
  return min;
}

}  // namespace

void BDF_use_fast_vector_ops(N_Vector v) {
  if (v == nullptr || N_VGetVectorID(v) != SUNDIALS_NVEC_SERIAL) return;
  // Ops not listed here, such as clone and destroy, keep the serial library's functions.
  N_Vector_Ops o = v->ops;
  o->nvlinearsum = linear_sum;
  o->nvconst = constant;
  o->nvprod = product;
  o->nvdiv = quotient;
  o->nvscale = scale;
  o->nvabs = absolute;
  o->nvinv = inverse;
  o->nvaddconst = add_constant;
  o->nvdotprod = dot;
  o->nvmaxnorm = max_norm;
  o->nvwrmsnorm = wrms_norm;
  o->nvwrmsnormmask = wrms_norm_mask;
  o->nvmin = minimum;
  o->nvwl2norm = wl2_norm;
  o->nvl1norm = l1_norm;
  o->nvcompare = compare;
  o->nvinvtest = inverse_test;
  o->nvconstrmask = constraint_mask;
  o->nvminquotient = min_quotient;
  o->nvdotprodlocal = dot;
  o->nvmaxnormlocal = max_norm;
  o->nvminlocal = minimum;
  o->nvl1normlocal = l1_norm;
  o->nvinvtestlocal = inverse_test;
  o->nvconstrmasklocal = constraint_mask;
  o->nvminquotientlocal = min_quotient;
  o->nvwsqrsumlocal = weighted_square_sum;
  o->nvwsqrsummasklocal = weighted_square_sum_mask;
}
