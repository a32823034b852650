#include "utils90/listout.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSignificantDigits = 17;

// Appends `text` to out[pos...]; the caller's buffer is large enough for
// every form below (at most 24 characters and the terminator).
size_t put(char* out, size_t pos, const char* text) {
  while (*text) out[pos++] = *text++;
  out[pos] = '\0';
  return pos;
}

}  // namespace

size_t LIST_real_chars(double x, char (&out)[LIST_REAL_CHARS]) {
  if (std::isnan(x)) return put(out, 0, "NaN");
  if (std::isinf(x)) return put(out, 0, x < 0 ? "-Infinity" : "Infinity");
  if (x == 0.0) return put(out, 0, std::signbit(x) ? "-0.0000000000000000" : "0.0000000000000000");

  // Round once to 17 significant digits; the decimal exponent comes with it,
  // so a value that rounds up to the next power of ten is placed correctly.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.*e", kSignificantDigits - 1, std::fabs(x));
  const char* e_pos = std::strchr(buffer, 'e');
  const int exponent = std::atoi(e_pos + 1);
  char digits[kSignificantDigits + 1];
  digits[0] = buffer[0];
  std::memcpy(digits + 1, buffer + 2, kSignificantDigits - 1);
  digits[kSignificantDigits] = '\0';

  size_t pos = put(out, 0, x < 0 ? "-" : "");
  if (exponent >= -1 && exponent < 16) {
    // Fixed form; for values in [0.1, 1) the digits follow "0.".
    if (exponent < 0) return put(out, put(out, pos, "0."), digits);
    const size_t whole = static_cast<size_t>(exponent) + 1;
    std::memcpy(out + pos, digits, whole);
    out[pos + whole] = '.';
    return put(out, pos + whole + 1, digits + whole);
  }
  // Mantissa with an exponent of at least three digits.
  std::snprintf(out + pos, LIST_REAL_CHARS - pos, "%c.%sE%c%03d", digits[0], digits + 1,
                exponent < 0 ? '-' : '+', std::abs(exponent));
  return std::strlen(out);
}

std::string LIST_real_text(double x) {
  char text[LIST_REAL_CHARS];
  const size_t length = LIST_real_chars(x, text);
  return std::string(text, length);
}

ListRecord& ListRecord::text(std::string_view piece) {
  if (after_number_) text_ += ' ';
  text_ += piece;
  after_number_ = false;
  return *this;
}

ListRecord& ListRecord::integer(long long value) {
  char buffer[32];
  // At the start of a record its leading blank serves as the separator.
  const bool at_start = text_.size() == 1 && !after_number_;
  std::snprintf(buffer, sizeof buffer, at_start ? "%11lld" : " %11lld", value);
  text_ += buffer;
  after_number_ = true;
  return *this;
}

ListRecord& ListRecord::real(double value) {
  const bool at_start = text_.size() == 1 && !after_number_;
  if (!at_start) text_ += ' ';
  text_ += LIST_real_text(value);
  after_number_ = true;
  return *this;
}

void ListRecord::write(std::FILE* out) const {
  std::fputs(text_.c_str(), out);
  std::fputc('\n', out);
}
