// Native species names: the native files hold names of at most 8
// characters, and their readers treat some characters specially (blanks,
// the separators "=", "," and ">", "<", "!", "#", quotes, brackets and
// braces, "+" between species, "*" and "$" at the start of an item, "|",
// "----", "****" and END at the start of a fixed-column line; a token that
// reads as a number is no name). A species whose name cannot stand there
// gets a native name of its own, and the pairs go to "species.map".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "oska_import/imp_convert.h"

namespace imp {

// True when `name` can stand in the native files as it is: 1 to 8
// characters, a letter or "_" first, then letters, digits and - _ ( ) * '
// only; not a number ("D2"), not END and not M (the generic third body).
bool native_name_fits(std::string_view name);

// Native names for `names` (every species of the mechanism, in declaration
// order), in the same order. A name that fits stays as it is. Any other
// name is cut down to the characters that fit and to 8 characters (leading
// signs and brackets dropped, an "X" in front of a leading digit); when
// that is taken or shared, a suffix "_1", "_2", ... makes it unique (never
// M1, M2, ..., the names of the importer's third bodies). The result
// depends on the names alone, not on their order, and no generated name
// equals another name in another letter case.
std::vector<std::string> native_names(const std::vector<std::string>& names);

// Gives every species of the plan its native name: fills plan.renamed with
// the (original, native) pairs of the species whose name changed and
// rewrites the names in every record, reaction and third body.
void rename_species(Plan& plan);

// The lines of "species.map": a comment line, then one pair a line.
std::vector<std::string> species_map_lines(const Plan& plan, const std::string& source);

// The renamings as short lines for standard output: "ORIGINAL -> NATIVE"
// pairs joined by ", ", lines of about `width` characters.
std::vector<std::string> renaming_lines(const Plan& plan, size_t width = 100);

}  // namespace imp
