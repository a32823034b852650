#include "limex/xlimex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "problems.h"

namespace {

// Used and aimed columns of the monitor's step lines.
struct StepColumns {
  std::vector<int> used, aimed;
};

StepColumns parse_step_lines(const std::string& monitor) {
  StepColumns c;
  std::istringstream in(monitor);
  std::string line;
  bool table = false;
  while (std::getline(in, line)) {
    if (line.rfind(" -----", 0) == 0) {
      table = true;
      continue;
    }
    if (!table || line.size() != 64) continue;
    c.used.push_back(std::stoi(line.substr(47, 9)));
    c.aimed.push_back(std::stoi(line.substr(56, 8)));
  }
  return c;
}

}  // namespace

TEST(Linear, DecayIsAccurateAndOrderRisesToTheMaximum) {
  LimexSolver s;
  LimexSolver_init(s, 1);
  limex_setup(s, 0, 10, 1e-6, 1e-10);
  s.y(1) = 1;
  s.Iopt(1) = 1;
  s.Iopt(5) = 1;  // B = I: table of 7 columns, maximum order 6
  g_lambda = -1;
  StdoutCapture cap;
  xlimex(s, fcn_linear, jac_none);
  const std::string out = cap.text();
  ASSERT_EQ(s.status(1), 0) << out;
  EXPECT_EQ(s.t, 10.0);
  EXPECT_NEAR(s.y(1), std::exp(-10.0), 1e-6 * std::exp(-10.0) * 50);
  EXPECT_NEAR(s.ys(1), -std::exp(-10.0), 1e-4 * std::exp(-10.0));
  const StepColumns c = parse_step_lines(out);
  ASSERT_GT(c.used.size(), 3u);
  int highest = 0;
  for (size_t i = 0; i < c.used.size(); ++i) {
    EXPECT_LE(c.used[i], 7);
    EXPECT_LE(c.aimed[i], 7);
    highest = std::max(highest, c.used[i]);
  }
  EXPECT_EQ(highest, 7);
  LimexSolver_free(s);
}

TEST(Linear, LooseToleranceCapsTheOrder) {
  // rTol = 0.1 with n = 1 gives maximum order 4: no step uses column 6.
  LimexSolver s;
  LimexSolver_init(s, 1);
  limex_setup(s, 0, 20, 0.1, 1e-3);
  s.y(1) = 1;
  s.Iopt(1) = 1;
  s.Iopt(5) = 1;
  g_lambda = -0.5;
  StdoutCapture cap;
  xlimex(s, fcn_linear, jac_none);
  const std::string out = cap.text();
  ASSERT_EQ(s.status(1), 0) << out;
  const StepColumns c = parse_step_lines(out);
  ASSERT_FALSE(c.used.empty());
  for (size_t i = 0; i < c.used.size(); ++i) {
    EXPECT_LE(c.used[i], 5);
    EXPECT_LE(c.aimed[i], 5);
  }
  LimexSolver_free(s);
}

TEST(Robertson, StiffKineticsKeepsMassBalanceTo1e5) {
  LimexSolver s;
  LimexSolver_init(s, 3);
  limex_setup(s, 0, 1e5, 1e-6, 1e-12);
  s.y(1) = 1;
  s.h = 1e-6;
  xlimex(s, fcn_robertson, jac_none);
  ASSERT_EQ(s.status(1), 0);
  EXPECT_EQ(s.t, 1e5);
  EXPECT_NEAR(s.y(1) + s.y(2) + s.y(3), 1.0, 1e-8);
  // Reference from a run with rTol = 1e-10.
  EXPECT_NEAR(s.y(1), 1.78659211e-2, 1e-6 * 50);
  EXPECT_NEAR(s.y(2), 7.27475147e-8, 7.27e-8 * 1e-4);
  EXPECT_LT(s.Iopt(28), 500);
  LimexSolver_free(s);
}

TEST(Robertson, MatchesReferenceAtT40) {
  // Reference solution at t = 40 of the stiff test problem literature.
  LimexSolver s;
  LimexSolver_init(s, 3);
  limex_setup(s, 0, 40, 1e-8, 1e-14);
  s.y(1) = 1;
  s.Iopt(10) = 1;
  xlimex(s, fcn_robertson, jac_none);
  ASSERT_EQ(s.status(1), 0);
  EXPECT_NEAR(s.y(1), 0.7158270687193941, 1e-7);
  EXPECT_NEAR(s.y(2), 9.185534764557338e-6, 1e-11);
  EXPECT_NEAR(s.y(3), 0.2841637457458413, 1e-7);
  // With reuse on, some steps keep the Jacobian.
  EXPECT_LT(s.Iopt(29), s.Iopt(28));
}

