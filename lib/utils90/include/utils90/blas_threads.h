// The threads of the dense linear algebra (OpenBLAS).
#pragma once

// Keeps OpenBLAS to the calling thread unless the environment variable
// OPENBLAS_NUM_THREADS chooses otherwise; the first call decides, later
// calls do nothing. The integrators' matrices are too small for worker
// threads to pay: idle workers spin after start-up and after each parallel
// call, which costs a short run most of its CPU time, and parameter studies
// run one process per core anyway. Without OpenBLAS this does nothing.
void UTL_single_threaded_blas();
