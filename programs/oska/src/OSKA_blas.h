// The dense linear algebra's threads.
#pragma once

// Keeps OpenBLAS to the calling thread unless the environment variable
// OPENBLAS_NUM_THREADS chooses otherwise. The matrices of a run are small
// enough that worker threads cost more than they give: idle workers spin
// after start-up and after each parallel call, which costs a short run most
// of its CPU time, and parameter studies run one process per core anyway.
// Without OpenBLAS this does nothing.
void OSKA_single_threaded_blas();