TEST(Dae, AlgebraicConstraintHoldsAndInconsistentStartIsRepaired) {
  struct Case {
    double y3;
    int civ;
  };
  for (const Case c : {Case{0.0, 0}, Case{0.0, 1}, Case{0.5, 1}}) {
    SCOPED_TRACE(testing::Message() << "y3 = " << c.y3 << " Iopt(6) = " << c.civ);
    LimexSolver s;
    LimexSolver_init(s, 3);
    limex_setup(s, 0, 40, 1e-7, 1e-13);
    s.y(1) = 1;
    s.y(3) = c.y3;
    s.Iopt(6) = c.civ;
    s.Iopt(12) = 1;
    s.Iopt(1) = 1;
    StdoutCapture cap;
    // First call: after the consistent-initial-value phase the constraint
    // holds and the derivatives of the differential components are f.
    xlimex(s, fcn_robertson_dae, jac_none);
    ASSERT_EQ(s.status(1), 0);
    EXPECT_NEAR(s.y(1) + s.y(2) + s.y(3), 1.0, 1e-12);
    while (s.t < s.t_End && s.status(1) == 0) {
      xlimex(s, fcn_robertson_dae, jac_none);
      EXPECT_NEAR(s.y(1) + s.y(2) + s.y(3), 1.0, 1e-10);
    }
    const std::string out = cap.text();
    ASSERT_EQ(s.status(1), 0) << out;
    EXPECT_EQ(out.find(" CIVs computed in") != std::string::npos, c.civ == 1);
    EXPECT_NEAR(s.y(1), 0.7158270687193941, 1e-6);
    EXPECT_NEAR(s.y(2), 9.185534764557338e-6, 1e-10);
  }
}

TEST(Dae, ConsistentInitialValuesFixAlgebraicValueAndDerivatives) {
  // The computation alone: t_End = t makes the call return right after it.
  LimexSolver s;
  LimexSolver_init(s, 3);
  limex_setup(s, 0, 0, 1e-8, 1e-14);
  s.y(1) = 1;
  s.y(3) = 0.5;
  s.Iopt(6) = 1;
  xlimex(s, fcn_robertson_dae, jac_none);
  ASSERT_EQ(s.status(1), 0);
  EXPECT_EQ(s.y(1), 1.0);  // differential components keep their values
  EXPECT_EQ(s.y(2), 0.0);
  EXPECT_NEAR(s.y(3), 0.0, 1e-12);
  EXPECT_NEAR(s.ys(1), -0.04, 1e-7);
  EXPECT_NEAR(s.ys(2), 0.04, 1e-7);
}

TEST(Dae, IndexTwoSystemIsRefused) {
  // y1' = y2, 0 = y1 - sin t has index 2.
  LimexSolver s;
  LimexSolver_init(s, 2);
  limex_setup(s, 0, 1, 1e-6, 1e-12);
  s.y(2) = 1;
  xlimex(s,
         [](int, int& nz, double t, const double* y, double* f, double* B, int* ir, int* ic,
            int& info) {
           f[0] = y[1];
           f[1] = y[0] - std::sin(t);
           B[0] = 1;
           ir[0] = ic[0] = 1;
           nz = 1;
           info = 0;
         },
         jac_none);
  EXPECT_TRUE(s.status(1) == LIMEX_ERR_INDEX || s.status(1) == LIMEX_ERR_INCONSISTENT);
  EXPECT_EQ(s.h, 0.0);
}

// y' = -y / (1 + y^2) written as (1 + y^2) y' = -y: a left-hand side that
// changes within every step. ln y + y^2 / 2 + t is constant.
TEST(VaryingB, ImplicitSolutionInvariantHolds) {
  LimexSolver s;
  LimexSolver_init(s, 1);
  limex_setup(s, 0, 3, 1e-8, 1e-12);
  s.y(1) = 2;
  xlimex(s,
         [](int, int& nz, double, const double* y, double* f, double* B, int* ir, int* ic,
            int& info) {
           f[0] = -y[0];
           B[0] = 1 + y[0] * y[0];
           ir[0] = ic[0] = 1;
           nz = 1;
           info = 0;
         },
         jac_none);
  ASSERT_EQ(s.status(1), 0);
  const double invariant = std::log(s.y(1)) + 0.5 * s.y(1) * s.y(1) + 3;
  EXPECT_NEAR(invariant, std::log(2.0) + 2, 1e-6);
}

