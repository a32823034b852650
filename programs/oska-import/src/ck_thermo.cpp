#include "oska_import/ck_thermo.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "oska_import/ck_text.h"

namespace ck {

namespace {

// Columns first to last, numbered from 1 and inclusive. A line that ends inside the field gives
// the part it has; one that ends before the field gives an empty string.
std::string cols(const std::string& line, size_t first, size_t last) {
  if (line.size() < first) return "";
  return line.substr(first - 1, last - first + 1);
}

bool comment_or_blank(const std::string& line) { return trim(strip_comment(line)).empty(); }

bool is_end(const std::string& word) {
  const std::string w = upper(word);
  return w == "END" || w == "ENDOFDATA";
}

// The record number of a line: the digit 1 to 4 in column 80 (or, for a
// line shifted to the left, in the last column it fills), with its column;
// 0 when the line carries none.
std::pair<int, size_t> record_number(const std::string& line) {
  const std::string text = strip_comment(line);
  size_t end = text.find_last_not_of(' ');
  // Only a last non-blank in columns 76-80 counts, and it must stand alone after a blank, so the
  // last digit of a coefficient is not taken for a record number.
  if (end == std::string::npos || end + 1 < 76 || end + 1 > 80) return {0, 0};
  const char c = text[end];
  if (c < '1' || c > '4' || (end > 0 && text[end - 1] != ' ')) return {0, 0};
  return {c - '0', end + 1};
}

// A number of a fixed field as Fortran E editing reads it: blanks between
// the exponent letter, its sign and its digits do not count
// ("0.3337279e 01", "1.0E- 3").
std::optional<double> fixed_number(const std::string& field) {
  std::string text = trim(field);
  // Only blanks after the first exponent letter are dropped; a blank inside the mantissa still
  // makes the number malformed.
  const size_t e = text.find_first_of("EeDd");
  if (e != std::string::npos) {
    std::string exponent;
    for (size_t k = e + 1; k < text.size(); ++k)
      if (text[k] != ' ') exponent += text[k];
    text = text.substr(0, e + 1) + exponent;
  }
  return parse_number(text);
}

double require_fixed(const std::string& field, const Location& at, const std::string& what) {
  if (auto v = fixed_number(field)) return *v;
  throw InputError(at, "malformed number \"" + trim(field) + "\" (" + what + ")");
}

// One element field: symbol in 2 columns, count in 3 (or, for the fifth
// element, symbol in 2 and count in 3 from column 74).
void read_element(const std::string& symbol_text, const std::string& count_text, size_t col, const Location& at,
                  Thermo& t) {
  const std::string symbol = trim(symbol_text);
  const std::string count = trim(count_text);
  if (symbol.empty() && count.empty()) return;
  // A symbol of "0" or "00" counts as blank. A blank symbol passes only with a blank or zero
  // count, since a nonzero count cannot be given to any element.
  if (symbol.empty() || symbol == "0" || symbol == "00") {
    if (count.empty() || parse_number(count).value_or(-1) == 0.0) return;
    throw InputError(at, "composition of " + t.name + " cannot be read: no element symbol in columns " +
                             std::to_string(col) + "-" + std::to_string(col + 1) + " before \"" + count + "\"");
  }
  const auto n = count.empty() ? std::optional<double>(0.0) : parse_number(count);
  // The count must be a whole number from 0 to 999, the most that three columns hold. A blank
  // count reads as 0 and, like 0, adds nothing to composition.
  if (!n || *n != std::floor(*n) || *n < 0 || *n > 999)
    throw InputError(at, "composition of " + t.name + " cannot be read: count \"" + count + "\" of element " +
                             symbol + " is no whole number");
  if (*n > 0) t.composition.emplace_back(upper(symbol), static_cast<int>(*n));
}

double temperature(const std::string& field, double fallback, const Location& at, const std::string& what) {
  const std::string text = trim(field);
  // A blank field takes the section default, which is 300, 1000 or 5000 unless the default line
  // changes it.
  if (text.empty()) return fallback;
  return require_fixed(text, at, what);
}

bool phase_letter(char c) { return std::strchr("GLSIB", std::toupper(static_cast<unsigned char>(c))) != nullptr; }

// Reads the four lines from lines[i]; throws for a record that cannot be
// read (t holds the name then).
void read_record(const std::vector<std::string>& lines, size_t i, const std::string& file, const double defaults[3],
                 Thermo& t) {
  const Location at = t.at;
  // A first line whose record number and phase letter both stand left of
  // their columns (80 and 45) by the same count is shifted: its fields are
  // read that many columns to the left.
  std::string first = strip_comment(lines[i]);
  const auto [number, column] = record_number(lines[i]);
  const size_t shift = 80 - column;
  // shift runs from 0 to 4, since record_number finds numbers only in columns 76-80. Example: a
  // number in column 78 gives shift 2. The phase letter is then looked for at index 42 (column
  // 43), and two blanks are put in front, so every later cols() call reads the right field.
  if (number == 1 && column < 80 && first.size() > 44 && phase_letter(first[44 - shift]) && !phase_letter(first[44])) {
    first.insert(0, shift, ' ');
    t.warnings.push_back({at, kind::thermo,
                          "thermo record of " + t.name + " is shifted " + std::to_string(80 - column) +
                              " column(s) to the left (record number in column " + std::to_string(column) +
                              "); read by that column",
                          false});
  } else if (number != 0 && number != 1) {
    throw InputError(at, "thermo record of " + t.name + ": the line has the record number " +
                             std::to_string(number) + " in column 80 where 1 belongs (a line is missing or out of order)");
  }
  // The phase letter one column early (column 44, column 45 blank): the
  // count of the fourth element is then in columns 42-43.
  size_t phase_col = 45;
  std::string count4 = cols(first, 42, 44);
  // Tested only when column 45 is blank, so a record in the usual layout is read unchanged.
  if (trim(cols(first, 45, 45)).empty() && first.size() >= 44 && phase_letter(first[43])) {
    phase_col = 44;
    count4 = cols(first, 42, 43);
    t.warnings.push_back({at, kind::thermo,
                          "thermo record of " + t.name + ": the phase letter is in column 44 instead of 45", false});
  }
  // Elements 1-3: symbols in columns 25-26, 30-31 and 35-36, each followed by its count in the
  // next three columns.
  for (size_t col : {25, 30, 35}) read_element(cols(first, col, col + 1), cols(first, col + 2, col + 4), col, at, t);
  read_element(cols(first, 40, 41), count4, 40, at, t);
  // Columns 74-78: a fifth element (a letter in column 74), a phase letter
  // written there again (no count), or the end of the common temperature.
  std::string common = cols(first, 66, 73);
  const std::string tail = cols(first, 74, 78);
  // Example: "C 1" in columns 74-78 adds a fifth element, and a lone "G" in column 74 is a
  // repeated phase letter. Digits there mean the switch temperature runs on to column 78.
  if (!trim(tail).empty()) {
    const char c = tail[0];
    if (std::isalpha(static_cast<unsigned char>(c)) && trim(cols(first, 75, 78)).empty() && phase_letter(c)) {
      t.warnings.push_back({at, kind::thermo,
                            "thermo record of " + t.name + ": column 74 holds the phase letter " + std::string(1, c) +
                                ", not a fifth element; ignored",
                            false});
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      read_element(cols(first, 74, 75), cols(first, 76, 78), 74, at, t);
    } else {
      common = cols(first, 66, 78);
    }
  }
  const std::string phase = trim(cols(first, phase_col, phase_col));
  // A blank phase column means gas.
  t.phase = phase.empty() ? 'G' : static_cast<char>(std::toupper(static_cast<unsigned char>(phase[0])));
  t.t_low = temperature(cols(first, 46, 55), defaults[0], at, "lower temperature limit");
  t.t_high = temperature(cols(first, 56, 65), defaults[2], at, "upper temperature limit");
  t.t_mid = temperature(common, defaults[1], at, "switch temperature");
  // The comparisons are strict, so a switch temperature equal to a limit is an error too.
  if (!(t.t_low < t.t_mid))
    throw InputError(at, "thermo record of " + t.name + ": the switch temperature " + trim(common) +
                             " is not above the lower limit " + trim(cols(first, 46, 55)));
  if (!(t.t_mid < t.t_high))
    throw InputError(at, "thermo record of " + t.name + ": the upper temperature limit " + trim(cols(first, 56, 65)) +
                             " is not above the switch temperature " + trim(common) + ", so the upper range is empty");
  double c[14];
  int k = 0;
  for (size_t l = 1; l <= 3; ++l) {
    // When the file ends early, the error points at the last line it has, i + l in 1-based
    // numbering.
    if (i + l >= lines.size())
      throw InputError({file, static_cast<int>(i + l)}, "thermo record of " + t.name + " ends after " +
                                                            std::to_string(l) + " of its 4 lines");
    const Location line_at{file, static_cast<int>(i + l + 1)};
    const auto [n, col] = record_number(lines[i + l]);
    if (n != 0 && n != static_cast<int>(l + 1))
      throw InputError(line_at, "thermo record of " + t.name + ": line " + std::to_string(l + 1) +
                                    " of the record has the record number " + std::to_string(n) +
                                    " in column 80 (a line is missing or out of order)");
    const int fields = l == 3 ? 4 : 5;
    for (int f = 0; f < fields; ++f) {
      c[k] = require_fixed(cols(lines[i + l], 15 * f + 1, 15 * f + 15), line_at,
                           "coefficient " + std::to_string(k + 1) + " of " + t.name);
      ++k;
    }
  }
  for (int j = 0; j < 7; ++j) t.high[j] = c[j];
  for (int j = 0; j < 7; ++j) t.low[j] = c[7 + j];
}

// The line after a record that could not be read: the next line numbered 1
// in column 80, or four lines on when the file carries no numbers.
size_t next_record(const std::vector<std::string>& lines, size_t i) {
  // A line starting with END or ENDOFDATA also stops the search, so a broken record never runs
  // past its section.
  for (size_t j = i + 1; j < lines.size(); ++j) {
    if (record_number(lines[j]).first == 1) return j;
    const auto w = words(strip_comment(lines[j]));
    if (!w.empty() && is_end(w[0])) return j;
  }
  return record_number(lines[i]).first == 1 ? lines.size() : std::min(lines.size(), i + 4);
}

}  // namespace

// Compares data only: name, location and warnings are ignored, and two flawed records count as the
// same whatever their errors are.
bool same_thermo(const Thermo& a, const Thermo& b) {
  return a.composition == b.composition && a.t_low == b.t_low && a.t_mid == b.t_mid && a.t_high == b.t_high &&
         a.high == b.high && a.low == b.low && a.flaw.has_value() == b.flaw.has_value();
}

// Returns the index of the line after the section: the line after END, or the line of the keyword
// that starts the next section.
size_t read_thermo_section(const std::vector<std::string>& lines, size_t start, const std::string& file,
                           std::vector<Thermo>& records, Diagnostics& d) {
  const auto head = words(upper(strip_comment(lines[start])));
  // THERMO alone and THERMO ALL are read. Any other second word names a format not read here, and
  // the whole section up to END is skipped with one error.
  if (head.size() > 1 && head[1] != "ALL") {
    d.error({file, static_cast<int>(start + 1)}, kind::section,
            "thermo format \"" + trim(strip_comment(lines[start])) +
                "\" is not supported (only NASA 7-coefficient records)");
    // Pass over the section.
    size_t i = start + 1;
    while (i < lines.size()) {
      const auto w = words(strip_comment(lines[i]));
      ++i;
      if (!w.empty() && is_end(w[0])) break;
    }
    return i;
  }
  // With ALL the default temperature line is required. Without it the line is optional and is
  // recognised by its three leading numbers.
  const bool all = head.size() > 1;
  double defaults[3] = {300.0, 1000.0, 5000.0};
  size_t i = start + 1;
  while (i < lines.size() && comment_or_blank(lines[i])) ++i;
  if (i < lines.size()) {
    const auto w = words(strip_comment(lines[i]));
    const bool numbers = w.size() >= 3 && parse_number(w[0]) && parse_number(w[1]) && parse_number(w[2]);
    if (numbers) {
      const Location at{file, static_cast<int>(i + 1)};
      defaults[0] = *parse_number(w[0]);
      defaults[1] = *parse_number(w[1]);
      defaults[2] = *parse_number(w[2]);
      // Defaults that do not rise are reported but kept, so the records are still read.
      if (!(defaults[0] < defaults[1] && defaults[1] < defaults[2]))
        d.error(at, kind::section, "default temperatures must rise: low, switch, high");
      ++i;
    } else if (all) {
      d.error({file, static_cast<int>(i + 1)}, kind::section,
              "THERMO ALL must be followed by the line of default temperatures");
    }
  }
  while (i < lines.size()) {
    if (comment_or_blank(lines[i])) {
      ++i;
      continue;
    }
    const auto w = words(strip_comment(lines[i]));
    // w is not empty here, because blank and comment lines were skipped just above.
    if (is_end(w[0])) return i + 1;
    // The next section's keyword ends the section as END does.
    if (section_keyword(w[0]) && record_number(lines[i]).first != 1) return i;
    Thermo t;
    t.at = {file, static_cast<int>(i + 1)};
    // The name is the first word of columns 1-18; the rest of those columns is ignored.
    const auto name = words(cols(strip_comment(lines[i]), 1, 18));
    if (name.empty()) {
      d.error(t.at, kind::thermo, "thermo record without a species name in columns 1-18");
      i = next_record(lines, i);
      continue;
    }
    t.name = name[0];
    // A record that fails is still stored, with its error in flaw, so a later stage reports it
    // only if the species is used.
    try {
      read_record(lines, i, file, defaults, t);
      i += 4;
    } catch (const InputError& e) {
      t.flaw = Issue{e.at, kind::thermo, e.what(), false};
      i = next_record(lines, i);
    }
    records.push_back(std::move(t));
  }
  return i;
}

std::vector<Thermo> read_thermo_file(const std::string& path, Diagnostics& d) {
  std::vector<Thermo> records;
  // An unreadable file, a first non-blank line not starting with THER, or no such line at all is
  // reported through attempt. The records read by then are dropped.
  if (!attempt(d, kind::file, [&] {
        const auto lines = read_lines(path);
        for (size_t i = 0; i < lines.size(); ++i) {
          const auto w = words(upper(strip_comment(lines[i])));
          if (w.empty()) continue;
          if (w[0].rfind("THER", 0) != 0)
            throw InputError({path, static_cast<int>(i + 1)}, "a thermo file must start with THERMO");
          // Only the first section is read; anything after its END is ignored.
          read_thermo_section(lines, i, path, records, d);
          return;
        }
        throw InputError({path, 0}, "no THERMO line in the file");
      }))
    records.clear();
  return records;
}

std::vector<Thermo> read_thermo_file(const std::string& path) {
  return first_error_thrown([&](Diagnostics& d) { return read_thermo_file(path, d); });
}

}  // namespace ck
