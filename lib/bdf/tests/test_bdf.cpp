/*
 * Runs Google tests for the BDF integrator built on IDA. They check Robertson kinetics against
 * reference values with each linear solver, repair of an inconsistent start, rank-one Jacobian
 * handling (dropped or Sherman–Morrison corrected) against a dense run, the largest step and end
 * time, and that failure codes and their names stay on the solver. Each model callback fills f
 * plus the entries of B in one-based row and column indices, with nz giving the count. Each test
 * frees the solver with BDF_free, including after failures.
 */
#include "bdf/bdf.h"

#include <gtest/gtest.h>
#include <ida/ida.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Robertson kinetics with the mass balance as its algebraic row:
// y1' = -0.04 y1 + 1e4 y2 y3, y2' = 0.04 y1 - 1e4 y2 y3 - 3e7 y2^2,
// 0 = y1 + y2 + y3 - 1.
void robertson(int, int& nz, double, const double* y, double* f, double* B, int* ir, int* ic, int& info) {
  const double r1 = 0.04 * y[0], r2 = 1e4 * y[1] * y[2], r3 = 3e7 * y[1] * y[1];
  f[0] = -r1 + r2;
  f[1] = r1 - r2 - r3;
  f[2] = y[0] + y[1] + y[2] - 1.0;
  // Only rows 1 and 2 get B entries, which leaves row 3 as the algebraic mass balance.
  for (int i = 0; i < 2; ++i) {
    B[i] = 1.0;
    ir[i] = ic[i] = i + 1;
  }
  nz = 2;
  info = 0;
}

// df/dy of robertson, dense column-major.
void robertson_dense(int, double, const double* y, const double*, double* J, int ld, int, int, int, int& info) {
  // Column-major indexing with leading dimension ld.
  const auto at = [&](int i, int j) -> double& { return J[i + j * ld]; };
  at(0, 0) = -0.04, at(0, 1) = 1e4 * y[2], at(0, 2) = 1e4 * y[1];
  at(1, 0) = 0.04, at(1, 1) = -1e4 * y[2] - 6e7 * y[1], at(1, 2) = -1e4 * y[1];
  at(2, 0) = at(2, 1) = at(2, 2) = 1.0;
  info = 0;
}

// The same as a full compressed-column pattern.
void robertson_sparse(double t, const double* y, double* values, double* u, double* v, int& info) {
  // A full compressed-column pattern stores columns top to bottom, so the dense layout with ld = 3
  // matches it. Zero u and v mean no rank-one part.
  robertson_dense(3, t, y, nullptr, values, 3, 0, 0, 0, info);
  for (int i = 0; i < 3; ++i) u[i] = v[i] = 0.0;
}

void full_pattern(BdfOptions& o, int n) {
  o.colptr.clear();
  o.rowind.clear();
  // For n = 3, colptr is {0, 3, 6, 9} and rowind repeats 0, 1, 2 in each column.
  for (int j = 0; j <= n; ++j) o.colptr.push_back(j * n);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) o.rowind.push_back(i);
  }
}

// Steps to the end time; false on a failure (the solver keeps its code)
// or after 100000 steps.
bool run_to_end(BdfSolver& s) {
  for (long k = 0; k < 100000 && s.flag != IDA_TSTOP_RETURN; ++k) {
    if (BDF_step(s) < 0) return false;
  }
  return s.flag == IDA_TSTOP_RETURN;
}

