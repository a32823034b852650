// IDA's serial vectors with operations compiled in this project, in place of
// the serial vector library's own. The library as packaged is built without
// optimisation, and IDA spends a large part of every step in these
// operations. Each one computes what the library's computes, with the same
// special cases and in the same order, so its results are the same to the
// bit. The masked norm also loses the library's branch per component.
#pragma once

#include <sundials/sundials_nvector.h>

// Replaces the elementwise operations, reductions and norms of `v`'s
// operations; the vectors IDA clones from `v` take them too. The fused and
// vector-array operations stay unset, so that the library's generic forms
// run them through these.
void BDF_use_fast_vector_ops(N_Vector v);