// Stiff reaction-diffusion chain u_i' = D (u_(i-1) - 2 u_i + u_(i+1)) - k u_i^2
// with a tridiagonal Jacobian.
namespace chain {
constexpr int N = 40;
void fcn(int n, int& nz, double, const double* y, double* f, double* B, int* ir, int* ic,
         int& info) {
  const double D = 400.0;
  for (int i = 0; i < n; ++i) {
    const double left = i > 0 ? y[i - 1] : 1.0;
    const double right = i < n - 1 ? y[i + 1] : 0.0;
    f[i] = D * (left - 2 * y[i] + right) - 5 * y[i] * y[i];
    B[i] = 1;
    ir[i] = ic[i] = i + 1;
  }
  nz = n;
  info = 0;
}
void jac(int n, double, const double* y, const double*, double* J, int ldJ, int ml, int mu,
         int, int& info) {
  const double D = 400.0;
  auto set = [&](int i, int j, double v) {
    if (ldJ == n)
      J[(i - 1) + (j - 1) * ldJ] = v;
    else
      J[(mu + i - j) + (j - 1) * ldJ] = v;
  };
  (void)ml;
  for (int i = 1; i <= n; ++i) {
    set(i, i, -2 * D - 10 * y[i - 1]);
    if (i > 1) set(i, i - 1, D);
    if (i < n) set(i, i + 1, D);
  }
  info = 0;
}
}  // namespace chain

TEST(Storage, BandAndFullAndAnalyticalJacobiansAgree) {
  struct Case {
    int ml, mu, analytic;
    bool banded;
  };
  std::vector<std::vector<double>> results;
  for (const Case c : {Case{chain::N, chain::N, 0, false}, Case{1, 1, 0, true},
                       Case{2, 1, 0, true}, Case{1, 1, 1, true}, Case{chain::N, chain::N, 1, false}}) {
    SCOPED_TRACE(testing::Message() << "ml " << c.ml << " mu " << c.mu << " analytic " << c.analytic);
    LimexSolver s;
    LimexSolver_init(s, chain::N, c.ml, c.mu);
    EXPECT_EQ(LimexSolver_banded_storage(s), c.banded);
    limex_setup(s, 0, 0.5, 1e-7, 1e-10);
    s.Iopt(7) = c.analytic;
    s.Iopt(8) = c.ml;
    s.Iopt(9) = c.mu;
    s.Iopt(10) = 1;
    xlimex(s, chain::fcn, chain::jac);
    ASSERT_EQ(s.status(1), 0);
    if (c.analytic) {
      EXPECT_EQ(s.Iopt(25), 0);
    } else {
      // Grouped columns: one model call per group of w = ml + mu + 1 columns.
      const int calls = c.banded ? c.ml + c.mu + 1 : chain::N;
      EXPECT_EQ(s.Iopt(25), calls * s.Iopt(29));
    }
    results.emplace_back(s.y.data(), s.y.data() + chain::N);
  }
  for (size_t r = 1; r < results.size(); ++r)
    for (int i = 0; i < chain::N; ++i) EXPECT_NEAR(results[r][i], results[0][i], 1e-6) << i;
  // Steady state is nearly reached: the profile decreases from the inlet.
  EXPECT_GT(results[0][0], results[0][chain::N - 1]);
}

TEST(FcnInfo, FailedTrialPointsReduceTheStep) {
  // Every fifth call inside the extrapolation is refused; the integration
  // still reaches the exact answer.
  static int calls;
  calls = 0;
  LimexSolver s;
  LimexSolver_init(s, 1);
  limex_setup(s, 0, 2, 1e-7, 1e-12);
  s.y(1) = 1;
  s.Iopt(1) = 2;
  StdoutCapture cap;
  xlimex(s,
         [](int n, int& nz, double t, const double* y, double* f, double* B, int* ir, int* ic,
            int& info) {
           const int flag = info;
           fcn_linear(n, nz, t, y, f, B, ir, ic, info);
           if (flag == 1 && ++calls % 5 == 0) info = -1;
         },
         jac_none);
  const std::string out = cap.text();
  ASSERT_EQ(s.status(1), 0) << out;
  EXPECT_NE(out.find(". Stepsize reduction ( FcnInfo :    -1 ) by      0.500"), std::string::npos);
  EXPECT_NEAR(s.y(1), std::exp(-2.0), 1e-6);
}

