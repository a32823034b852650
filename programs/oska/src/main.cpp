#include "OSKA_main.h"
#include "utils90/heap.h"

int main() {
  // A 100-species mechanism's run lives in about 1.5 MB of heap: mapped in
  // one call, its 400 first touches of a page cost 0.5 ms instead of 5 ms.
  UTL_prefault_heap(2 << 20);
  OSKA_main();
}
