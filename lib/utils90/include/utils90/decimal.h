// Conversion of decimal number text to double, correctly rounded as
// strtod does it (round to nearest), without strtod's cost on the usual
// forms.
#pragma once

#include <string_view>

// The double strtod gives for `text` as a whole: [+-] digits [. digits]
// [(e|E) [+-] digits] goes through std::from_chars; anything else (an
// exponent letter other than e/E, "inf", "nan", hexadecimal, a blank,
// trailing text, a result that over- or underflows) through strtod on a
// copy, so every text gives exactly strtod's value.
double DECIMAL_value(std::string_view text);
