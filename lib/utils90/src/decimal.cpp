#include "utils90/decimal.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double DECIMAL_value(std::string_view text) {
  // from_chars takes no '+'; a '+' before a digit or point is dropped, as
  // it changes nothing.
  std::string_view rest = text;
  size_t lead = 0;
  if (!rest.empty() && rest[0] == '+') {
    rest.remove_prefix(1);
  } else if (!rest.empty() && rest[0] == '-') {
    lead = 1;
  }
  // Only plain decimals: "inf", "nan" and the like keep strtod's reading.
  if (rest.size() > lead && (is_digit(rest[lead]) || rest[lead] == '.')) {
    double value = 0.0;
    const char* end = rest.data() + rest.size();
    const auto [ptr, ec] = std::from_chars(rest.data(), end, value, std::chars_format::general);
    if (ec == std::errc{} && ptr == end) return value;
  }
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}
