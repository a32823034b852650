/*
 * Prints a framed 72-column banner to standard output: a blank line, a row of asterisks, the
 * centred texts and a closing row. The title, author, QX_VERSION and optional closing text are
 * split at "|" into lines. All-blank parts print nothing. The third and fourth arguments are
 * ignored.
 */
#include "quillax/QX_header.h"

#include <cstdio>
#include <string>

namespace {

constexpr size_t kWidth = 72;

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
}

// Splits at every "|" but one in the last position; a text of one
// character is never split.
void print_parts(std::string_view text) {
  if (text.size() <= 1) {
    QX_header_line(text);
    return;
  }
  size_t start = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '|') continue;
    QX_header_line(text.substr(start, i - start));
    start = i + 1;
  }
  QX_header_line(text.substr(start));
}

}  // namespace

void QX_header_line(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  if (last == std::string_view::npos) return;
  const size_t length = std::min(last + 1, kWidth);
  std::string line = "****" + std::string(kWidth - 8, ' ') + "****";
  // Trailing blanks are dropped first. For "abc" the length is 3 and the text starts at index (72
  // - 3) / 2 = 34. Text of 72 or more characters is cut to 72 and covers the borders.
  line.replace((kWidth - length) / 2, length, text.substr(0, length));
  print_line(line);
}

void QX_header(std::string_view title, std::string_view author, std::string_view /*third*/,
               std::string_view /*fourth*/, std::optional<std::string_view> closing) {
  print_line("");
  print_line(std::string(kWidth, '*'));
  print_parts(title);
  print_parts(author);
  print_parts(QX_VERSION);
  if (closing) print_parts(*closing);
  print_line(std::string(kWidth, '*'));
}