TEST(Robertson, MatchesReferenceWithEveryLinearSolver) {
  // Reference: the extrapolation integrator at rtol 1e-10.
  struct Reference {
    double t, y1, y2, y3;
  };
  const Reference refs[] = {
      {0.4, 9.851721138610e-01, 3.386395378953e-05, 1.479402218522e-02},
      {4e2, 4.505186684712e-01, 3.222901441603e-06, 5.494781086272e-01},
      {4e5, 4.938274521160e-03, 1.984994088027e-08, 9.950617056289e-01},
      {4e8, 5.207702103639e-06, 2.083091559442e-11, 9.999947922770e-01},
      {4e10, 5.208345175223e-08, 2.083338177295e-13, 9.999999479163e-01},
  };
  struct Solver {
    const char* name;
    BdfLinearSolver kind;
    bool jacobian;
  };
  const Solver solvers[] = {{"dense, difference quotients", BdfLinearSolver::dense, false},
                            {"dense, model Jacobian", BdfLinearSolver::dense, true},
                            {"band, difference quotients", BdfLinearSolver::band, false},
                            {"klu", BdfLinearSolver::klu, true}};
  for (const Solver& solver : solvers) {
    for (const Reference& r : refs) {
      SCOPED_TRACE(testing::Message() << solver.name << ", t = " << r.t);
      BdfOptions o;
      o.rtol = 1e-8;
      // IDA's difference quotients need an atol they can see against y3 = 1:
      // an increment of 1e-20 vanishes in the algebraic row.
      o.atol = solver.jacobian ? 1e-20 : 1e-14;
      o.t_end = r.t;
      o.solver = solver.kind;
      // With n = 3, bandwidths of 2 cover the whole matrix, so the band solver sees the dense
      // Jacobian.
      o.ml = o.mu = 2;
      if (solver.jacobian) o.dense_jacobian = robertson_dense;
      if (solver.kind == BdfLinearSolver::klu) {
        full_pattern(o, 3);
        o.sparse_jacobian = robertson_sparse;
      }
      BdfSolver s;
      const double y0[] = {1.0, 0.0, 0.0};
      if (BDF_init(s, 3, 0.0, y0, robertson, o) != IDA_SUCCESS || !run_to_end(s)) {
        ADD_FAILURE() << s.flag << " " << s.flag_name << ": " << s.message << " at t = " << s.t;
        BDF_free(s);
        continue;
      }
      EXPECT_EQ(s.t, r.t);
      // Tolerance is relative error plus 10·atol, looser on the tiny y2.
      EXPECT_NEAR(s.y[0], r.y1, 1e-5 * r.y1 + 10 * o.atol);
      EXPECT_NEAR(s.y[1], r.y2, 1e-4 * r.y2 + 10 * o.atol);
      EXPECT_NEAR(s.y[2], r.y3, 1e-5 * r.y3 + 10 * o.atol);
      const BdfStatistics st = BDF_statistics(s);
      EXPECT_GT(st.steps, 0);
      // Each step needs at least one model evaluation.
      EXPECT_GE(st.model_calls, st.steps);
      EXPECT_GT(st.factorisations, 0);
      // The model's Jacobian replaces the difference quotients.
      if (solver.jacobian) {
        // Each factorisation is preceded by one model Jacobian evaluation.
        EXPECT_EQ(st.jacobians, st.factorisations);
      }
      BDF_free(s);
    }
  }
}

TEST(Robertson, InconsistentStartIsRepaired) {
  BdfOptions o;
  o.rtol = 1e-8;
  o.atol = 1e-14;
  o.t_end = 0.4;
  BdfSolver s;
  const double y0[] = {1.0, 0.0, 0.5};  // the algebraic row is violated
  ASSERT_EQ(BDF_init(s, 3, 0.0, y0, robertson, o), IDA_SUCCESS) << s.message;
  EXPECT_EQ(s.y[0], 1.0);  // differential components keep their values
  EXPECT_EQ(s.y[1], 0.0);
  // With y1 = 1 and y2 = 0 kept, the mass balance forces y3 = 0.
  EXPECT_NEAR(s.y[2], 0.0, 1e-12);
  // From f: y1' = -0.04·1 + 1e4·0·0 = -0.04, and y2' = +0.04.
  EXPECT_NEAR(s.yp[0], -0.04, 1e-9);
  EXPECT_NEAR(s.yp[1], 0.04, 1e-9);
  BDF_free(s);
}

// Stiff ODE whose Jacobian has a rank-one part: y_i' = -d_i y_i - a_i s^2
// with s = sum y, so df/dy = -D + u v^T with u_i = -2 a_i s, v = 1.
constexpr int kCoupled = 6;
// Decay rates span five decades, which makes the system stiff.
constexpr double kD[kCoupled] = {1.0, 10.0, 1e2, 1e3, 1e4, 1e5};
constexpr double kA[kCoupled] = {1e3, -2e2, 5e2, 1e4, -3e3, 2e4};

