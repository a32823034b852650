// The start of a run where it is not the plain fill of <OSKA> at the
// profile's first temperature: a start temperature of its own (T_start),
// a gas fill in chemical equilibrium ("equilibrium HP" or "equilibrium TP"
// in the fill's <GASPHASE> or <FUEL-OXIDISER>), and a restart from a
// record of an earlier run (<RESTART>). With none of them the run starts
// as before: the fill at the profile's value at t = 0.
//
// T_start is the temperature of the fill as given: the tank starts at it,
// an HP equilibrium starts from it (the tank then starts at the adiabatic
// equilibrium temperature) and a TP equilibrium is taken at it. Under the
// forced temperature (Textern yes) the tank follows the profile, so T_start
// and an HP equilibrium are refused there. A restart replaces the fill and
// its temperature: T_start and an equilibrium are refused with it. The new
// run's clock starts at 0 with the record's state (under the forced
// temperature at the profile's temperature).
#pragma once

// Options of <OSKA>: T_start and <RESTART>. True when the item was one.
bool START_read_option();
// "equilibrium HP|TP" in the fill's <GASPHASE> or <FUEL-OXIDISER>.
bool START_read_equilibrium();
// After <OSKA> (liquids read): refuses options that do not combine, and
// sets the gas amounts of the fill (mole fractions xg0, in equilibrium
// when asked for, filling V_gas at the start temperature), or the gas and
// liquid amounts of the restart record. Says on standard output what it
// took; a failed equilibrium or an unusable record ends the run (status 1).
void START_fill();
// Tank temperature at t = 0.
double START_temperature();
// After the default start values: the record's coverages and wall-side
// concentrations for a restart (nothing otherwise).
void START_wall_state();
// Forgets the options (tests and start-up).
void START_reset();
