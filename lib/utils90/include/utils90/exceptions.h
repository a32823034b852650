// Error conditions: named flag pairs (raised, armed) with a message.
//
// An owner arms the conditions that some guarded work may raise, runs the
// work, and tests them afterwards with COND_caught. A failing operation
// raises a condition and returns a neutral result. A condition raised while
// it is not armed ends the process at once with status 1.
#pragma once

#include <string>
#include <string_view>

class Condition {
 public:
  explicit Condition(std::string_view name) : name_(name) {}

  const std::string& name() const { return name_; }
  const std::string& message() const { return message_; }
  bool raised() const { return raised_; }
  bool armed() const { return armed_; }

 private:
  friend void COND_arm(Condition&);
  friend void COND_raise(Condition&, std::string_view);
  friend bool COND_caught(Condition&);
  friend void COND_reset(Condition&);

  std::string name_;
  std::string message_;
  bool raised_ = false;
  bool armed_ = false;
};

// Longest message a condition keeps; longer ones are cut.
inline constexpr size_t COND_MESSAGE_LENGTH = 256;

void COND_arm(Condition& c);
template <class... More>
void COND_arm(Condition& c, More&... more) {
  static_assert(sizeof...(More) <= 3, "at most four conditions");
  COND_arm(c);
  (COND_arm(more), ...);
}

// Sets `raised` and keeps the message. Unarmed: writes
// "Code error: An unhandled exception was raised" and the message and ends
// the process with status 1 (the clean-exit chain is not run).
void COND_raise(Condition& c, std::string_view message);

// Tests the conditions in order, clearing both flags of each one tested;
// stops at the first raised one and yields true.
bool COND_caught(Condition& c);
template <class... More>
bool COND_caught(Condition& c, More&... more) {
  static_assert(sizeof...(More) <= 3, "at most four conditions");
  if (COND_caught(c)) return true;
  return (COND_caught(more) || ...);
}

inline bool COND_is_raised(const Condition& c) { return c.raised(); }

// Raises the general condition with `message` when `flag` is false.
void COND_assert(bool flag, std::string_view message);

// Clears both flags and the message.
void COND_reset(Condition& c);

// The utility library's own conditions.
Condition& COND_expression();  // expression compiler and evaluator
Condition& COND_value();       // value-object conversions
Condition& COND_container();   // dictionaries, token lists, variable lookups
Condition& COND_general();     // assertions

// Clears the utility library's conditions (for a clean start in tests).
void COND_reset_all();

// Writes "Allocation would exceed memory limit" on standard error and ends
// the process with status 1. Installed as the allocation failure handler.
[[noreturn]] void COND_out_of_memory();
