// Command groups {...} inside input files: INCLUDE, VERBOSE, GOTO/LABEL,
// DEFINE, GET, UNIT, DO, IFDEF, path, USE_US_UNITS and USE_IMPERIAL_UNITS.
//
// The token reader hands every command group to INP_command. A command only
// changes what the reader sees next: it opens a file, switches the echo or
// the skipping, defines a variable, or pushes a value as a virtual file.
// Command words and variable names ignore letter case.
#pragma once

#include <string>
#include <string_view>

// Most variables that can be defined.
inline constexpr int INP_VARIABLE_MAX = 8000;

// Executes one command group (`text` without the braces); an empty group
// does nothing. Errors end the run.
void INP_command(std::string_view text);

// Value of the tokens of `text` from token `first` (1-based) on: the token
// itself when it is the last one, else the value of the arithmetic
// expression they form (+ - * / and parentheses, all separated by blanks;
// operands are numbers or names of numeric variables), written with 17
// significant digits.
std::string INP_expression(std::string_view text, int first);

// Looks a variable up by name (ignoring case); false when it is not defined.
bool INP_variable(std::string_view name, std::string& value);
