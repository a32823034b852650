/*
 * Tests the solver's dense output and its Jacobian plot file. run_dense solves a two-component
 * problem on [0,1] with dense output switched on, capturing stdout across repeated xlimex calls,
 * and parse_dense turns the printed records back into points. The tests check those points against
 * exp(-t) and 2·exp(-t), and check when output is switched off. The plot test runs in a private
 * temporary folder because it reads "Jacobian.ps" from the current directory.
 */
#include "limex/xlimex_dense.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "limex/xlimex.h"
#include "problems.h"

namespace {

struct DensePoint {
  double t;
  std::vector<double> y;
};

// Parses " t = " records with n values each.
std::vector<DensePoint> parse_dense(const std::string& text, int n) {
  std::vector<DensePoint> points;
  std::istringstream in(text);
  std::string word;
  // Words that are not "t" are skipped, and >> crosses line ends. So a record split over several
  // lines, such as the five values in RecordLayout, is still read whole as one t and n values.
  while (in >> word) {
    if (word != "t") continue;
    in >> word;  // "="
    DensePoint p;
    in >> p.t;
    p.y.resize(n);
    for (double& v : p.y) in >> v;
    points.push_back(p);
  }
  return points;
}

// Arguments go to Iopt(13), Iopt(14), Ropt(2) and Iopt(12); Iopt(15)=6 selects the output, which
// Iopt(15)=0 switches off. The loop repeats calls while status is 0 and t < t_End, so one-step
// modes that return early still reach t = 1. `returns` reports how many calls that took.
std::vector<DensePoint> run_dense(int mode, int points, double spacing, int one_step,
                                  int* returns = nullptr) {
  LimexSolver s;
  LimexSolver_init(s, 2);
  limex_setup(s, 0, 1, 1e-7, 1e-12);
  s.y(1) = 1;
  s.y(2) = 2;
  s.Iopt(13) = mode;
  s.Iopt(14) = points;
  s.Iopt(15) = 6;
  s.Iopt(12) = one_step;
  s.Ropt(2) = spacing;
  // The capture starts before the first call so every record printed during the loop is caught.
  StdoutCapture cap;
  int calls = 0;
  do {
    xlimex(s, fcn_linear, jac_none);
    ++calls;
  } while (s.status(1) == 0 && s.t < s.t_End);
  const std::string out = cap.text();
  EXPECT_EQ(s.status(1), 0);
  if (returns) *returns = calls;
  return parse_dense(out, 2);
}

}  // namespace

TEST(Dense, RecordLayout) {
  StdoutCapture cap;
  const double v[5] = {1, -2.5, 3e-7, 4, 5};
  LIMEX_dense_write(stdout, 0.25, 5, v);
  // Each record is a " t =" line, then the values four to a line, so five values take two lines.
  EXPECT_EQ(cap.text(),
            " t =    2.500000000e-01\n"
            "   1.000000000e+00  -2.500000000e+00   3.000000000e-07   4.000000000e+00\n"
            "   5.000000000e+00\n");
}

TEST(Dense, EquidistantPointsOfTheInterval) {
  const auto p = run_dense(1, 11, 0, 0);
  ASSERT_EQ(p.size(), 11u);
  for (int i = 0; i <= 10; ++i) {
    // Mode 1 with 11 points yields t = 0, 0.1, …, 1.0, both ends of the interval included.
    EXPECT_NEAR(p[i].t, 0.1 * i, 1e-12);
    EXPECT_NEAR(p[i].y[0], std::exp(-p[i].t), 2e-6);
    EXPECT_NEAR(p[i].y[1], 2 * std::exp(-p[i].t), 4e-6);
  }
}