TEST(Positivity, ConstrainedComponentNeverNegative) {
  // Consumption at a nearly constant rate until exhaustion: y' = -y / (y + 1e-6).
  LimexSolver s;
  LimexSolver_init(s, 1);
  limex_setup(s, 0, 2, 1e-6, 1e-12);
  s.y(1) = 1;
  s.positive(1) = 1;
  s.Iopt(1) = 2;
  s.Iopt(12) = 1;
  StdoutCapture cap;
  double lowest = 1;
  do {
    xlimex(s,
           [](int, int& nz, double, const double* y, double* f, double* B, int* ir, int* ic,
              int& info) {
             f[0] = -y[0] / (y[0] + 1e-6);
             B[0] = 1;
             ir[0] = ic[0] = 1;
             nz = 1;
             info = 0;
           },
           jac_none);
    lowest = std::min(lowest, s.y(1));
  } while (s.status(1) == 0 && s.t < s.t_End);
  const std::string out = cap.text();
  ASSERT_EQ(s.status(1), 0) << out;
  EXPECT_GE(lowest, 0.0);
  EXPECT_LT(s.y(1), 1e-6);
  EXPECT_NE(out.find(". Stepsize reduction (y(    1 ) not pos.) by      0.500"), std::string::npos);
}

TEST(Control, StepSizeGrowthIsLimited) {
  // y' = 0 is solved exactly, so only the growth limits act: 100 per step
  // and the maximum step size.
  for (double hmax : {0.0, 0.05}) {
    LimexSolver s;
    LimexSolver_init(s, 2);
    limex_setup(s, 0, 1, 1e-6, 1e-6);
    s.y(1) = 1;
    s.Ropt(1) = hmax;
    s.Iopt(12) = 1;
    g_lambda = 0;
    double previous = 1e-4;
    while (s.t < s.t_End) {
      const double t0 = s.t;
      xlimex(s, fcn_linear, jac_none);
      ASSERT_EQ(s.status(1), 0);
      const double H = s.t - t0;
      EXPECT_LE(H, 100 * previous * (1 + 1e-12));
      if (hmax > 0) {
        EXPECT_LE(H, hmax * (1 + 1e-12));
      }
      previous = H;
    }
    EXPECT_EQ(s.t, 1.0);
    EXPECT_EQ(s.Iopt(28), hmax > 0 ? 22 : 3);
  }
  g_lambda = -1;
}

TEST(Control, StepEndingJustShortOfTheEndIsStretched) {
  LimexSolver s;
  LimexSolver_init(s, 1);
  limex_setup(s, 0, 1.005e-4, 1e-6, 1e-6);
  s.y(1) = 1;
  s.h = 1e-4;
  g_lambda = 0;
  xlimex(s, fcn_linear, jac_none);
  g_lambda = -1;
  ASSERT_EQ(s.status(1), 0);
  EXPECT_EQ(s.Iopt(28), 1);
  EXPECT_EQ(s.t, 1.005e-4);
}

TEST(Control, StepLimitGivesMinus48AndEitherCallContinues) {
  // 20000 steps needed. After -48 the step over the limit is kept; a
  // continuation call goes on with the kept control and counts, and meets
  // the limit again only 10000 steps later; a first call starts afresh.
  for (int continuation : {1, 0}) {
    LimexSolver s;
    LimexSolver_init(s, 1);
    limex_setup(s, 0, 2, 1e-6, 1e-10);
    s.y(1) = 1;
    s.Ropt(1) = 1e-4;
    xlimex(s, fcn_linear, jac_none);
    EXPECT_EQ(s.status(1), LIMEX_ERR_STEPS);
    EXPECT_EQ(s.h, 0.0);
    EXPECT_EQ(s.Iopt(28), 10001);
    EXPECT_NEAR(s.t, 10001 * 1e-4, 1e-9);
    EXPECT_NEAR(s.y(1), std::exp(-s.t), 1e-6);
    s.Iopt(16) = continuation;
    xlimex(s, fcn_linear, jac_none);
    ASSERT_EQ(s.status(1), 0);
    // 20000 steps of 1e-4 s in all; the counts run on only in the continuation.
    EXPECT_EQ(s.Iopt(28), continuation == 1 ? 20000 : 9999);
    EXPECT_EQ(s.t, 2.0);
    EXPECT_NEAR(s.y(1), std::exp(-2.0), 1e-6);
  }
}

