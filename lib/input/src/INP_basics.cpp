#include "input/INP_basics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct InputState {
  std::vector<INP_cleanup> exit_chain;
};

InputState& state() {
  static InputState input;
  return input;
}

}  // namespace

void INP_at_exit(INP_cleanup cleanup) {
  auto& chain = state().exit_chain;
  if (std::find(chain.begin(), chain.end(), cleanup) == chain.end()) chain.push_back(cleanup);
}

void INP_stop(int status) {
  auto& chain = state().exit_chain;
  // Each clean-up is removed before it runs, so a clean-up that stops the
  // run itself cannot run twice.
  while (!chain.empty()) {
    const INP_cleanup cleanup = chain.back();
    chain.pop_back();
    cleanup();
  }
  std::fflush(stdout);
  std::exit(status);
}
