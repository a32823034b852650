// Small model problems with known answers for the integrator tests.
#pragma once

#include <cmath>

#include "limex/limex_class.h"

// y' = lambda * y, B = I.
inline double g_lambda = -1.0;
inline void fcn_linear(int n, int& nz, double, const double* y, double* f, double* B, int* ir,
                       int* ic, int& info) {
  for (int i = 0; i < n; ++i) {
    f[i] = g_lambda * y[i];
    B[i] = 1;
    ir[i] = ic[i] = i + 1;
  }
  nz = n;
  info = 0;
}

// Robertson kinetics: y1' = -0.04 y1 + 1e4 y2 y3, y2' = 0.04 y1 - 1e4 y2 y3 - 3e7 y2^2,
// y3' = 3e7 y2^2; y1 + y2 + y3 = 1 holds for all t.
inline void fcn_robertson(int, int& nz, double, const double* y, double* f, double* B, int* ir,
                          int* ic, int& info) {
  const double r1 = 0.04 * y[0], r2 = 1e4 * y[1] * y[2], r3 = 3e7 * y[1] * y[1];
  f[0] = -r1 + r2;
  f[1] = r1 - r2 - r3;
  f[2] = r3;
  for (int i = 0; i < 3; ++i) {
    B[i] = 1;
    ir[i] = ic[i] = i + 1;
  }
  nz = 3;
  info = 0;
}

// Robertson as an index-1 DAE: the third equation is the algebraic
// constraint 0 = y1 + y2 + y3 - 1.
inline void fcn_robertson_dae(int, int& nz, double, const double* y, double* f, double* B,
                              int* ir, int* ic, int& info) {
  const double r1 = 0.04 * y[0], r2 = 1e4 * y[1] * y[2], r3 = 3e7 * y[1] * y[1];
  f[0] = -r1 + r2;
  f[1] = r1 - r2 - r3;
  f[2] = y[0] + y[1] + y[2] - 1;
  for (int i = 0; i < 2; ++i) {
    B[i] = 1;
    ir[i] = ic[i] = i + 1;
  }
  nz = 2;
  info = 0;
}

inline void jac_none(int, double, const double*, const double*, double*, int, int, int, int,
                     int& info) {
  info = 0;
}

// Fills a freshly initialised record with common settings.
inline void limex_setup(LimexSolver& s, double t0, double t1, double rtol, double atol) {
  g_lambda = -1;
  s.t = t0;
  s.t_End = t1;
  s.h = 0;
  for (int i = 1; i <= s.n; ++i) {
    s.y(i) = 0;
    s.ys(i) = 0;
    s.rTol(i) = rtol;
    s.aTol(i) = atol;
    s.positive(i) = 0;
  }
  s.Iopt.clear();
  s.Ropt.clear();
  s.Iopt(8) = s.n;
  s.Iopt(9) = s.n;
}
