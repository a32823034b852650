// Text helpers shared by all libraries.
//
// Comparisons: names in input files (tags, keywords, commands, variables,
// yes/no words) match without regard to the case of a-z and ignoring
// trailing blanks.
//
// Line builder: assembles output lines word by word with a width, an
// indentation for continuation lines and a continuation mark, either on
// standard output or in an internal text. One builder per process.
#pragma once

#include <string>
#include <string_view>

// True when `a` and `b` agree over the shorter length (a-z counting as their
// capitals) and the rest of the longer one is blank.
bool STR_equal_nocase(std::string_view a, std::string_view b);

// True when `c` equals one of the characters of `set`, ignoring case.
bool STR_in_set_nocase(char c, std::string_view set);

// Copy with a-z replaced by capitals.
std::string STR_upper(std::string_view text);

// `a` without leading and trailing blanks followed by `b` likewise trimmed.
std::string STR_concat_trimmed(std::string_view a, std::string_view b);

// `text` without trailing blanks / without leading and trailing blanks.
std::string_view STR_trim_right(std::string_view text);
std::string_view STR_trim(std::string_view text);

// `text` blank-padded or cut to exactly `length` characters.
std::string STR_fixed(std::string_view text, size_t length);

// ---- line builder ----------------------------------------------------------

// Longest line the builder holds.
inline constexpr int STR_MAX_WIDTH = 120;

// Target standard output: width 72, indentation 0, blank mark, empty line.
void STR_to_stdout();
// Target an internal text: width min(capacity, 120), indentation 0, blank
// mark, empty line.
void STR_to_text(int capacity);
// Width = min(n, 120).
void STR_set_width(int n);
// Character written at the end of a line that is continued.
void STR_set_continuation(char mark);
// Indentation += n, clamped to 0 ... width / 2. On standard output a line
// already longer than the new indentation is written first.
void STR_indent(int n);
// Appends blanks up to `column` (at most 120).
void STR_tab(int column);
// Appends `text` without surrounding blanks, followed by one blank; breaks
// the line first when the word would reach the width.
void STR_word(std::string_view text);
// Appends each blank-separated word of `text` with STR_word.
void STR_words(std::string_view text);
// Appends a whole number in its shortest decimal form.
void STR_int(long long n);
// Appends a real number in compact form: fixed with 10 decimals for
// 0.001 <= |x| < 1000, else 17 significant digits with exponent; trailing
// zeros of the decimals are removed ("300.", "0.5", "1.25E-005").
void STR_real(double x);
// Appends a real number written with a printf format such as "%10.3f",
// without surrounding blanks.
void STR_real_fmt(double x, const char* format);
// Standard output: writes the line and starts a new one at the indentation.
// Text: empties the buffer only when it has grown beyond the width.
void STR_end_line();
// Blank buffer, used length = indentation.
void STR_clear();
// The used part of the buffer, blank-padded or cut to `length` characters
// (without trailing blanks when `length` is negative).
std::string STR_get(int length = -1);

// Returns the builder to its initial state (standard output).
void STR_reset();
