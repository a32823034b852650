// Dense output between accepted steps (cubic Hermite interpolation of the
// step's end values and derivatives) and the PostScript picture of the
// Jacobian's non-zero pattern.
#include "limex/xlimex_dense.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "limex_internal.h"

void LIMEX_dense_value(int n, double theta, double H, const double* y0, const double* yp0,
                       const double* y1, const double* yp1, double* out) {
  const double t2 = theta * theta, t3 = t2 * theta;
  const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + theta;
  const double h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
  for (int i = 0; i < n; ++i)
    out[i] = h00 * y0[i] + h10 * H * yp0[i] + h01 * y1[i] + h11 * H * yp1[i];
}

void LIMEX_dense_write(std::FILE* out, double t, int n, const double* values) {
  std::fprintf(out, " t = %18.9e\n", t);
  for (int i = 0; i < n; ++i) {
    std::fprintf(out, "%18.9e", values[i]);
    if ((i + 1) % 4 == 0 || i + 1 == n) std::fputc('\n', out);
  }
}

int LIMEX_dense_step(LimexSolver& s, double t0, double H) {
  LimexWork& w = *s.work;
  const int n = s.n;
  const double* y0 = w.dense.data();
  const double* yp0 = y0 + n;
  double* out = w.dense.data() + 4 * static_cast<std::size_t>(n);
  auto write_at = [&](double theta, double tp) {
    if (theta >= 1) {
      LIMEX_dense_write(w.dout, tp, n, s.y.data());
      return;
    }
    LIMEX_dense_value(n, theta, H, y0, yp0, s.y.data(), s.ys.data(), out);
    LIMEX_dense_write(w.dout, tp, n, out);
  };
  int written = 0;
  if (H == 0) return 0;
  switch (w.dense_mode) {
    case 1: {
      const int N = w.dense_points;
      const double span = w.dense_t1 - w.dense_t0;
      while (w.dense_next < N) {
        const double tp = w.dense_next == N - 1 ? w.dense_t1 : w.dense_t0 + w.dense_next * span / (N - 1);
        const double theta = (tp - t0) / H;
        // A point within rounding of the step end belongs to this step.
        if (theta > 1 + 1e-12) break;
        write_at(std::min(theta, 1.0), tp);
        ++w.dense_next;
        ++written;
      }
      break;
    }
    case 2:
    case 3: {
      const int N = w.dense_mode == 2
                        ? w.dense_points
                        : std::max(1, static_cast<int>(std::ceil(std::fabs(H) / s.Ropt(2) - 1e-12)));
      for (int i = 1; i <= N; ++i) {
        write_at(static_cast<double>(i) / N, i == N ? t0 + H : t0 + i * H / N);
        ++written;
      }
      break;
    }
    default:
      break;
  }
  std::fflush(w.dout);
  return written;
}

void LIMEX_jac_plot(int n, int step, const std::vector<unsigned char>& nonzero, const char* path) {
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return;
  const double d = 53.149605 / (n + 1) + 10;
  const double x0 = 85.03937, y0 = 56.692913, width = 510.2362 - 85.03937;
  const double u = width / (n + 1);  // one grid unit in points
  std::fprintf(f, "%%!\n%%%%Creator: JacPlot in LIMEX4.2\n");
  std::fprintf(f, "%%%%BoundingBox: %g %g %g %g\n", x0 - d, y0 - d, 510.2362 + d, 520.1575 + d);
  std::fprintf(f, "%%%%EndComments\n");
  std::fprintf(f, "/cm {72 mul 2.54 div} def\n/mc {72 div 2.54 mul} def\n");
  std::fprintf(f, "/pcm {mc 10 string cvs show ( cm) show} def\n");
  std::fprintf(f, "/Cshow {dup stringwidth pop -2 div 0 rmoveto show} def\n");
  std::fprintf(f, "/Helvetica findfont 14 scalefont setfont\n");
  std::fprintf(f, "%g %g moveto (Jacobian matrix from LIMEX4.2, step = %d) Cshow\n",
               x0 + width / 2, y0 + width + 14, step);
  std::fprintf(f, "gsave\n%g %g translate\n%g %g scale\n%g setlinewidth\n", x0, y0, u, u,
               std::min(0.5, 1.0 / u));
  std::fprintf(f, "/p {moveto 0 -0.4 rmoveto 0 0.8 rlineto stroke} def\n");
  std::fprintf(f, "newpath 0.5 -0.5 moveto %d.5 -0.5 lineto %d.5 %d.5 lineto 0.5 %d.5 lineto closepath stroke\n",
               n, n, n - 1, n - 1);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      if (nonzero[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * n])
        std::fprintf(f, "%d %d p\n", j, n - i);
  std::fprintf(f, "grestore\nshowpage\n");
  std::fclose(f);
}

void LIMEX_plot_jacobian(const LimexSolver& s, long step) {
  const LimexWork& w = *s.work;
  const int n = s.n;
  std::vector<unsigned char> nz(static_cast<std::size_t>(n) * n, 0);
  for (int j = 0; j < n; ++j) {
    const int lo = w.band ? std::max(0, j - w.mu) : 0;
    const int hi = w.band ? std::min(n - 1, j + w.ml) : n - 1;
    for (int i = lo; i <= hi; ++i) {
      const double v = w.band ? w.jac[static_cast<std::size_t>(w.mu + i - j) + static_cast<std::size_t>(j) * w.ldJ]
                              : w.jac[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * w.ldJ];
      if (v != 0) nz[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * n] = 1;
    }
  }
  LIMEX_jac_plot(n, static_cast<int>(step), nz);
}
