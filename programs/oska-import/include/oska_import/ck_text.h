// Text helpers shared by the CHEMKIN readers: comments, case, numbers and
// the SLASH/values/ items of auxiliary lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oska_import/ck_model.h"

namespace ck {

// The line without its "!" comment, with control characters as blanks.
std::string strip_comment(std::string_view line);
std::string trim(std::string_view text);
std::string upper(std::string_view text);
std::vector<std::string> words(std::string_view text);

// A number as CHEMKIN writes it: sign, digits with an optional point, and
// an optional exponent introduced by E or D. Anything else is no number
// (for example "1.00000+100", which lacks the exponent letter).
std::optional<double> parse_number(std::string_view text);
// The same, or an InputError naming `what` and the text.
double require_number(std::string_view text, const Location& at, const std::string& what);

// Index of the section keyword that `word` opens (ELEMENTS, SPECIES,
// THERMO, REACTIONS, TRANSPORT, SITE, BULK, in that order; the first four
// letters suffice), or -1.
int section_index(std::string_view word);
inline bool section_keyword(std::string_view word) { return section_index(word) >= 0; }

// One item of an auxiliary line: WORD or WORD/values/.
struct AuxItem {
  std::string word;
  bool has_values = false;
  std::string values;
  bool unclosed = false;  // "/value" at the end of the line without its "/"
};
// Splits an auxiliary line into items; an unclosed "/" is an InputError,
// except with `allow_unclosed` for a last item whose values are one number
// (marked `unclosed`).
std::vector<AuxItem> aux_items(std::string_view line, const Location& at, bool allow_unclosed = false);

// Reads all lines of a file (without a UTF-8 byte-order mark at its start);
// an unreadable file is an InputError.
std::vector<std::string> read_lines(const std::string& path);

}  // namespace ck