TEST(Errors, FailuresDuringTheIntegration) {
  using F = LimexFcn;
  struct Case {
    const char* name;
    F fcn;
    int civ;
    int positive;
    int code;
    int civ_flag;
  };
  const Case cases[] = {
      {"first call refused",
       [](int, int& nz, double, const double*, double* f, double*, int*, int*, int& info) {
         f[0] = 0;
         nz = 0;
         info = -3;
       },
       0, 0, LIMEX_ERR_FCN_FIRST, 0},
      {"B too large",
       [](int, int& nz, double, const double*, double* f, double* B, int* ir, int* ic, int& info) {
         f[0] = 0;
         B[0] = 1;
         ir[0] = ic[0] = 1;
         nz = 2;
         info = 0;
       },
       0, 0, LIMEX_ERR_NZMAX, 0},
      {"Jacobian call refused",
       [](int, int& nz, double, const double* y, double* f, double* B, int* ir, int* ic, int& info) {
         f[0] = -y[0];
         B[0] = 1;
         ir[0] = ic[0] = 1;
         nz = 1;
         info = info == 2 ? -1 : 0;
       },
       0, 0, LIMEX_ERR_FCN_JACOBIAN, 0},
      {"every trial point refused",
       [](int, int& nz, double, const double* y, double* f, double* B, int* ir, int* ic, int& info) {
         f[0] = -y[0];
         B[0] = 1;
         ir[0] = ic[0] = 1;
         nz = 1;
         info = info == 1 ? -1 : 0;
       },
       0, 0, LIMEX_ERR_REDUCTIONS, 0},
      {"singular iteration matrix",
       [](int, int& nz, double, const double*, double* f, double*, int*, int*, int& info) {
         f[0] = 1;
         nz = 0;
         info = 0;
       },
       0, 0, LIMEX_ERR_SINGULAR, 0},
      {"constraint without solution",
       [](int, int& nz, double, const double* y, double* f, double*, int*, int*, int& info) {
         f[0] = y[0] * y[0] + 1;
         nz = 0;
         info = 0;
       },
       1, 0, LIMEX_ERR_NEWTON, 1},
      {"constraint forces a negative value",
       [](int, int& nz, double, const double* y, double* f, double*, int*, int*, int& info) {
         f[0] = y[0] + 1;
         nz = 0;
         info = 0;
       },
       1, 1, LIMEX_ERR_NEGATIVE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LimexSolver s;
    LimexSolver_init(s, 1);
    limex_setup(s, 0, 1, 1e-6, 1e-10);
    s.y(1) = 1;
    s.h = 0.1;
    s.Iopt(6) = c.civ;
    s.positive(1) = c.positive;
    xlimex(s, c.fcn, jac_none);
    EXPECT_EQ(s.status(1), c.code);
    EXPECT_EQ(s.status(3), c.civ_flag);
    EXPECT_EQ(s.h, 0.0);
  }
}

TEST(Errors, AnalyticalJacobianFailure) {
  LimexSolver s;
  LimexSolver_init(s, 1);
  limex_setup(s, 0, 1, 1e-6, 1e-10);
  s.y(1) = 1;
  s.Iopt(7) = 1;
  xlimex(s, fcn_linear,
         [](int, double, const double*, const double*, double*, int, int, int, int, int& info) {
           info = -1;
         });
  EXPECT_EQ(s.status(1), LIMEX_ERR_JAC);
}

TEST(Calls, DefaultInitialStepAndFreshStartAfterAnError) {
  LimexSolver s;
  LimexSolver_init(s, 1);
  limex_setup(s, 0, 1, 1e-6, 1e-10);
  s.y(1) = 1;
  s.Iopt(12) = 1;
  xlimex(s, fcn_linear, jac_none);
  ASSERT_EQ(s.status(1), 0);
  EXPECT_EQ(s.t, 1e-4);  // h = 0 selects 1e-4
  EXPECT_EQ(s.Iopt(16), 1);
  const double t1 = s.t;
  xlimex(s, fcn_linear, jac_none);  // continuation: no new checks, kept control
  EXPECT_GT(s.t, t1);
  // An error return leaves h = 0; a following first call starts with 1e-4.
  s.rTol(1) = -1;
  s.Iopt(16) = 0;
  xlimex(s, fcn_linear, jac_none);
  EXPECT_EQ(s.status(1), LIMEX_ERR_RTOL);
  EXPECT_EQ(s.h, 0.0);
  s.rTol(1) = 1e-6;
  const double t2 = s.t;
  xlimex(s, fcn_linear, jac_none);
  ASSERT_EQ(s.status(1), 0);
  EXPECT_NEAR(s.t - t2, 1e-4, 1e-15);
}

TEST(Control, IntegrationBeyondTheEndUpToTheLimit) {
  LimexSolver s;
  LimexSolver_init(s, 1);
  limex_setup(s, 0, 1, 1e-7, 1e-12);
  s.y(1) = 1;
  s.Iopt(17) = 1;
  s.Ropt(3) = 1.5;
  s.Iopt(12) = 1;
  int calls = 0;
  while (s.t < s.t_End && calls < 1000) {
    xlimex(s, fcn_linear, jac_none);
    ASSERT_EQ(s.status(1), 0);
    ++calls;
  }
  // The last step may pass t_End but never the limit.
  EXPECT_GE(s.t, 1.0);
  EXPECT_LE(s.t, 1.5);
  EXPECT_NEAR(s.y(1), std::exp(-s.t), 1e-6);
}

TEST(Control, RejectedOrderIsNotRaisedIntoRightAway) {
  // A step rejected at order k that then ends one column early must not
  // raise its order back to k for the next step.
  LimexSolver s;
  LimexSolver_init(s, 3);
  limex_setup(s, 0, 40, 1e-8, 1e-14);
  s.y(1) = 1;
  s.h = 1e-6;
  s.Iopt(1) = 2;
  s.Iopt(10) = 1;
  StdoutCapture cap;
  xlimex(s, fcn_robertson, jac_none);
  const std::string out = cap.text();
  ASSERT_EQ(s.status(1), 0);
  std::istringstream in(out);
  std::string line;
  bool rejected = false;
  long step_count = 0;
  int pending_limit = 0;  // aimed column the next step must stay below, 0: none
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.find("Stepsize reduction (no conv.in extrap.)") != std::string::npos) {
      rejected = true;
      continue;
    }
    if (line.size() != 64 || line.find("Step-Nr.") != std::string::npos) continue;
    const long step = std::stol(line.substr(1, 5));
    const int used = std::stoi(line.substr(47, 9));
    const int aimed = std::stoi(line.substr(56, 8));
    if (pending_limit > 0) {
      EXPECT_LT(aimed, pending_limit) << line;
      ++checked;
      pending_limit = 0;
    }
    if (rejected && step_count >= 1 && used == aimed - 1) pending_limit = aimed;
    rejected = false;
    step_count = step;
  }
  EXPECT_GT(checked, 0);
  // B is constant: the substeps never need their own factorisation.
  EXPECT_EQ(out.find("switch to direct solution"), std::string::npos);
}

