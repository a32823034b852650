// The reactor program with AFL++'s deferred fork server: each test case
// starts from a process that has already loaded its libraries.
#include "OSKA_main.h"

#ifndef __AFL_INIT
#define __AFL_INIT() \
  do {               \
  } while (0)
#endif

int main() {
  __AFL_INIT();
  OSKA_main();
}
