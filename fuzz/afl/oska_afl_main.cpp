// The reactor program in AFL++'s persistent mode: one process runs many
// test cases, each a whole run of the program on the files of its working
// folder (afl-fuzz writes the test case over the mutated file before each
// one).
//
// The program ends through INP_stop, which exits the process. Here INP_stop's
// handler throws instead, after the program's clean-ups have run; the loop
// then calls OSKA_reset, so that the next test case starts as a fresh
// process would. A run that ends the process some other way (the
// integrator's size overflow) simply ends this process, and afl-fuzz starts
// a new one.
//
// Without the AFL++ compilers the file builds a program that runs one test
// case, as the normal program does.
#include "OSKA_main.h"
#include "input/INP_basics.h"
#include "utils90/process.h"

#ifndef __AFL_INIT
#define __AFL_INIT() \
  do {               \
  } while (0)
#endif
#ifndef __AFL_LOOP
#define __AFL_LOOP(n) (first_run())
namespace {
bool first_run() {
  static bool done = false;
  const bool run = !done;
  done = true;
  return run;
}
}  // namespace
#endif

namespace {

struct Stopped {
  int status;
};

[[noreturn]] void throw_stop(int status) { throw Stopped{status}; }

// Test cases per process; a new process now and then keeps anything a run
// might leave behind from adding up.
constexpr int kRunsPerProcess = 10000;

}  // namespace

int main() {
  UTL_set_up_process(0);  // as the program does, without a first heap share
  INP_set_stop_handler(throw_stop);
  __AFL_INIT();
  int status = 0;
  while (__AFL_LOOP(kRunsPerProcess)) {
    try {
      OSKA_main();
    } catch (const Stopped& stop) {
      status = stop.status;
    }
    OSKA_reset();
  }
  return status;
}