void coupled(int n, int& nz, double, const double* y, double* f, double* B, int* ir, int* ic, int& info) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += y[i];
  for (int i = 0; i < n; ++i) {
    f[i] = -kD[i] * y[i] - kA[i] * s * s;
    B[i] = 1.0;
    ir[i] = ic[i] = i + 1;
  }
  nz = n;
  info = 0;
}

void coupled_dense(int n, double, const double* y, const double*, double* J, int ld, int, int, int, int& info) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += y[i];
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) J[i + j * ld] = (i == j ? -kD[i] : 0.0) - 2.0 * kA[i] * s;
  }
  info = 0;
}

// S = -D on a diagonal pattern, the coupling as u v^T.
void coupled_sparse(double, const double* y, double* values, double* u, double* v, int& info) {
  double s = 0.0;
  for (int i = 0; i < kCoupled; ++i) s += y[i];
  for (int i = 0; i < kCoupled; ++i) {
    // Only the diagonal is stored, matching the pattern set up in the test.
    values[i] = -kD[i];
    u[i] = -2.0 * kA[i] * s;
    v[i] = 1.0;
  }
  info = 0;
}

TEST(RankOne, DroppedAndCorrectedBothConvergeToTheDenseSolution) {
  const double y0[kCoupled] = {1e-3, 2e-3, 0.0, 1e-3, 0.0, 5e-4};
  const auto run = [&](BdfLinearSolver kind, BdfRankOne rank_one, BdfStatistics& st) {
    BdfOptions o;
    o.rtol = 1e-8;
    o.atol = 1e-14;
    o.t_end = 5.0;
    o.solver = kind;
    o.rank_one = rank_one;
    o.dense_jacobian = coupled_dense;
    o.sparse_jacobian = coupled_sparse;
    // Diagonal pattern: column j holds just row j.
    for (int j = 0; j <= kCoupled; ++j) o.colptr.push_back(j);
    for (int j = 0; j < kCoupled; ++j) o.rowind.push_back(j);
    BdfSolver s;
    std::vector<double> y;
    if (BDF_init(s, kCoupled, 0.0, y0, coupled, o) == IDA_SUCCESS && run_to_end(s)) y = s.y;
    st = BDF_statistics(s);
    BDF_free(s);
    return y;
  };
  BdfStatistics dense, dropped, corrected;
  // The dense run with the full coupled_dense Jacobian serves as the reference.
  const std::vector<double> reference = run(BdfLinearSolver::dense, BdfRankOne::drop, dense);
  const std::vector<double> a = run(BdfLinearSolver::klu, BdfRankOne::drop, dropped);
  const std::vector<double> b = run(BdfLinearSolver::klu, BdfRankOne::sherman_morrison, corrected);
  ASSERT_EQ(reference.size(), size_t{kCoupled});
  ASSERT_EQ(a.size(), size_t{kCoupled});
  ASSERT_EQ(b.size(), size_t{kCoupled});
  for (int i = 0; i < kCoupled; ++i) {
    EXPECT_NEAR(a[i], reference[i], 1e-6 * std::fabs(reference[i]) + 1e-12) << i;
    EXPECT_NEAR(b[i], reference[i], 1e-6 * std::fabs(reference[i]) + 1e-12) << i;
  }
  // The corrected matrix is the exact one: Newton behaves as with the dense solver.
  EXPECT_LE(std::labs(corrected.newton_iterations - dense.newton_iterations), dense.newton_iterations / 20);
  // The test expects that dropping the coupling makes the Newton matrix inexact and needs more
  // iterations than the corrected run.
  EXPECT_LT(corrected.newton_iterations, dropped.newton_iterations);
}

// y' = -y, so y(t) = y0·e^{-t}.
void decay(int n, int& nz, double, const double* y, double* f, double* B, int* ir, int* ic, int& info) {
  for (int i = 0; i < n; ++i) {
    f[i] = -y[i];
    B[i] = 1.0;
    ir[i] = ic[i] = i + 1;
  }
  nz = n;
  info = 0;
}