TEST(Jacobian, DifferenceIncrementDirections) {
  // f = 0 at the start: every increment is negative, except for a
  // constrained component at 0, which is perturbed upwards.
  static std::vector<double> seen;  // perturbed values, in call order
  seen.clear();
  LimexSolver s;
  LimexSolver_init(s, 2);
  limex_setup(s, 0, 1e-4, 1e-6, 1e-8);
  s.y(1) = 0;
  s.y(2) = 1;
  s.positive(1) = 1;
  s.Iopt(12) = 1;
  xlimex(s,
         [](int, int& nz, double, const double* y, double* f, double* B, int* ir, int* ic,
            int& info) {
           if (info == 2) seen.insert(seen.end(), {y[0], y[1]});
           f[0] = f[1] = 0;
           B[0] = B[1] = 1;
           ir[0] = ic[0] = 1;
           ir[1] = ic[1] = 2;
           nz = 2;
           info = 0;
         },
         jac_none);
  ASSERT_EQ(s.status(1), 0);
  ASSERT_EQ(seen.size(), 4u);  // one call per column
  EXPECT_GT(seen[0], 0.0);     // column 1: y1 up from 0
  EXPECT_EQ(seen[1], 1.0);
  EXPECT_EQ(seen[2], 0.0);     // column 2: y2 down
  EXPECT_LT(seen[3], 1.0);
  // sqrt(10 eps) times the scaling weight |y| + aTol / rTol.
  EXPECT_NEAR(seen[0], std::sqrt(1e-15) * 1e-2, 1e-20);
  EXPECT_NEAR(1.0 - seen[3], std::sqrt(1e-15) * 1.01, 1e-15);
}

TEST(Control, ContinuationWithALaterEndIsNotHeldToTheFirstInterval) {
  // A first call over [0, 1e-3], then a continuation call to t_End = 10:
  // without a maximum step the steps are limited only by the new interval,
  // so the continuation needs about as many steps as a fresh call.
  LimexSolver s;
  LimexSolver_init(s, 1);
  limex_setup(s, 0, 1e-3, 1e-6, 1e-10);
  s.y(1) = 1;
  g_lambda = -0.1;
  xlimex(s, fcn_linear, jac_none);
  ASSERT_EQ(s.status(1), 0);
  const int first_steps = s.Iopt(28);
  s.t_End = 10;
  xlimex(s, fcn_linear, jac_none);
  ASSERT_EQ(s.status(1), 0);
  EXPECT_EQ(s.t, 10.0);
  EXPECT_NEAR(s.y(1), std::exp(-1.0), 1e-6);
  const int continued = s.Iopt(28) - first_steps;

  LimexSolver f;
  LimexSolver_init(f, 1);
  limex_setup(f, 1e-3, 10, 1e-6, 1e-10);
  f.y(1) = std::exp(-1e-4);
  g_lambda = -0.1;
  xlimex(f, fcn_linear, jac_none);
  ASSERT_EQ(f.status(1), 0);
  EXPECT_LE(continued, f.Iopt(28) + 3);
  g_lambda = -1;
}

