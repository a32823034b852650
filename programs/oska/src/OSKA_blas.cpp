#include "OSKA_blas.h"

#include <cstdlib>

#ifdef OSKA_OPENBLAS
extern "C" {
void openblas_set_num_threads(int threads);
int blas_thread_shutdown_(void);
}
#endif

void OSKA_single_threaded_blas() {
#ifdef OSKA_OPENBLAS
  if (std::getenv("OPENBLAS_NUM_THREADS") != nullptr) return;
  openblas_set_num_threads(1);
  // The workers started when the library was loaded; with one thread they
  // are never needed again.
  blas_thread_shutdown_();
#endif
}
