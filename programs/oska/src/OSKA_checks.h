// Checks of a run's data made before it integrates: species whose missing
// thermodynamic data would enter the balances (the run stops), and an
// absolute tolerance that is not small against the tank's contents (a
// warning; the given value is kept).
#pragma once

#include <string>

// Stops the run with status 1 when a gas or liquid species has no record in
// thermdata: its molar mass, enthalpy and heat capacity would count as 0 in
// the mass and enthalpy balances. The library's own warning comes first;
// the stop names the species and the file searched.
void OSKA_check_species_data();

// The largest absolute tolerance (mol) that is small against the tank's
// initial amounts: 1e-12 of their sum and 1e-9 of the smallest non-zero
// one. Infinite for a tank that starts empty.
double OSKA_atol_limit();

// The warning, empty when atol is at or below OSKA_atol_limit(): what is
// too large and a value (a power of ten) that would be small enough.
std::string OSKA_tolerance_warning();

// Writes that warning on standard error and into the run's summary (after
// SUMMARY_begin), when there is one.
void OSKA_check_tolerance();