TEST(Control, FirstStepIsCutToTheMaximumStep) {
  struct Case {
    double h, hmax, first;
  };
  for (const Case c : {Case{1.0, 1e-3, 1e-3}, Case{0.0, 1e-5, 1e-5}, Case{1e-6, 1e-3, 1e-6}}) {
    SCOPED_TRACE(testing::Message() << "h " << c.h << " hmax " << c.hmax);
    LimexSolver s;
    LimexSolver_init(s, 1);
    limex_setup(s, 0, 1, 1e-6, 1e-10);
    s.y(1) = 1;
    s.h = c.h;
    s.Ropt(1) = c.hmax;
    s.Iopt(12) = 1;
    xlimex(s, fcn_linear, jac_none);
    ASSERT_EQ(s.status(1), 0);
    EXPECT_EQ(s.t, c.first);
    EXPECT_LE(s.h, c.hmax);
  }
}

TEST(Reuse, KeptJacobiansDoNotStallTheStepSize) {
  // Test-set problems on which a Jacobian kept while the step size shrinks
  // stalls the integration. With reuse the run needs at most 1.5 times the
  // steps of a run that renews the Jacobian in every step, still keeps some
  // Jacobians, and meets the reference solution.
  struct Case {
    const char* name;
    LimexFcn fcn;
    int n;
    const double* start;
    const double* reference;
    double end, rtol, atol;
  };
  const Case cases[] = {
      {"HIRES", fcn_hires, 8, kHiresStart, kHiresReference, kHiresEnd, 1e-8, 1e-12},
      {"Akzo", fcn_akzo, 6, kAkzoStart, kAkzoReference, kAkzoEnd, 1e-6, 1e-10},
      {"Akzo", fcn_akzo, 6, kAkzoStart, kAkzoReference, kAkzoEnd, 1e-10, 1e-14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " rtol " << c.rtol);
    int steps[2] = {0, 0};
    for (int reuse : {0, 1}) {
      LimexSolver s;
      LimexSolver_init(s, c.n);
      limex_setup(s, 0, c.end, c.rtol, c.atol);
      for (int i = 1; i <= c.n; ++i) s.y(i) = c.start[i - 1];
      s.Iopt(10) = reuse;
      xlimex(s, c.fcn, jac_none);
      ASSERT_EQ(s.status(1), 0) << "reuse " << reuse;
      for (int i = 1; i <= c.n; ++i)
        EXPECT_NEAR(s.y(i), c.reference[i - 1], 50 * c.rtol * std::fabs(c.reference[i - 1]) + c.atol)
            << "reuse " << reuse << " y" << i;
      steps[reuse] = s.Iopt(28);
      if (reuse == 1) {
        EXPECT_LT(s.Iopt(29), s.Iopt(28));
      }
    }
    EXPECT_LE(steps[1], 1.5 * steps[0]) << "without reuse " << steps[0];
  }
}

TEST(Dae, ConsistentValuesBesideAStiffDifferentialComponent) {
  // A fast differential component y1 driven by the algebraic y3, whose own
  // equation 0 = 1e-9 (y2 - y3) is weak (a film balance with a tiny
  // diffusion coefficient). y3 starts at 0 instead of y2 = 1; the
  // computation corrects y3 and the derivatives without touching y1, y2.
  for (const double rate : {1.0, 1e9, 1e12}) {
    SCOPED_TRACE(testing::Message() << "rate " << rate);
    static double k;
    k = rate;
    LimexSolver s;
    LimexSolver_init(s, 3);
    limex_setup(s, 0, 0, 1e-8, 1e-14);
    s.y(2) = 1;
    s.Iopt(6) = 1;
    xlimex(s,
           [](int, int& nz, double, const double* y, double* f, double* B, int* ir, int* ic,
              int& info) {
             f[0] = k * (y[2] - y[0]);
             f[1] = -y[1];
             f[2] = 1e-9 * (y[1] - y[2]);
             B[0] = B[1] = 1;
             ir[0] = ic[0] = 1;
             ir[1] = ic[1] = 2;
             nz = 2;
             info = 0;
           },
           jac_none);
    ASSERT_EQ(s.status(1), 0);
    EXPECT_EQ(s.y(1), 0.0);
    EXPECT_EQ(s.y(2), 1.0);
    EXPECT_NEAR(s.y(3), 1.0, 1e-8);
    EXPECT_NEAR(s.ys(1), k, 1e-8 * k);
    EXPECT_NEAR(s.ys(2), -1.0, 1e-8);
  }
}

