/*
 * Provides weighted root-mean-square norms, plain and masked, over serial vectors.
 * BDF_use_fast_norms installs them in a vector's ops table so that norm calls on that vector and
 * its later clones reach them.
 */
#include "bdf/bdf_norms.h"

#include <cmath>

#include <nvector/nvector_serial.h>

realtype BDF_wrms_norm(N_Vector x, N_Vector w) {
  const sunindextype n = NV_LENGTH_S(x);
  const realtype* xd = NV_DATA_S(x);
  const realtype* wd = NV_DATA_S(w);
  realtype sum = 0.0;
  for (sunindextype i = 0; i < n; ++i) {
    const realtype p = xd[i] * wd[i];
    sum += p * p;
  }
  return std::sqrt(sum / static_cast<realtype>(n));
}

realtype BDF_wrms_norm_mask(N_Vector x, N_Vector w, N_Vector id) {
  const sunindextype n = NV_LENGTH_S(x);
  const realtype* xd = NV_DATA_S(x);
  const realtype* wd = NV_DATA_S(w);
  const realtype* idd = NV_DATA_S(id);
  realtype sum = 0.0;
  for (sunindextype i = 0; i < n; ++i) {
    const realtype p = xd[i] * wd[i];
    sum += idd[i] > 0.0 ? p * p : 0.0;  // adding 0 leaves the sum as it is
  }
  // Masked-out components still count in n. For x = w = (1, 1) and id = (1, 0), the result is
  // sqrt(1/2).
  return std::sqrt(sum / static_cast<realtype>(n));
}

// Vectors that are not serial are left unchanged.
void BDF_use_fast_norms(N_Vector v) {
  if (v == nullptr || N_VGetVectorID(v) != SUNDIALS_NVEC_SERIAL) return;
  v->ops->nvwrmsnorm = BDF_wrms_norm;
  v->ops->nvwrmsnormmask = BDF_wrms_norm_mask;
}
