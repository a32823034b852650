#include "OSKA_main.h"
#include "utils90/process.h"

int main(int argc, char** argv) {
  // Arguments first: --help, --version and refusals touch no file.
  OSKA_command_line(argc, argv);
  // The settings of the whole process, made here once: blocks of the heap,
  // its first share made present, OpenBLAS on one thread. Reading the input
  // of a small mechanism takes about 0.4 MB of heap; the run's share
  // follows once the mechanism is known (EVA_run).
  UTL_set_up_process(512 << 10);
  OSKA_main();
}
