// Reader of CHEMKIN mechanism files: the gas-phase file (ELEMENTS, SPECIES,
// THERMO, REACTIONS, TRANSPORT) and the surface file (SITE, THERMO,
// REACTIONS). Everything is kept as written; units are applied by the
// conversion.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "oska_import/ck_diagnostics.h"
#include "oska_import/ck_model.h"

namespace ck {

enum class MechanismKind { gas, surface };

// Reads a mechanism file. `outer_species` are species that reactions may
// name besides the file's own (the gas species, for a surface file).
// Every error goes to `d` and the reading goes on with the next item (an
// item in error is left out); records of thermo and transport data keep
// their flaws (see ck_thermo.h).
Mechanism read_mechanism(const std::string& path, MechanismKind kind, const std::vector<std::string>& outer_species,
                         Diagnostics& d);
Mechanism read_mechanism_lines(const std::vector<std::string>& lines, const std::string& file, MechanismKind kind,
                               const std::vector<std::string>& outer_species, Diagnostics& d);
// The same; the first error is an InputError.
Mechanism read_mechanism(const std::string& path, MechanismKind kind,
                         const std::vector<std::string>& outer_species = {});
Mechanism read_mechanism_lines(const std::vector<std::string>& lines, const std::string& file, MechanismKind kind,
                               const std::vector<std::string>& outer_species = {});

// Parses one reaction equation (blanks removed) against the known species.
using SpeciesSet = std::unordered_set<std::string>;
void parse_equation(const std::string& equation, const SpeciesSet& species, const Location& at, Reaction& r);
void parse_equation(const std::string& equation, const std::vector<std::string>& species, const Location& at,
                    Reaction& r);

}  // namespace ck
