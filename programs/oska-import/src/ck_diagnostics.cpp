/*
 * Collects parse problems in two lists, errors and warnings, each issue holding location, kind,
 * message and a tolerable flag. When permissive, tolerable() files a warning with the accepted
 * handling appended; otherwise it files an error. throw_first() raises the earliest error as
 * InputError.
 */
#include "oska_import/ck_diagnostics.h"

namespace ck {

void Diagnostics::error(const Location& at, const std::string& kind, const std::string& message) {
  errors_.push_back({at, kind, message, false});
}

void Diagnostics::warning(const Location& at, const std::string& message) {
  warnings_.push_back({at, "", message, false});
}

void Diagnostics::tolerable(const Location& at, const std::string& kind, const std::string& message,
                            const std::string& accepted) {
  if (permissive_) warnings_.push_back({at, kind, message + "; " + accepted, true});
  else errors_.push_back({at, kind, message, true});
}

void Diagnostics::add(const Issue& issue, bool as_warning) {
  (as_warning ? warnings_ : errors_).push_back(issue);
}

void Diagnostics::throw_first() const {
  if (!errors_.empty()) throw InputError(errors_.front().at, errors_.front().message);
}

}  // namespace ck
