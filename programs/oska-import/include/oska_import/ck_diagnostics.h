// The errors and warnings of one import, collected so that a run reports
// every problem of every file at once instead of stopping at the first.
// Readers record an error and go on with the next item; the program prints
// them all and writes nothing when there is an error.
#pragma once

#include <string>
#include <vector>

#include "oska_import/ck_model.h"

namespace ck {

// Kinds of items, as counted in the closing line of the error list.
namespace kind {
inline constexpr const char* section = "section";
inline constexpr const char* element = "element";
inline constexpr const char* species = "species";
inline constexpr const char* thermo = "thermo record";
inline constexpr const char* transport = "transport record";
inline constexpr const char* reaction = "reaction";
inline constexpr const char* balance = "element balance";
inline constexpr const char* duplicate = "duplicate reaction";
inline constexpr const char* file = "file";
}  // namespace kind

class Diagnostics {
 public:
  explicit Diagnostics(bool permissive = false) : permissive_(permissive) {}

  bool permissive() const { return permissive_; }

  void error(const Location& at, const std::string& kind, const std::string& message);
  void error(const InputError& e, const std::string& kind) { error(e.at, kind, e.what()); }
  void warning(const Location& at, const std::string& message);
  // A flaw that --permissive accepts: a warning with `accepted` (what is
  // done instead) under --permissive, else an error marked as accepted by it.
  void tolerable(const Location& at, const std::string& kind, const std::string& message,
                 const std::string& accepted);
  // An issue found earlier (a flaw kept in a record): as an error, or as a
  // warning when `as_warning`.
  void add(const Issue& issue, bool as_warning);

  const std::vector<Issue>& errors() const { return errors_; }
  const std::vector<Issue>& warnings() const { return warnings_; }
  bool failed() const { return !errors_.empty(); }
  // For callers that stop at the first error: throws it as an InputError.
  void throw_first() const;

 private:
  bool permissive_;
  std::vector<Issue> errors_, warnings_;
};

// Runs `step`; an InputError it throws becomes an error of `kind` and
// `step` is abandoned. True when it ended without one.
template <class Step>
bool attempt(Diagnostics& d, const char* kind, Step&& step) {
  try {
    step();
    return true;
  } catch (const InputError& e) {
    d.error(e, kind);
    return false;
  }
}

// Runs `read` (which takes a Diagnostics) with diagnostics of its own and
// returns its result; the first error is thrown as an InputError. For
// callers that stop at the first error.
template <class Read>
auto first_error_thrown(Read&& read) {
  Diagnostics d;
  auto result = read(d);
  d.throw_first();
  return result;
}

}  // namespace ck
