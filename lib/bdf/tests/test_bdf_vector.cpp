// The integrator's vector operations equal the serial vector library's to the
// bit, in every special case of the coefficients and with the result in
// place of an operand, and reach the vectors IDA clones.
#include "bdf/bdf_vector.h"

#include <gtest/gtest.h>
#include <nvector/nvector_serial.h>

#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Three operands and a result slot, once with the library's operations and
// once with ours, holding the same values.
struct Operands {
  N_Vector v[4];
};

class VectorOps : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SUNContext_Create(nullptr, &ctx_), 0); }
  void TearDown() override {
    for (N_Vector v : made_) N_VDestroy(v);
    SUNContext_Free(&ctx_);
  }

  // Operands of length n: x and y random over many decades with some zeros,
  // z a constraint or mask vector (-2 .. 2), the result slot random.
  std::pair<Operands, Operands> operands(sunindextype n, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30), small(-2, 2), pick(0, 9);
    Operands library{}, ours{};
    for (int k = 0; k < 4; ++k) {
      library.v[k] = make(n, false);
      ours.v[k] = make(n, true);
      for (sunindextype i = 0; i < n; ++i) {
        double x = value(random) * std::pow(10.0, exponent(random));
        if (k == 2) x = small(random);
        if (k < 2 && pick(random) == 0) x = 0.0;
        NV_Ith_S(library.v[k], i) = NV_Ith_S(ours.v[k], i) = x;
      }
    }
    return {library, ours};
  }

  N_Vector make(sunindextype n, bool fast) {
    N_Vector v = N_VNew_Serial(n, ctx_);
    if (fast) BDF_use_fast_vector_ops(v);
    made_.push_back(v);
    return v;
  }

  SUNContext ctx_ = nullptr;
  std::vector<N_Vector> made_;
};

void expect_same_bits(const Operands& library, const Operands& ours, const std::string& what) {
  for (int k = 0; k < 4; ++k) {
    for (sunindextype i = 0; i < NV_LENGTH_S(library.v[k]); ++i) {
      const double a = NV_Ith_S(library.v[k], i), b = NV_Ith_S(ours.v[k], i);
      ASSERT_EQ(std::bit_cast<unsigned long long>(a), std::bit_cast<unsigned long long>(b))
          << what << ": vector " << k << ", component " << i << ": " << a << " against " << b;
    }
  }
}

void expect_same_bits(double a, double b, const std::string& what) {
  EXPECT_EQ(std::bit_cast<unsigned long long>(a), std::bit_cast<unsigned long long>(b)) << what << ": " << a
                                                                                          << " against " << b;
}

}  // namespace

TEST_F(VectorOps, LinearSumsAndScalesEqualTheLibrarysInEverySpecialCase) {
  const std::vector<double> coefficients = {1.0, -1.0, 0.0, 0.37, -2.5};
  // Result in a slot of its own, in place of x, in place of y.
  const int result_slots[] = {3, 0, 1};
  for (const sunindextype n : {1, 7, 103}) {
    for (const double a : coefficients) {
      for (const double b : coefficients) {
        for (const int z : result_slots) {
          auto [library, ours] = operands(n, 11);
          const std::string what = "linear sum a=" + std::to_string(a) + " b=" + std::to_string(b) +
                                   " into " + std::to_string(z) + ", n=" + std::to_string(n);
          N_VLinearSum(a, library.v[0], b, library.v[1], library.v[z]);
          N_VLinearSum(a, ours.v[0], b, ours.v[1], ours.v[z]);
          expect_same_bits(library, ours, what);
        }
        // a == -b with coefficients other than +-1.
        auto [library, ours] = operands(n, 12);
        N_VLinearSum(a, library.v[0], -a, library.v[1], library.v[3]);
        N_VLinearSum(a, ours.v[0], -a, ours.v[1], ours.v[3]);
        expect_same_bits(library, ours, "linear sum a=-b=" + std::to_string(a));
      }
      for (const int z : {3, 0}) {
        auto [library, ours] = operands(n, 13);
        N_VScale(a, library.v[0], library.v[z]);
        N_VScale(a, ours.v[0], ours.v[z]);
        expect_same_bits(library, ours, "scale c=" + std::to_string(a) + " into " + std::to_string(z));
      }
    }
  }
}

