/*
 * Low-level text helpers shared by the mechanism, thermo and transport readers. Lines are read
 * from a file with carriage returns removed, and comments after '!' are cut off. The rest is
 * trimmed, upper-cased, split into words or parsed as numbers, where D and d mark an exponent as E
 * does. aux_items splits a line of keyword/value/ pairs, and section_index maps a word to its
 * section by its first four letters.
 */
#include "oska_import/ck_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ck {

// Everything from the first '!' on is dropped. Each control character, tab included, becomes one
// blank, so the text keeps its length and later column positions stay where they were.
std::string strip_comment(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == '!') break;
    const auto u = static_cast<unsigned char>(c);
    out += (u < 32 || u == 127) ? ' ' : c;
  }
  return out;
}

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// Accepts an optional sign, then digits with at most one point (at least one digit in all), then
// an optional exponent; the whole text must be used. The exponent letter is rewritten as E before
// strtod, so "1.5D+03" reads as 1500, while "E5", "1e" and "1.5x" give nothing.
std::optional<double> parse_number(std::string_view text) {
  size_t i = 0;
  const auto digit = [&](size_t k) { return k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])); };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (digit(i)) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::string copy(text.substr(0, i));
  if (i < text.size() && std::strchr("EeDd", text[i]) != nullptr) {
    copy += 'E';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) copy += text[i++];
    if (!digit(i)) return std::nullopt;
    while (digit(i)) copy += text[i++];
  }
  if (i != text.size()) return std::nullopt;
  const double value = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;  // beyond the range of a double
  return value;
}

double require_number(std::string_view text, const Location& at, const std::string& what) {
  if (auto v = parse_number(text)) return *v;
  throw InputError(at, "malformed number \"" + std::string(text) + "\" (" + what + ")");
}

// Only the first four letters count, and case is ignored: "REAC" and "reactions" both give 3, the
// position in the table. A word of fewer than four letters gives -1.
int section_index(std::string_view word) {
  static constexpr std::string_view kSections[] = {"ELEMENTS", "SPECIES", "THERMO", "REACTIONS",
                                                   "TRANSPORT", "SITE",    "BULK"};
  if (word.size() < 4) return -1;
  const std::string w = upper(word.substr(0, 4));
  for (size_t k = 0; k < std::size(kSections); ++k)
    if (w == kSections[k].substr(0, 4)) return static_cast<int>(k);
  return -1;
}

// Splits a line such as "H2O/6.0/ CO /1.5/ DUP" into items: each word, with the text between a
// following pair of slashes when there is one. An unclosed slash is accepted only when
// allow_unclosed is set and the rest of the line is one number. "/2/" with no word before it
// throws.
std::vector<AuxItem> aux_items(std::string_view line, const Location& at, bool allow_unclosed) {
  std::vector<AuxItem> items;
  size_t i = 0;
  const auto space = [&] { return i < line.size() && std::isspace(static_cast<unsigned char>(line[i])); };
  while (true) {
    while (space()) ++i;
    if (i >= line.size()) break;
    AuxItem item;
    while (i < line.size() && line[i] != '/' && !space()) item.word += line[i++];
    size_t j = i;
    while (j < line.size() && std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    if (j < line.size() && line[j] == '/') {
      const size_t close = line.find('/', j + 1);
      item.has_values = true;
      if (close == std::string_view::npos) {
        item.values = trim(line.substr(j + 1));
        if (!allow_unclosed || words(item.values).size() != 1 || !parse_number(item.values))
          throw InputError(at, "\"/\" without its closing \"/\" after " + item.word);
        item.unclosed = true;
        i = line.size();
      } else {
        item.values = trim(line.substr(j + 1, close - j - 1));
        i = close + 1;
      }
    }
    if (item.word.empty()) throw InputError(at, "\"/" + item.values + "/\" follows no keyword or species");
    items.push_back(item);
  }
  return items;
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError({path, 0}, "cannot open the file");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Only the first line is checked for these three leading bytes; later lines keep them.
    if (lines.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    // The file is opened in binary mode and getline keeps the CR of a CR LF ending, so it is
    // removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace ck
