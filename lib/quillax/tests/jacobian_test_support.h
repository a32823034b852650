// Comparison of production-rate Jacobians with central differences of the
// production rates.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <vector>

#include "quillax/QXRGT.h"
#include "quillax/modQXR.h"

using RatesFunction = std::function<void(std::span<const double>, double, std::span<double>)>;
using JacobianFunction = std::function<void(std::span<const double>, double, std::span<double>, std::span<double>)>;

struct JacobianDeviation {
  double dc = 0.0;  // concentration columns
  double dT = 0.0;  // temperature column
};

// Largest deviations of the Jacobian `jacobian` at (c, T) from central
// differences of `rates`. Concentration entries are compared as responses
// to relative changes (dw_i/dc_k c_k), relative to the largest response of
// their row, so that columns of different units (mol/m3, mol/m2) weigh
// alike; dw/dT relative to its largest entry. Steps: 1e-6 of each
// concentration (columns of concentrations 0 stay unchecked), 1e-3 K.
inline JacobianDeviation jacobian_deviation(const RatesFunction& rates, const JacobianFunction& jacobian,
                                            const std::vector<double>& c, double T) {
  const size_t n = c.size();
  std::vector<double> J(n * n), dwdT(n), hi(n), lo(n), D(n * n), DT(n);
  jacobian(c, T, J, dwdT);
  for (size_t k = 0; k < n; ++k) {
    if (c[k] == 0.0) continue;
    const double h = 1e-6 * std::fabs(c[k]);
    std::vector<double> cp = c, cm = c;
    cp[k] += h;
    cm[k] -= h;
    rates(cp, T, hi);
    rates(cm, T, lo);
    for (size_t i = 0; i < n; ++i) D[k * n + i] = (hi[i] - lo[i]) / (2.0 * h);
  }
  const double hT = 1e-3;
  rates(c, T + hT, hi);
  rates(c, T - hT, lo);
  for (size_t i = 0; i < n; ++i) DT[i] = (hi[i] - lo[i]) / (2.0 * hT);
  JacobianDeviation worst;
  for (size_t i = 0; i < n; ++i) {
    double scale = 0.0;
    for (size_t k = 0; k < n; ++k) scale = std::max(scale, std::fabs(D[k * n + i] * c[k]));
    for (size_t k = 0; k < n; ++k) {
      const double error = std::fabs((J[k * n + i] - D[k * n + i]) * c[k]);
      // A row without any response must hold no derivative either.
      worst.dc = std::max(worst.dc, scale > 0.0 ? error / scale : (error > 0.0 ? 1.0 : 0.0));
    }
  }
  double scale_T = 0.0;
  for (size_t i = 0; i < n; ++i) scale_T = std::max(scale_T, std::fabs(DT[i]));
  for (size_t i = 0; i < n && scale_T > 0.0; ++i) worst.dT = std::max(worst.dT, std::fabs(dwdT[i] - DT[i]) / scale_T);
  return worst;
}

// Entries where the sparse derivatives differ from the dense ones (bit for
// bit), with a dense non-zero outside the sparse pattern counted as one.
inline int sparse_mismatches(const std::vector<double>& c, double T) {
  const size_t n = c.size();
  std::vector<double> J(n * n), dwdT(n), dwdT_sparse(n);
  QXRG_Jacobian(c, T, J, dwdT);
  QXR_JacobianLayout layout;
  QXRG_JacobianPattern(static_cast<int>(n), layout);
  std::vector<double> values(static_cast<size_t>(layout.nnz()), -1.0);
  QXRG_SparseJacobian(c, T, layout, values, dwdT_sparse);
  std::vector<double> S(n * n, 0.0);
  std::vector<bool> in_pattern(n * n, false);
  for (size_t k = 0; k < n; ++k) {
    for (int q = layout.colptr[k]; q < layout.colptr[k + 1]; ++q) {
      const size_t i = static_cast<size_t>(layout.rowind[static_cast<size_t>(q)]);
      S[k * n + i] = values[static_cast<size_t>(q)];
      in_pattern[k * n + i] = true;
    }
  }
  int bad = 0;
  for (size_t e = 0; e < n * n; ++e) bad += (S[e] != J[e]) + (J[e] != 0.0 && !in_pattern[e]);
  for (size_t i = 0; i < n; ++i) bad += dwdT[i] != dwdT_sparse[i];
  return bad;
}

