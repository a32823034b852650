#include "OSKA_main.h"
#include "utils90/heap.h"

int main(int argc, char** argv) {
  OSKA_command_line(argc, argv);
  // Reading the input of a small mechanism takes about 0.4 MB of heap; the
  // run's share follows once the mechanism is known.
  UTL_prefault_heap(512 << 10);
  OSKA_main();
}
