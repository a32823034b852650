#include "utils90/exceptions.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "utils90/listout.h"

namespace {

struct ConditionTable {
  Condition expression{"expression"};
  Condition value{"value conversion"};
  Condition container{"container"};
  Condition general{"general"};
};

ConditionTable& table() {
  static ConditionTable conditions;
  return conditions;
}

// Every program linking this library ends cleanly when memory runs out.
const bool memory_handler_installed = [] {
  std::set_new_handler([] { COND_out_of_memory(); });
  return true;
}();

std::string_view trim_right(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace

void COND_arm(Condition& c) { c.armed_ = true; }

void COND_raise(Condition& c, std::string_view message) {
  (void)memory_handler_installed;
  c.raised_ = true;
  c.message_.assign(message.substr(0, COND_MESSAGE_LENGTH));
  if (c.armed_) return;
  LIST_write("Code error: An unhandled exception was raised");
  LIST_write(trim_right(c.message_));
  std::fflush(stdout);
  std::_Exit(1);
}

bool COND_caught(Condition& c) {
  const bool was_raised = c.raised_;
  c.raised_ = false;
  c.armed_ = false;
  return was_raised;
}

void COND_assert(bool flag, std::string_view message) {
  if (!flag) COND_raise(table().general, message);
}

void COND_reset(Condition& c) {
  c.raised_ = false;
  c.armed_ = false;
  c.message_.clear();
}

Condition& COND_expression() { return table().expression; }
Condition& COND_value() { return table().value; }
Condition& COND_container() { return table().container; }
Condition& COND_general() { return table().general; }

void COND_reset_all() {
  COND_reset(table().expression);
  COND_reset(table().value);
  COND_reset(table().container);
  COND_reset(table().general);
}

void COND_out_of_memory() {
  std::fputs("Allocation would exceed memory limit\n", stderr);
  std::fflush(stdout);
  std::_Exit(1);
}
