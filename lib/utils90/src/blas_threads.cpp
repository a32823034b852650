#include "utils90/blas_threads.h"

#include <cstdlib>

// Weak: present only where OpenBLAS is linked in.
extern "C" {
void openblas_set_num_threads(int threads) __attribute__((weak));
int blas_thread_shutdown_(void) __attribute__((weak));
}

void UTL_single_threaded_blas() {
  static bool done = false;
  if (done) return;
  done = true;
  if (std::getenv("OPENBLAS_NUM_THREADS") != nullptr || openblas_set_num_threads == nullptr) return;
  // The count first, then the shutdown of the workers started when the
  // library was loaded: a count set after the shutdown would start them again.
  openblas_set_num_threads(1);
  if (blas_thread_shutdown_ != nullptr) blas_thread_shutdown_();
}
