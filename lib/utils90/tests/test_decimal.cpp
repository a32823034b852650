#include "utils90/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Bitwise equal (NaN included) to strtod's value of the whole text.
void expect_as_strtod(const std::string& text) {
  const double want = std::strtod(text.c_str(), nullptr);
  const double got = DECIMAL_value(text);
  EXPECT_EQ(0, std::memcmp(&want, &got, sizeof want)) << '"' << text << "\": " << got << " vs " << want;
}

TEST(Decimal, EveryFormGivesStrtodsValue) {
  for (const char* text :
       {"0", "-0", "+0", "1", "+1", "-1", "1.", ".5", "-.5", "+.5", "1e5", "1E5", "1e+05", "1e-05", "-1.5E-3",
        "1.23456789E+01", "-2.08300000E+04", "0.1", "0.3", "2.2250738585072011e-308", "4.9e-324", "2e-324",
        "1e-400", "-1e-400", "1.7976931348623157e308", "1.7976931348623159e308", "1e400", "-1e400",
        "9007199254740993", "123456789012345678901234567890", "0.000000000000000000000000000001234567890123456789",
        // Forms from_chars reads otherwise or not at all: strtod's value stays.
        "1D5", "1d-3", "inf", "-inf", "nan", "-nan", "infinity", "0x1p3", "-0x10", " 1.5", "1.5 ", "1.5x", "1e",
        "1e+", "+-1", "++1", "-+1", "+", "-", ".", "", "e5", "1,5"}) {
    expect_as_strtod(text);
  }
}

// Random decimal texts over the whole range, subnormals and overflow
// included, with up to 25 significant digits.
TEST(Decimal, RandomDecimalsGiveStrtodsValue) {
  std::mt19937_64 random(20261214);
  std::uniform_int_distribution<int> digit(0, 9), count(1, 25), exponent(-345, 330), coin(0, 3);
  for (int n = 0; n < 200000; ++n) {
    std::string text;
    if (coin(random) == 0) text += '-';
    if (coin(random) == 1) text += '+';
    const int digits = count(random);
    const int point = std::uniform_int_distribution<int>(0, digits)(random);
    for (int i = 0; i < digits; ++i) {
      if (i == point) text += '.';
      text += static_cast<char>('0' + digit(random));
    }
    if (coin(random) != 0) text += (coin(random) == 0 ? 'e' : 'E') + std::to_string(exponent(random));
    expect_as_strtod(text);
    if (HasFailure()) return;
  }
}

}  // namespace
