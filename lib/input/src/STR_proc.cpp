/*
 * Provides blank-padded string helpers (case-blind comparison, trimming, uppercasing, fixed-length
 * padding) and a line builder that gathers words in a buffer kept in the shared input state. Each
 * word is appended with one trailing blank. When a word would reach the width, the stdout mode
 * prints the line with the continuation mark and restarts at the indentation; the text mode
 * restarts only once the buffer already exceeds the width. STR_to_stdout and STR_to_text reset
 * every builder field, so width, mark and indentation must be set after them.
 */
#include "input/STR_proc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "INP_state.h"
#include "utils90/listout.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Empty text counts as blank too, since find_first_not_of then returns npos.
bool all_blank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

inp_detail::LineBuilder& builder() { return inp_detail::state().builder; }

// Writes `text` as one line on standard output.
void put_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void start_line_at_indentation() {
  auto& b = builder();
  b.buffer.assign(static_cast<size_t>(b.indentation), ' ');
}

// Keeps the decimal point and an exponent part; drops zeros at the end of
// the decimals.
std::string strip_trailing_zeros(std::string text) {
  const size_t point = text.find('.');
  if (point == std::string::npos) return text;
  const size_t exponent = text.find_first_of("Ee", point);
  const size_t mantissa_end = exponent == std::string::npos ? text.size() : exponent;
  // Example: "1.2500E+03" has its point at 1 and exponent at 6; last falls to 4, leaving
  // "1.25E+03", while "3.000" keeps its point as "3.".
  size_t last = mantissa_end;
  while (last > point + 1 && text[last - 1] == '0') --last;
  text.erase(last, mantissa_end - last);
  return text;
}

}  // namespace

bool STR_equal_nocase(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  // Only blanks may follow the shorter string, so "ab" equals "AB  " but not "abc".
  return all_blank(a.substr(common)) && all_blank(b.substr(common));
}

bool STR_in_set_nocase(char c, std::string_view set) {
  const char u = upper(c);
  return std::any_of(set.begin(), set.end(), [u](char s) { return upper(s) == u; });
}

std::string STR_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

std::string_view STR_trim_right(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view STR_trim(std::string_view text) {
  text = STR_trim_right(text);
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string STR_concat_trimmed(std::string_view a, std::string_view b) {
  std::string out(STR_trim(a));
  out += STR_trim(b);
  return out;
}

std::string STR_fixed(std::string_view text, size_t length) {
  std::string out(text.substr(0, std::min(text.size(), length)));
  // The result is exactly `length` characters: "abc" with length 5 becomes "abc  ", with length 2
  // "ab".
  out.resize(length, ' ');
  return out;
}

// ---- line builder ----------------------------------------------------------

void STR_reset() { STR_to_stdout(); }

void STR_to_stdout() {
  auto& b = builder();
  b = inp_detail::LineBuilder{};
  b.to_stdout = true;
  b.width = 72;
}

void STR_to_text(int capacity) {
  auto& b = builder();
  b = inp_detail::LineBuilder{};
  b.to_stdout = false;
  b.width = std::clamp(capacity, 0, STR_MAX_WIDTH);
}

void STR_set_width(int n) { builder().width = std::clamp(n, 0, STR_MAX_WIDTH); }

void STR_set_continuation(char mark) { builder().mark = mark; }

void STR_indent(int n) {
  auto& b = builder();
  // The indentation stays between 0 and half the width: with width 72, adding 50 to 0 gives 36.
  b.indentation = std::clamp(b.indentation + n, 0, b.width / 2);
  const size_t indentation = static_cast<size_t>(b.indentation);
  // A buffer holding no more than the indentation is only widened; a started line is printed, or
  // in text mode cleared when already past the width.
  if (b.buffer.size() <= indentation) {
    b.buffer.resize(indentation, ' ');
  } else if (b.to_stdout) {
    put_line(STR_trim_right(b.buffer));
    start_line_at_indentation();
  } else if (b.buffer.size() > static_cast<size_t>(b.width)) {
    start_line_at_indentation();
  }
}

void STR_tab(int column) {
  auto& b = builder();
  // Columns count from 1: column 10 pads the buffer to 9 characters, and a longer buffer is never
  // shortened.
  const size_t length = static_cast<size_t>(std::clamp(column - 1, 0, STR_MAX_WIDTH));
  if (b.buffer.size() < length) b.buffer.resize(length, ' ');
}

void STR_word(std::string_view text) {
  auto& b = builder();
  const std::string_view word = STR_trim(text);
  const size_t length = b.buffer.size();
  // A line holding nothing but its indentation is never broken: that would
  // only write an empty line before a long word.
  if (length + word.size() >= static_cast<size_t>(b.width) &&
      length > static_cast<size_t>(b.indentation)) {
    if (b.to_stdout) {
      // The mark follows the previous word's trailing blank, so trimming does not remove it.
      b.buffer += b.mark;
      put_line(b.buffer);
      start_line_at_indentation();
    } else if (length > static_cast<size_t>(b.width)) {
      start_line_at_indentation();
    }
  }
  b.buffer += word;
  // The trailing blank separates this word from the next; put_line callers trim it away at the
  // line's end.
  b.buffer += ' ';
}

void STR_words(std::string_view text) {
  size_t pos = 0;
  while (true) {
    pos = text.find_first_not_of(' ', pos);
    if (pos == std::string_view::npos) return;
    size_t stop = text.find(' ', pos);
    if (stop == std::string_view::npos) stop = text.size();
    STR_word(text.substr(pos, stop - pos));
    pos = stop;
  }
}

void STR_int(long long n) { STR_word(std::to_string(n)); }

void STR_real(double x) {
  // The lower bound is the single-precision value of 0.001.
  constexpr double kLower = static_cast<double>(0.001f);
  std::string text;
  // Magnitudes from the float 0.001 up to below 1000 get ten fixed decimals: 2.5 gives
  // "2.5000000000", then "2.5" after trimming.
  if (std::fabs(x) >= kLower && std::fabs(x) < 1000.0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%16.10f", x);
    text = buffer;
  } else {
    text = LIST_real_text(x);
  }
  STR_word(strip_trailing_zeros(std::string(STR_trim(text))));
}

void STR_real_fmt(double x, const char* format) {
  char buffer[128];
  // The caller's format must take exactly one double; longer output is cut to 127 characters.
  std::snprintf(buffer, sizeof buffer, format, x);
  STR_word(buffer);
}

void STR_end_line() {
  auto& b = builder();
  if (b.to_stdout) {
    put_line(STR_trim_right(b.buffer));
    start_line_at_indentation();
  } else if (b.buffer.size() > static_cast<size_t>(b.width)) {
    start_line_at_indentation();
  }
}

void STR_clear() { start_line_at_indentation(); }

std::string STR_get(int length) {
  const std::string& buffer = builder().buffer;
  // A negative length returns the buffer without trailing blanks; otherwise it is padded or cut to
  // that length.
  if (length < 0) return std::string(STR_trim_right(buffer));
  return STR_fixed(buffer, static_cast<size_t>(length));
}