// Van der Pol with mu = 1e6 from y2 = 0: a fast start-up transient that
// takes y2 to the slow manifold within about 1e-6.
inline void fcn_van_der_pol(int, int& nz, double, const double* y, double* f, double* B, int* ir,
                            int* ic, int& info) {
  f[0] = y[1];
  f[1] = 1e6 * ((1 - y[0] * y[0]) * y[1] - y[0]);
  B[0] = B[1] = 1;
  ir[0] = ic[0] = 1;
  ir[1] = ic[1] = 2;
  nz = 2;
  info = 0;
}

// A fast differential component y1 -> 1, a slow y3 = exp(-t) and an
// algebraic y2 = y1 + y3 that follows the fast transient.
inline void fcn_stiff_follower(int, int& nz, double, const double* y, double* f, double* B,
                               int* ir, int* ic, int& info) {
  f[0] = 1e9 * (1 - y[0]);
  f[1] = y[0] + y[2] - y[1];
  f[2] = -y[2];
  B[0] = B[1] = 1;
  ir[0] = ic[0] = 1;
  ir[1] = ic[1] = 3;
  nz = 2;
  info = 0;
}

TEST(Dae, StiffStartTransientIsNotTakenForAnIndexFault) {
  // With B declared possibly singular the first steps run the index test;
  // a stiff transient gives increments that do not shrink with the
  // substep either, but it is resolved by the step-size reductions.
  for (const double rtol : {1e-6, 1e-8}) {
    SCOPED_TRACE(testing::Message() << "rtol " << rtol);
    LimexSolver v;
    LimexSolver_init(v, 2);
    limex_setup(v, 0, 2, rtol, rtol);
    v.y(1) = 2;
    xlimex(v, fcn_van_der_pol, jac_none);
    ASSERT_EQ(v.status(1), 0);
    // Reference at t = 2 of the test-set problem (it starts on the slow
    // manifold; the start-up transient changes y by about mu^-1).
    EXPECT_NEAR(v.y(1), 1.706167732170483, 1e-5);
    EXPECT_NEAR(v.y(2), -0.8928097010247975, 1e-5);

    LimexSolver a;
    LimexSolver_init(a, 3);
    limex_setup(a, 0, 1, rtol, rtol * 1e-3);
    a.y(2) = a.y(3) = 1;
    xlimex(a, fcn_stiff_follower, jac_none);
    ASSERT_EQ(a.status(1), 0);
    EXPECT_NEAR(a.y(1), 1.0, 1e-12);
    EXPECT_NEAR(a.y(3), std::exp(-1.0), 50 * rtol);
    EXPECT_NEAR(a.y(2), a.y(1) + a.y(3), 1e-12);
  }
}

// A caloric-like relation 0 = c0 - y2 - jump (y2 > 1000) without an exact
// root: the substeps put y2 alternately at 1000 + jump / 2 and 1000 - jump / 2,
// an inconsistency of 1e-8 relative that no step size removes. y1 (kept
// non-negative) falls at t = 0 and rises afterwards, so the first step is
// halved several times before its column 1 stays non-negative.
inline void fcn_gap_relation(int, int& nz, double t, const double* y, double* f, double* B,
                             int* ir, int* ic, int& info) {
  constexpr double jump = 1e-5;
  f[0] = t > 0 ? 1.0 : -1.0;
  f[1] = 1000 + 0.5 * jump - y[1] - (y[1] > 1000 ? jump : 0.0);
  B[0] = 1;
  ir[0] = ic[0] = 1;
  nz = 1;
  info = 0;
}

TEST(Dae, InconsistencyFarBelowTheToleranceIsNoIndexFault) {
  // The index test measures increments against the relative tolerance, so a
  // constant increment of 5e-6 on a component of size 1000 (5e-9 of it) is
  // no fault, although it exceeds 0.5 rtol in absolute terms.
  LimexSolver s;
  LimexSolver_init(s, 2);
  limex_setup(s, 0, 1, 1e-6, 1e-12);
  s.y(1) = 1e-6;
  s.y(2) = 1000;
  s.positive(1) = 1;
  s.Iopt(1) = 2;
  StdoutCapture cap;
  xlimex(s, fcn_gap_relation, jac_none);
  const std::string out = cap.text();
  ASSERT_EQ(s.status(1), 0) << out;
  // The test reaches its verdict: three or more reductions in the first step.
  EXPECT_NE(out.find("   3. Stepsize reduction"), std::string::npos) << out;
  EXPECT_NEAR(s.y(1), 1.0, 1e-5);
  EXPECT_NEAR(s.y(2), 1000.0, 1e-4);
  LimexSolver_free(s);
}
