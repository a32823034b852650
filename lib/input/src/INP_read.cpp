#include "input/INP_read.h"

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "INP_state.h"
#include "input/INP_command.h"
#include "input/STR_proc.h"
#include "utils90/decimal.h"
#include "utils90/listout.h"

using namespace inp_detail;

namespace {

bool is_blank(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '=' || c == ',' || c == '>'; }

bool ends_plain_token(char c) { return is_blank(c) || std::strchr("=,!#<>{}[]\"", c) != nullptr; }

// Position of a token in a line, 0-based, both ends included.
struct Span {
  size_t first = 0;
  size_t last = 0;
};

[[noreturn]] void syntax_error(std::string_view message, std::string_view line) {
  fail({message, STR_trim_right(line)});
}

[[noreturn]] void missing(char closing, std::string_view line) {
  syntax_error(std::string("Error: missing ") + closing, line);
}

// Finds the next token of `line` from index `from` on; false when the rest
// of the line holds none. Separators skipped on the way go to `separator`.
bool scan(std::string_view line, size_t from, Span& span, char& separator) {
  const size_t n = line.size();
  size_t i = from;
  // Lines are blank-padded to their full length: runs of spaces are
  // skipped eight at a time.
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
  while (true) {
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, line.data() + i, sizeof word);
      if (word != kSpaces) break;
      i += 8;
    }
    if (i >= n || !(is_blank(line[i]) || is_separator(line[i]))) break;
    if (is_separator(line[i])) separator = line[i];
    ++i;
  }
  if (i >= n || line[i] == '!' || line[i] == '#') return false;
  span.first = i;
  const char c = line[i];
  if (c == '"') {
    const size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) missing('"', line);
    span.last = close;
    return true;
  }
  if (c == '<') {
    size_t j = i + 1;
    for (; j < n && line[j] != '>' && !is_blank(line[j]); ++j) {
      if (line[j] == '<') syntax_error("Error: no < inside a tag allowed", line);
    }
    span.last = j - 1;
    return true;
  }
  if (c == '{' || c == '[') {
    const char closing = c == '{' ? '}' : ']';
    for (size_t j = i + 1; j < n; ++j) {
      if (line[j] == closing) {
        span.last = j;
        return true;
      }
      if (line[j] == '{' || (c == '[' && line[j] == '[')) {
        syntax_error("Error: brackets {} and [] cannot be nested", line);
      }
    }
    missing(closing, line);
  }
  size_t j = i + 1;
  while (j < n && !ends_plain_token(line[j])) ++j;
  span.last = j - 1;
  return true;
}

// Copies the text of the token at `span` and returns its kind.
int extract(std::string_view line, const Span& span, std::string& text) {
  const std::string_view token = line.substr(span.first, span.last - span.first + 1);
  switch (token[0]) {
    case '"':
      text.assign(token.substr(1, token.size() - 2));
      return INP_WORD;
    case '{':
      text.assign(token.substr(1, token.size() - 2));
      return INP_COMMAND;
    case '<':
      if (token.size() > 1 && token[1] == '/') {
        text.assign(token.substr(2));
        return INP_CLOSE_TAG;
      }
      text.assign(token.substr(1));
      return INP_OPEN_TAG;
    case '[':
      text.assign(token);
      return INP_WORD;
    default:
      text.assign(token);
      return INP_classify(token);
  }
}

// True when the next token of `line` after index `from` is a bracket group.
bool bracket_follows(std::string_view line, size_t from) {
  while (from < line.size() && (is_blank(line[from]) || is_separator(line[from]))) ++from;
  return from < line.size() && line[from] == '[';
}

[[noreturn]] void unexpected_end(const std::string& name) {
  LIST_write("Error reading file ", STR_fixed(name, kNameLength));
  LIST_write("Probably, unexpected end of file");
  INP_stop(1);
}

// Moves to the next token of the input stack and returns its level.
InputLevel& advance() {
  auto& s = state();
  s.separator = ' ';
  while (true) {
    if (s.depth == 0) unexpected_end("");
    InputLevel& level = top();
    Span span;
    if (level.end < kLineLength && scan(level.line, static_cast<size_t>(std::max(level.end, 0)), span, s.separator)) {
      level.start = static_cast<int>(span.first) + 1;
      level.end = static_cast<int>(span.last) + 1;
      return level;
    }
    read_line();  // a level at its end is popped; scanning goes on below it
  }
}

}  // namespace

