#include "utils90/listout.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kSignificantDigits = 17;

// Exponent form with a mantissa of 17 significant digits and an exponent of
// at least three digits.
std::string exponent_form(const std::string& digits, bool negative, int exponent) {
  std::string out = negative ? "-" : "";
  out += digits[0];
  out += '.';
  out.append(digits, 1, std::string::npos);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "E%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + buffer;
}

// Fixed form with 17 significant digits; `exponent` is the decimal exponent
// of the first digit (-1 for values in [0.1, 1)).
std::string fixed_form(const std::string& digits, bool negative, int exponent) {
  std::string out = negative ? "-" : "";
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    out.append(digits, 0, static_cast<size_t>(exponent) + 1);
    out += '.';
    out.append(digits, static_cast<size_t>(exponent) + 1, std::string::npos);
  }
  return out;
}

}  // namespace

std::string LIST_real_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  if (x == 0.0) return std::signbit(x) ? "-0.0000000000000000" : "0.0000000000000000";

  // Round once to 17 significant digits; the decimal exponent comes with it,
  // so a value that rounds up to the next power of ten is placed correctly.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.*e", kSignificantDigits - 1, std::fabs(x));
  std::string text(buffer);
  const size_t e_pos = text.find('e');
  const int exponent = std::atoi(text.c_str() + e_pos + 1);
  std::string digits = text.substr(0, 1) + text.substr(2, e_pos - 2);

  const bool negative = x < 0;
  if (exponent >= -1 && exponent < 16) return fixed_form(digits, negative, exponent);
  return exponent_form(digits, negative, exponent);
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
