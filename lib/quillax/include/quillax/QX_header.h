// Framed run banner: a box of asterisks, 72 characters wide, with centred
// lines for a title, an author line, the library version and an optional
// closing text. A "|" in a text starts a new framed line.
#pragma once

#include <optional>
#include <string_view>

// Version text of the library.
inline constexpr std::string_view QX_VERSION = "VERSION 2.7.1 ** 2018/08/01";

// Prints the banner on standard output. `third` and `fourth` are accepted
// and not printed.
void QX_header(std::string_view title, std::string_view author, std::string_view third = {},
               std::string_view fourth = {}, std::optional<std::string_view> closing = std::nullopt);

// Prints one framed line with `text` centred; prints nothing for a blank text.
// A text longer than 72 characters is cut to 72.
void QX_header_line(std::string_view text);
