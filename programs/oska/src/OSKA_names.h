// The mechanism's own species names. When the run folder holds a
// "species.map" (written by the importer for species whose native names
// differ), oska.csv and oska.summary show the original names, and species
// in <OSKA> may be written with either name. oska.plt keeps the native
// names. Everything is looked up once, while the input is read.
#pragma once

#include <string>
#include <string_view>

// Reads species.map from the current folder, when there is one, and checks
// it against the run's species; a malformed map ends the run (status 1)
// with a message that names the file and line. Call after <SPECIES>.
void NAMES_load();
// Gas species index (1-based) of an original or native name, -1 if none.
int NAMES_gas_find(std::string_view name);
// The names shown to users: the original name, or the native name without
// its blanks (1-based indices).
const std::string& NAMES_gas(int i);
const std::string& NAMES_surface(int k);
void NAMES_reset();
