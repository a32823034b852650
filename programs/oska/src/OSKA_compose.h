// Gas compositions as combustion users write them, and the facts that the
// fraction messages add.
//
// The <FUEL-OXIDISER> section gives a gas composition from a fuel, an
// oxidiser and the equivalence ratio phi, counting the C, H and O atoms of
// the species; other atoms are inert.
#pragma once

#include <span>
#include <string_view>
#include <vector>

// Mole fractions of the mixture of one mole of fuel with the oxidiser at
// equivalence ratio phi. o2_demand and o2_offer are, per mole, the O2 the
// fuel needs and the O2 the oxidiser brings (see COMPOSE_o2_balance).
std::vector<double> COMPOSE_mix(std::span<const double> fuel, std::span<const double> oxidiser, double phi,
                                double o2_demand, double o2_offer);
// O2 needed (positive) or offered (negative) by one mole of gas of mole
// fractions x: sum of x_i (C_i + H_i / 4 - O_i / 2).
double COMPOSE_o2_balance(std::span<const double> x);

// Reads a <FUEL-OXIDISER> section (its tag just taken) into the gas mole
// fractions x (ng entries) and reports the result on standard error.
// `option`, when given, reads a further option of the section (true when
// the item was one).
void COMPOSE_read_fuel_oxidiser(std::vector<double>& x, bool (*option)() = nullptr);

// Ends the run with `message` when fractions do not add up, with the sum
// found and the position on the following line of standard error.
[[noreturn]] void COMPOSE_fraction_error(std::string_view message, double sum);
// The sum of the fractions.
double COMPOSE_sum(std::span<const double> fractions);
// The one line on standard error that says that `section` was read as
// mass fractions because `keyword` was given (an inlet with mass_flux, a
// <PHASE> with mass only).
void COMPOSE_note_mass_fractions(std::string_view section, std::string_view keyword);
