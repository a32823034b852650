// Sparse form of the model's Jacobian taken from its dense form: every
// entry is in the pattern and there is no rank-one part. Correct for every
// tank where EVA_exact_jacobian() holds, but as slow as the dense Jacobian.
#include <algorithm>
#include <span>
#include <vector>

#include "EVA.h"

namespace {

struct SparseWork {
  EvaSparsePattern pattern;
  std::vector<double> J;
};

SparseWork& work() {
  static SparseWork w;
  return w;
}

}  // namespace

const EvaSparsePattern& EVA_sparse_pattern() {
  SparseWork& w = work();
  const int n = EVA_unknowns();
  if (w.pattern.n != n || w.pattern.colptr.empty()) {
    w.pattern.n = n;
    w.pattern.colptr.resize(static_cast<size_t>(n) + 1);
    w.pattern.rowind.resize(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (int j = 0; j <= n; ++j) w.pattern.colptr[static_cast<size_t>(j)] = j * n;
    for (size_t k = 0; k < w.pattern.rowind.size(); ++k) w.pattern.rowind[k] = static_cast<int>(k % static_cast<size_t>(n));
    w.J.assign(w.pattern.rowind.size(), 0.0);
  }
  return w.pattern;
}

void EVA_sparse_jacobian(double t, const double* y, double* values, double* u, double* v, int& jac_info) {
  const EvaSparsePattern& p = EVA_sparse_pattern();
  SparseWork& w = work();
  const int n = p.n;
  std::fill(w.J.begin(), w.J.end(), 0.0);
  EVA_jacobian(n, t, y, nullptr, w.J.data(), n, n, n, 0, jac_info);
  std::copy(w.J.begin(), w.J.end(), values);  // column-major order is the pattern's order
  std::fill(u, u + n, 0.0);
  std::fill(v, v + n, 0.0);
}