TEST(Dense, PointsPerStepAndMaximumSpacing) {
  int returns = 0;
  const auto per_step = run_dense(2, 3, 0, 2, &returns);
  // Three points in every step; one-step mode 2 returns after each of them.
  ASSERT_FALSE(per_step.empty());
  // With three points per step and a return after each step, the record count is three times the
  // call count.
  EXPECT_EQ(per_step.size(), 3u * returns);
  EXPECT_DOUBLE_EQ(per_step.back().t, 1.0);
  const auto spaced = run_dense(3, 0, 0.05, 0);
  ASSERT_GE(spaced.size(), 20u);
  double previous = 0;
  for (const auto& q : spaced) {
    // The relative slack of 1e-9 tolerates rounding in the accumulated times.
    EXPECT_LE(q.t - previous, 0.05 * (1 + 1e-9));
    EXPECT_GT(q.t, previous);
    EXPECT_NEAR(q.y[0], std::exp(-q.t), 2e-6);
    previous = q.t;
  }
  EXPECT_DOUBLE_EQ(previous, 1.0);
}

TEST(Dense, SwitchedOffByTooFewPointsOrChannelZero) {
  // One point in mode 1, or zero points in mode 2, prints nothing.
  EXPECT_TRUE(run_dense(1, 1, 0, 0).empty());
  EXPECT_TRUE(run_dense(2, 0, 0, 0).empty());
  LimexSolver s;
  LimexSolver_init(s, 1);
  limex_setup(s, 0, 1, 1e-6, 1e-9);
  s.y(1) = 1;
  s.Iopt(13) = 1;
  s.Iopt(14) = 5;
  s.Iopt(15) = 0;
  StdoutCapture cap;
  xlimex(s, fcn_linear, jac_none);
  EXPECT_EQ(cap.text(), "");
}

TEST(JacobianPlot, PatternOfTheChosenStep) {
  // The process id keeps concurrent test runs from sharing one folder.
  const auto dir = std::filesystem::temp_directory_path() / ("limex_plot_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  // Step -1 is expected to be titled as step 0.
  for (int step : {-1, 2}) {
    LimexSolver s;
    LimexSolver_init(s, 5);
    limex_setup(s, 0, 1, 1e-6, 1e-9);
    for (int i = 1; i <= 5; ++i) s.y(i) = 1;
    s.Iopt(18) = step;
    // Tridiagonal coupling: 13 non-zero entries.
    xlimex(s,
           [](int n, int& nz, double, const double* y, double* f, double* B, int* ir, int* ic,
              int& info) {
             for (int i = 0; i < n; ++i) {
               f[i] = -2 * y[i] + (i > 0 ? y[i - 1] : 0) + (i < n - 1 ? y[i + 1] : 0);
               B[i] = 1;
               // Only the diagonal is given, 1-based, with nz = n. The plotted pattern of 13
               // entries for n = 5 (5 diagonal, 4 above, 4 below) therefore matches the
               // tridiagonal coupling in f.
               ir[i] = ic[i] = i + 1;
             }
             nz = n;
             info = 0;
           },
           jac_none);
    ASSERT_EQ(s.status(1), 0);
    std::ifstream in("Jacobian.ps");
    ASSERT_TRUE(in.good());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0], "%!");
    EXPECT_EQ(lines[1], "%%Creator: JacPlot in LIMEX4.2");
    // d = 53.149605 / 6 + 10
    EXPECT_EQ(lines[2], "%%BoundingBox: 66.1811 37.8346 529.094 539.016");
    EXPECT_EQ(lines[3], "%%EndComments");
    EXPECT_EQ(lines[4], "/cm {72 mul 2.54 div} def");
    EXPECT_EQ(lines[5], "/mc {72 div 2.54 mul} def");
    EXPECT_EQ(lines[7], "/Cshow {dup stringwidth pop -2 div 0 rmoveto show} def");
    const std::string title =
        "(Jacobian matrix from LIMEX4.2, step = " + std::to_string(step < 0 ? 0 : step) + ") Cshow";
    int strokes = 0;
    bool titled = false;
    for (const auto& l : lines) {
      // Each line ending in " p" is one plotted non-zero entry.
      if (l.size() > 2 && l.compare(l.size() - 2, 2, " p") == 0) ++strokes;
      if (l.find(title) != std::string::npos) titled = true;
    }
    EXPECT_TRUE(titled);
    EXPECT_EQ(strokes, 13);
    EXPECT_EQ(lines.back(), "showpage");
    // The file is removed so the second step's check cannot pass on the first run's output.
    std::filesystem::remove("Jacobian.ps");
  }
  // The old directory is restored first, so the folder is no longer current when it is deleted.
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}
