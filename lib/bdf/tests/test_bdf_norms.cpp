// The integrator's norms equal the serial vector library's, to the bit, and
// reach the vectors IDA clones.
#include "bdf/bdf_norms.h"

#include <gtest/gtest.h>
#include <nvector/nvector_serial.h>

#include <cmath>
#include <random>

// Compares with exact equality at sizes 1, 7, 102 and 1000. Values span exponents from -30 to 30
// so that summation order shows up in the result. id takes the values -1, 0 and 1, so the mask
// skips both negative and zero entries. The fixed seed keeps the run reproducible.
TEST(Norms, EqualTheLibrarysToTheBitAndReachClones) {
  SUNContext ctx = nullptr;
  ASSERT_EQ(SUNContext_Create(nullptr, &ctx), 0);
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_int_distribution<int> mask(-1, 1);
  for (const sunindextype n : {1, 7, 102, 1000}) {
    SCOPED_TRACE(n);
    N_Vector x = N_VNew_Serial(n, ctx), w = N_VNew_Serial(n, ctx), id = N_VNew_Serial(n, ctx);
    for (sunindextype i = 0; i < n; ++i) {
      NV_Ith_S(x, i) = value(random) * std::pow(10.0, exponent(random));
      NV_Ith_S(w, i) = std::fabs(value(random)) * std::pow(10.0, exponent(random));
      NV_Ith_S(id, i) = mask(random);
    }
    EXPECT_EQ(BDF_wrms_norm(x, w), N_VWrmsNorm_Serial(x, w));
    EXPECT_EQ(BDF_wrms_norm_mask(x, w, id), N_VWrmsNormMask_Serial(x, w, id));
    BDF_use_fast_norms(x);
    // The clone is made after installation, so it must carry the replaced ops.
    N_Vector clone = N_VClone(x);
    EXPECT_EQ(clone->ops->nvwrmsnorm, BDF_wrms_norm);
    EXPECT_EQ(clone->ops->nvwrmsnormmask, BDF_wrms_norm_mask);
    // Copies x into the clone so that the generic N_VWrmsNormMask dispatches to the installed
    // masked norm.
    N_VScale(1.0, x, clone);
    EXPECT_EQ(N_VWrmsNormMask(clone, w, id), N_VWrmsNormMask_Serial(x, w, id));
    for (N_Vector v : {x, w, id, clone}) N_VDestroy(v);
  }
  SUNContext_Free(&ctx);
}