TEST_F(VectorOps, ElementwiseOperationsAndReductionsEqualTheLibrarys) {
  using Elementwise = std::function<void(const Operands&)>;
  using Reduction = std::function<double(const Operands&)>;
  const std::vector<std::pair<std::string, Elementwise>> elementwise = {
      {"const", [](const Operands& o) { N_VConst(0.25, o.v[3]); }},
      {"prod", [](const Operands& o) { N_VProd(o.v[0], o.v[1], o.v[3]); }},
      {"div", [](const Operands& o) { N_VDiv(o.v[0], o.v[1], o.v[3]); }},
      {"abs", [](const Operands& o) { N_VAbs(o.v[0], o.v[3]); }},
      {"inv", [](const Operands& o) { N_VInv(o.v[0], o.v[3]); }},
      {"addconst", [](const Operands& o) { N_VAddConst(o.v[0], -3.5, o.v[3]); }},
      {"compare", [](const Operands& o) { N_VCompare(1e-3, o.v[0], o.v[3]); }},
      {"linear combination", [](const Operands& o) {
         double c[] = {0.5, -1.0, 2.0};
         N_Vector X[] = {o.v[0], o.v[1], o.v[2]};
         N_VLinearCombination(3, c, X, o.v[3]);
       }},
  };
  const std::vector<std::pair<std::string, Reduction>> reductions = {
      {"dot", [](const Operands& o) { return N_VDotProd(o.v[0], o.v[1]); }},
      {"max norm", [](const Operands& o) { return N_VMaxNorm(o.v[0]); }},
      {"min", [](const Operands& o) { return N_VMin(o.v[0]); }},
      {"wrms", [](const Operands& o) { return N_VWrmsNorm(o.v[0], o.v[1]); }},
      {"wrms mask", [](const Operands& o) { return N_VWrmsNormMask(o.v[0], o.v[1], o.v[2]); }},
      {"wl2", [](const Operands& o) { return N_VWL2Norm(o.v[0], o.v[1]); }},
      {"l1", [](const Operands& o) { return N_VL1Norm(o.v[0]); }},
      {"min quotient", [](const Operands& o) { return N_VMinQuotient(o.v[0], o.v[1]); }},
      {"inv test", [](const Operands& o) { return static_cast<double>(N_VInvTest(o.v[0], o.v[3])); }},
      {"constraint mask", [](const Operands& o) { return static_cast<double>(N_VConstrMask(o.v[2], o.v[0], o.v[3])); }},
  };
  for (const sunindextype n : {1, 7, 103, 1000}) {
    for (const auto& [name, op] : elementwise) {
      auto [library, ours] = operands(n, 21);
      op(library);
      op(ours);
      expect_same_bits(library, ours, name);
    }
    for (const auto& [name, op] : reductions) {
      auto [library, ours] = operands(n, 22);
      expect_same_bits(op(library), op(ours), name);
      expect_same_bits(library, ours, name);
    }
  }
  // Without zeros the inverse test passes; a constraint met everywhere too.
  auto [library, ours] = operands(5, 23);
  N_VConst(0.5, ours.v[0]);
  N_VConst(2.0, ours.v[2]);
  EXPECT_EQ(N_VInvTest(ours.v[0], ours.v[3]), SUNTRUE);
  EXPECT_EQ(N_VConstrMask(ours.v[2], ours.v[0], ours.v[3]), SUNTRUE);
  N_VConst(-0.5, ours.v[0]);
  EXPECT_EQ(N_VConstrMask(ours.v[2], ours.v[0], ours.v[3]), SUNFALSE);
}

TEST_F(VectorOps, ClonesTakeTheOperations) {
  N_Vector v = make(4, true);
  N_Vector clone = N_VClone(v);
  made_.push_back(clone);
  EXPECT_EQ(clone->ops->nvlinearsum, v->ops->nvlinearsum);
  EXPECT_EQ(clone->ops->nvwrmsnormmask, v->ops->nvwrmsnormmask);
  N_Vector plain = make(4, false);
  EXPECT_NE(plain->ops->nvlinearsum, v->ops->nvlinearsum);
}