namespace inp_detail {

// A line comes through getdelim into one buffer kept for the process: it
// finds the line end in the stream's buffer instead of reading a character
// at a time. Characters beyond kLineLength are read and dropped.
bool read_raw_line(std::FILE* file, std::string& line) {
  static char* buffer = nullptr;
  static size_t capacity = 0;
  const ssize_t got = getdelim(&buffer, &capacity, '\n', file);
  if (got <= 0) {
    line.clear();
    return false;
  }
  size_t length = static_cast<size_t>(got);
  if (buffer[length - 1] == '\n') --length;
  line.assign(buffer, std::min(length, static_cast<size_t>(kLineLength)));
  return true;
}

void set_line(InputLevel& level, std::string_view raw) {
  const size_t width = static_cast<size_t>(kLineLength);
  const size_t length = std::min(raw.size(), width);
  level.line.resize(width);
  char* out = level.line.data();
  // Control characters read as blanks; a branch-free loop the compiler
  // vectorises.
  for (size_t i = 0; i < length; ++i) {
    const char c = raw[i];
    out[i] = static_cast<unsigned char>(c) < 32 ? ' ' : c;
  }
  std::fill(out + length, out + width, ' ');
}

bool read_line() {
  auto& s = state();
  InputLevel& level = top();
  if (level.kind == INP_VIRTUAL_FILE) {
    std::string value;
    if (sequence_next(s.depth, value)) {
      level.line = STR_fixed(value, kLineLength);
      level.start = 0;
      level.end = 0;
      return true;
    }
    INP_close(INP_VIRTUAL_FILE);
    return false;
  }
  static std::string raw;
  if (!level.file || !read_raw_line(level.file, raw)) {
    if (level.kind == INP_INCLUDED_FILE) {
      INP_close(INP_INCLUDED_FILE);
      return false;
    }
    unexpected_end(level.name);
  }
  set_line(level, raw);
  if (s.echo) {
    if (s.skipping) {
      std::printf("!%.79s\n", level.line.c_str());
    } else {
      std::printf("%.80s\n", level.line.c_str());
    }
  }
  ++level.line_number;
  level.start = 0;
  level.end = 0;
  return true;
}

}  // namespace inp_detail

int INP_next_token(std::string& text) {
  auto& s = state();
  while (true) {
    InputLevel& level = advance();
    const int kind = extract(level.line, Span{static_cast<size_t>(level.start - 1), static_cast<size_t>(level.end - 1)}, text);
    if (kind == INP_NUMBER || kind == INP_COMMAND) {
      // A value inserted by a command keeps the unit written behind the
      // command group, unless the inserted text carries its own.
      const bool bracket = bracket_follows(level.line, static_cast<size_t>(level.end));
      if (level.kind != INP_VIRTUAL_FILE) {
        s.unit_follows = bracket;
        s.group_unit = kind == INP_COMMAND && bracket;
      } else {
        s.unit_follows = bracket || s.group_unit;
      }
    }
    if (kind == INP_COMMAND) {
      const std::string command = text;
      INP_command(command);
      continue;
    }
    if (s.skipping) continue;
    return kind;
  }
}

char INP_last_separator() { return state().separator; }

bool INP_unit_follows() { return state().unit_follows; }

void INP_next_unit(std::string& text) {
  auto& s = state();
  const InputLevel& level = top();
  Span span;
  char separator = ' ';
  bool group_goes_on = false;
  if (level.kind == INP_VIRTUAL_FILE && s.depth >= 2) {
    const bool more_here =
        level.end < kLineLength && scan(level.line, static_cast<size_t>(std::max(level.end, 0)), span, separator);
    // A bracket group inside the inserted text is the value's own unit.
    group_goes_on = more_here ? level.line[span.first] != '[' : sequence_pending(s.depth);
  }
  if (group_goes_on) {
    // The bracket group stands behind the command group in the file below;
    // it stays there for the next values and goes with the last one.
    const InputLevel& below = s.levels[static_cast<size_t>(s.depth - 2)];
    if (below.end < kLineLength && scan(below.line, static_cast<size_t>(std::max(below.end, 0)), span, separator) &&
        below.line[span.first] == '[') {
      extract(below.line, span, text);
      return;
    }
  }
  INP_next_token(text);
  INP_clear_unit_follows();
  if (top().kind != INP_VIRTUAL_FILE) s.group_unit = false;  // the group's own bracket is taken
}

void INP_clear_unit_follows() { state().unit_follows = false; }

std::string INP_take_line() {
  if (state().depth == 0) return {};
  InputLevel& level = top();
  std::string line = level.line;
  const size_t comment = line.find_first_of("!#");
  if (comment != std::string::npos) line.resize(comment);
  level.end = kLineLength;
  return std::string(STR_trim_right(line));
}

int INP_nth_token(std::string_view text, int n, std::string& token) {
  const std::string_view line = text.substr(0, std::min<size_t>(text.size(), kLineLength));
  size_t from = 0;
  char separator = ' ';
  Span span;
  for (int k = 1; k <= n; ++k) {
    if (!scan(line, from, span, separator)) {
      token.clear();
      return 0;
    }
    from = span.last + 1;
  }
  if (n < 1) {
    token.clear();
    return 0;
  }
  return extract(line, span, token);
}

int INP_classify(std::string_view token) {
  token = STR_trim_right(token);
  for (const char* word : {"yes", "y", "no", "n"}) {
    if (STR_equal_nocase(token, word)) return INP_YESNO;
  }
  size_t i = 0;
  const size_t n = token.size();
  if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && is_digit(token[i])) ++i, ++digits;
  if (i < n && token[i] == '.') {
    ++i;
    while (i < n && is_digit(token[i])) ++i, ++digits;
  }
  if (digits == 0) return INP_WORD;
  if (i < n && std::strchr("EeDd", token[i])) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    while (i < n && is_digit(token[i])) ++i;
  }
  return i == n ? INP_NUMBER : INP_WORD;
}

bool INP_number_value(std::string_view token, double& value) {
  token = STR_trim(token);
  if (INP_classify(token) != INP_NUMBER) return false;
  std::string text(token);
  const size_t exponent = text.find_first_of("EeDd");
  if (exponent != std::string::npos) {
    text[exponent] = 'e';
    // An exponent without digits counts as 0.
    if (text.find_first_of("0123456789", exponent) == std::string::npos) text.resize(exponent);
  }
  const double v = DECIMAL_value(text);
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}
