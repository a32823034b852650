// Dense output between the accepted steps of xlimex and the PostScript
// picture of the Jacobian's non-zero pattern.
#pragma once

#include <cstdio>
#include <vector>

// Value at t0 + theta * H (0 <= theta <= 1) of the cubic Hermite polynomial
// through (y0, yp0) at the start and (y1, yp1) at the end of a step, for
// components 0 .. n-1, written to out.
void LIMEX_dense_value(int n, double theta, double H, const double* y0,
                       const double* yp0, const double* y1, const double* yp1,
                       double* out);

// Writes one dense-output record: " t = " with t, then the n values four
// per line.
void LIMEX_dense_write(std::FILE* out, double t, int n, const double* values);

// Writes the PostScript picture "Jacobian.ps" (or `path`) of an n x n
// pattern: nonzero(i, j) for 1-based row i and column j.
void LIMEX_jac_plot(int n, int step, const std::vector<unsigned char>& nonzero,
                    const char* path = "Jacobian.ps");
