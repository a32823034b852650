// Table of atoms with their atomic weights.
//
// 112 built-in entries (index 0 is the electron "e"); user atoms are
// appended at index 112 onward, up to index 150. Weights are in g/mol and
// held in single precision. Symbols are 2 characters, compared without
// regard to case, trailing blanks ignored.
#pragma once

#include <string>
#include <string_view>

// Defines or redefines an atom. A redefined symbol has its old entry
// blanked and takes a new slot. A full table ends the run with status 1.
void ATOMS_add(std::string_view symbol, double weight);

// Weight of the first entry with this symbol. An unknown symbol prints the
// unknown-atom message, raises QXS_ERR_THERMO and yields 0.
float ATOMS_weight(std::string_view symbol);

// Symbol (2 characters) of table index 0..150; blanks for an unused slot.
std::string ATOMS_symbol(int index);

// Reads an <ATOMS> section: pairs of element symbol and atomic weight.
void ATOMS_read();
