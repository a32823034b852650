// Timing of the integrator on stiff kinetics (Robertson) and on a stiff
// reaction-diffusion system (Brusselator on a line) with 100 and 200
// equations, in full and band storage.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "limex/xlimex.h"
#include "problems.h"

namespace {

// Brusselator with diffusion, components interleaved (u1, v1, u2, v2, ...).
void brusselator(int n, int& nz, double, const double* y, double* f, double* B, int* ir, int* ic,
                 int& info) {
  // m grid points carry n = 2m interleaved unknowns. alpha is 0.02 / h^2 with spacing h = 1 / (m +
  // 1). For n = 100 that is m = 50 and alpha = 0.02 * 2601 = 52.02.
  const int m = n / 2;
  const double alpha = 0.02 * (m + 1) * (m + 1);
  for (int i = 0; i < m; ++i) {
    const double u = y[2 * i], v = y[2 * i + 1];
    // Beyond both ends, u is held at 1 and v at 3.
    const double ul = i > 0 ? y[2 * i - 2] : 1.0, ur = i < m - 1 ? y[2 * i + 2] : 1.0;
    const double vl = i > 0 ? y[2 * i - 1] : 3.0, vr = i < m - 1 ? y[2 * i + 3] : 3.0;
    f[2 * i] = 1 + u * u * v - 4 * u + alpha * (ul - 2 * u + ur);
    f[2 * i + 1] = 3 * u - u * u * v + alpha * (vl - 2 * v + vr);
  }
  // The left-hand matrix is returned as the identity: n triplets with rows and columns counted
  // from 1.
  for (int i = 0; i < n; ++i) {
    B[i] = 1;
    ir[i] = ic[i] = i + 1;
  }
  nz = n;
  info = 0;
}

void no_jacobian(int, double, const double*, const double*, double*, int, int, int, int,
                 int& info) {
  // Computes nothing and reports success.
  info = 0;
}

// Sums over all timed runs. report divides by the number of iterations to give per-run averages.
struct Totals {
  double steps = 0, calls = 0, lu = 0;
};

void report(benchmark::State& state, const Totals& t) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["steps"] = t.steps / runs;
  state.counters["fcalls"] = t.calls / runs;
  state.counters["LUs"] = t.lu / runs;
}

void add(Totals& t, const LimexSolver& s) {
  // These option slots are read back as the counters named in report.
  t.steps += s.Iopt(28);
  t.calls += s.Iopt(24) + s.Iopt(25);
  t.lu += s.Iopt(26);
}

void BM_Robertson(benchmark::State& state) {
  LimexSolver s;
  LimexSolver_init(s, 3);
  Totals totals;
  for (auto _ : state) {
    // xlimex leaves its results in the reused solver, so options, time and state are reset on each
    // iteration. That way every timed run starts from the same problem.
    s.Iopt.clear();
    s.Ropt.clear();
    // For n = 3 in full storage, both bandwidths are set to n.
    s.Iopt(8) = s.Iopt(9) = 3;
    s.Iopt(10) = 1;
    s.t = 0;
    s.t_End = 1e5;
    s.h = 1e-6;
    for (int i = 1; i <= 3; ++i) {
      s.y(i) = i == 1 ? 1 : 0;
      s.ys(i) = 0;
      s.rTol(i) = 1e-6;
      s.aTol(i) = 1e-12;
    }
    xlimex(s, fcn_robertson, no_jacobian);
    if (s.status(1) != 0) state.SkipWithError("integration failed");
    add(totals, s);
    benchmark::DoNotOptimize(s.y(1));
  }
  report(state, totals);
  LimexSolver_free(s);
}
BENCHMARK(BM_Robertson)->Unit(benchmark::kMillisecond);

// Args: number of equations, band storage (0/1).
void BM_Brusselator(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool band = state.range(1) != 0;
  LimexSolver s;
  if (band)
    LimexSolver_init(s, n, 2, 2);
  else
    LimexSolver_init(s, n);
  Totals totals;
  for (auto _ : state) {
    s.Iopt.clear();
    s.Ropt.clear();
    // An equation reaches two entries either side (u and v of the neighbouring points), so the
    // bandwidth is 2. This matches the LimexSolver_init call.
    s.Iopt(8) = s.Iopt(9) = band ? 2 : n;
    s.Iopt(10) = 1;
    s.t = 0;
    s.t_End = 10;
    s.h = 1e-4;
    for (int i = 0; i < n / 2; ++i) {
      // i + 1.0 makes the division floating. For n = 100 and i = 0, x = 1/51.
      const double x = (i + 1.0) / (n / 2 + 1);
      s.y(2 * i + 1) = 1 + 0.5 * x * (1 - x);
      s.y(2 * i + 2) = 3;
    }
    for (int i = 1; i <= n; ++i) {
      s.ys(i) = 0;
      s.rTol(i) = 1e-6;
      s.aTol(i) = 1e-8;
    }
    xlimex(s, brusselator, no_jacobian);
    if (s.status(1) != 0) state.SkipWithError("integration failed");
    add(totals, s);
    benchmark::DoNotOptimize(s.y(1));
  }
  report(state, totals);
  LimexSolver_free(s);
}
BENCHMARK(BM_Brusselator)
    ->Args({100, 0})
    ->Args({200, 0})
    ->Args({100, 1})
    ->Args({200, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
