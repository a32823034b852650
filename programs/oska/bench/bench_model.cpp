// The reactor model of the GRI-Mech 3.0 ignition tank (55 unknowns): one
// call of the model function at a new temperature, and the model's exact
// Jacobian at a new temperature, dense and as sparse part plus rank one.
// Their ratio is the cost of a Jacobian in model calls.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "EVA.h"
#include "OSKA_main.h"
#include "quillax/QXSL.h"
#include "utils90/blas_threads.h"

namespace {

namespace fs = std::filesystem;

// The tank of the test data's gri30 folder, set up as the driver does, in
// a copy of the folder; a state with every species present (1 % of the gas
// spread over them), so that no rate is zero.
struct GriTank {
  std::vector<double> y;
  int n = 0, iT = 0;

  GriTank() {
    UTL_single_threaded_blas();  // as the program does: idle OpenBLAS workers spin
    const fs::path dir = fs::temp_directory_path() / ("oska_bench_gri30_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::copy(fs::path(OSKA_TEST_DATA_DIR) / "gri30", dir, fs::copy_options::recursive);
    fs::current_path(dir);
    // The set-up's banners go to /dev/null.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO), null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    OSKA_reset();
    QXSL_enable();
    EVA_setup();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null);
    close(saved);
    EVA_prepare_model();
    EvaState& s = EVA_state();
    s.T = s.Textern = EVA_textern(0.0);
    s.H = EVA_enthalpy(s.T);
    n = EVA_unknowns();
    iT = n - 1;
    y.assign(static_cast<size_t>(n), 0.0);
    EVA_state_to_y(y);
    const size_t ng = static_cast<size_t>(s.ng);
    double total = 0.0;
    for (size_t i = 0; i < ng; ++i) total += y[i];
    for (size_t i = 0; i < ng; ++i) y[i] += 1e-2 * total / static_cast<double>(ng);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
  }
};

GriTank& tank() {
  static GriTank t;
  return t;
}

// Alternates T between two values, so that every call sees a new one.
double next_T(double T0, bool& up) {
  up = !up;
  return up ? T0 + 1e-3 : T0;
}

void BM_ModelCallGri30(benchmark::State& state) {
  GriTank& g = tank();
  std::vector<double> y = g.y, f(y.size()), B(y.size());
  std::vector<int> ir(y.size()), ic(y.size());
  const double T0 = y[static_cast<size_t>(g.iT)];
  bool up = false;
  int nz = 0, info = 0;
  for (auto _ : state) {
    y[static_cast<size_t>(g.iT)] = next_T(T0, up);
    EVA_residual(g.n, nz, 0.0, y.data(), f.data(), B.data(), ir.data(), ic.data(), info);
    benchmark::DoNotOptimize(f.data());
  }
}
BENCHMARK(BM_ModelCallGri30);

void BM_DenseJacobianGri30(benchmark::State& state) {
  GriTank& g = tank();
  std::vector<double> y = g.y, J(y.size() * y.size());
  const double T0 = y[static_cast<size_t>(g.iT)];
  bool up = false;
  int info = 0;
  for (auto _ : state) {
    y[static_cast<size_t>(g.iT)] = next_T(T0, up);
    EVA_jacobian(g.n, 0.0, y.data(), y.data(), J.data(), g.n, 0, 0, 1, info);
    benchmark::DoNotOptimize(J.data());
  }
}
BENCHMARK(BM_DenseJacobianGri30);

void BM_SparseJacobianGri30(benchmark::State& state) {
  GriTank& g = tank();
  std::vector<double> y = g.y, values(EVA_sparse_pattern().rowind.size()), u(y.size()), v(y.size());
  const double T0 = y[static_cast<size_t>(g.iT)];
  bool up = false;
  int info = 0;
  for (auto _ : state) {
    y[static_cast<size_t>(g.iT)] = next_T(T0, up);
    EVA_sparse_jacobian(0.0, y.data(), values.data(), u.data(), v.data(), info);
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["nnz"] = static_cast<double>(values.size());
}
BENCHMARK(BM_SparseJacobianGri30);

}  // namespace

BENCHMARK_MAIN();