TEST(Steps, LargestStepAndEndTimeAreHonoured) {
  BdfOptions o;
  o.rtol = 1e-4;
  o.atol = 1e-8;
  o.h_init = 1e-3;
  o.h_max = 0.5;
  o.t_end = 10.0;
  BdfSolver s;
  const double y0[] = {1.0, 2.0};
  ASSERT_EQ(BDF_init(s, 2, 0.0, y0, decay, o), IDA_SUCCESS);
  double t_prev = s.t, longest = 0.0;
  int steps = 0;
  // Counts only successful steps, so the final step that returns IDA_TSTOP_RETURN is not counted.
  while (BDF_step(s) == IDA_SUCCESS) {
    longest = std::max(longest, s.t - t_prev);
    t_prev = s.t;
    ++steps;
  }
  ASSERT_EQ(s.flag, IDA_TSTOP_RETURN) << s.message;
  EXPECT_EQ(s.t, 10.0);
  EXPECT_LE(s.t - t_prev, 0.5 * (1 + 1e-12));
  EXPECT_LE(longest, 0.5 * (1 + 1e-12));
  // Covering 10 with steps of at most 0.5 needs 20 steps. One of them ends the loop, which leaves
  // at least 19 counted.
  EXPECT_GE(steps, 19);
  EXPECT_NEAR(s.y[0], std::exp(-10.0), 1e-4);
  // The derivative must match y' = -y at the end point.
  EXPECT_NEAR(s.yp[1], -s.y[1], 1e-5);
  BDF_free(s);
}

// Fails (info < 0) on every call after the first g_good_calls, and at
// every t from g_fail_from on.
int g_good_calls = 0, g_calls = 0;
double g_fail_from = 0.0;
void failing(int n, int& nz, double t, const double* y, double* f, double* B, int* ir, int* ic, int& info) {
  decay(n, nz, t, y, f, B, ir, ic, info);
  // The counter increments on every call, even those that already fail by time.
  if (++g_calls > g_good_calls || t >= g_fail_from) info = -1;
}

TEST(Failures, CodeAndNameAreKept) {
  struct Case {
    const char* what;
    int good_calls;
    double fail_from;
    bool bad_pattern;
    int flag;
    const char* name;
  };
  // good_calls 0 fails the first evaluation inside BDF_init. In the pattern case, row index 2 is
  // out of range for n = 2.
  const Case cases[] = {
      {"model fails at the start", 0, 1e9, false, IDA_FIRST_RES_FAIL, "IDA_FIRST_RES_FAIL"},
      {"model fails after some steps", 40, 1e9, false, IDA_REP_RES_ERR, "IDA_REP_RES_ERR"},
      // The steps shrink towards t = 1 until they no longer move t.
      {"model fails from t = 1 on", 1000000, 1.0, false, IDA_REP_RES_ERR, "IDA_REP_RES_ERR"},
      {"sparse pattern out of range", 1000000, 1e9, true, IDA_ILL_INPUT, "IDA_ILL_INPUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_good_calls = c.good_calls;
    g_calls = 0;
    g_fail_from = c.fail_from;
    BdfOptions o;
    o.t_end = 10.0;
    o.atol = 1e-10;
    if (c.bad_pattern) {
      o.solver = BdfLinearSolver::klu;
      o.colptr = {0, 1, 2};
      o.rowind = {0, 2};
      o.sparse_jacobian = robertson_sparse;
    }
    BdfSolver s;
    const double y0[] = {1.0, 2.0};
    int flag = BDF_init(s, 2, 0.0, y0, failing, o);
    // Stops at a negative flag, at IDA_TSTOP_RETURN, or after 100000 steps.
    for (long k = 0; k < 100000 && flag >= 0 && flag != IDA_TSTOP_RETURN; ++k) flag = BDF_step(s);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(s.flag, c.flag);
    EXPECT_EQ(s.flag_name, c.name);
    // Every case must stop before reaching t_end.
    EXPECT_LT(s.t, 10.0);
    BDF_free(s);
  }
}

}  // namespace
