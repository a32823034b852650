// Fuel/oxidiser compositions and the facts of the fraction messages.
#include "OSKA_compose.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "EVA.h"
#include "OSKA_names.h"
#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "input/STR_proc.h"
#include "quillax/QXS.h"
#include "quillax/QXSG.h"

namespace {

// Either name of a species renamed on import (species.map).
int gas_lookup(std::string_view name) { return NAMES_gas_find(name); }

// Atoms of the element `symbol` in gas species i (1-based).
int atoms(int i, std::string_view symbol) {
  // The gas index i is mapped to the registry index k that QXS_natom counts by, while j walks
  // element slots 1 to 9 and matches the symbol case-insensitively; an element in no slot gives 0
  // atoms.
  const int k = QXSG_registry_index(i);
  for (int j = 1; j <= 9; ++j) {
    if (STR_equal_nocase(STR_trim(QXS_atom_type(j)), symbol)) return QXS_natom(k, j);
  }
  return 0;
}

}  // namespace

double COMPOSE_o2_balance(std::span<const double> x) {
  double balance = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] == 0.0) continue;
    const int g = static_cast<int>(i) + 1;
    // Example: CH4 gives 1 + 4/4 - 0 = 2 mol O2 per mole, while O2 gives -1, which is why the
    // caller negates the oxidiser's balance to get its offer.
    balance += x[i] * (atoms(g, "C") + atoms(g, "H") / 4.0 - atoms(g, "O") / 2.0);
  }
  return balance;
}

std::vector<double> COMPOSE_mix(std::span<const double> fuel, std::span<const double> oxidiser, double phi,
                                double o2_demand, double o2_offer) {
  // The stoichiometric oxidiser amount demand/offer is divided by phi, so a rich mixture (phi > 1)
  // gets less: CH4 with an oxidiser of 0.21 O2 at phi 1 takes 2 / 0.21 ≈ 9.52 moles.
  const double moles_oxidiser = o2_demand / o2_offer / phi;  // per mole of fuel
  std::vector<double> x(fuel.size());
  // Dividing by 1 + moles_oxidiser scales the blend to one mole, so x sums to 1 when fuel and
  // oxidiser each do; oxidiser needs at least as many entries as fuel.
  for (size_t i = 0; i < x.size(); ++i) x[i] = (fuel[i] + moles_oxidiser * oxidiser[i]) / (1.0 + moles_oxidiser);
  return x;
}

void COMPOSE_read_fuel_oxidiser(std::vector<double>& x, bool (*option)()) {
  const int ng = EVA_state().ng;
  std::vector<double> fuel(static_cast<size_t>(ng), 0.0), oxidiser(static_cast<size_t>(ng), 0.0);
  double phi = 0.0;
  INP_section_begin("");
  do {
    INP_next();
    // phi is tried first, then the caller's option, then the two tags; an item matching none of
    // them is not read here.
    if (INP_key_quantity("phi", "1", 1, 1, phi)) continue;
    if (option != nullptr && option()) continue;
    if (INP_tag("FUEL", 1, 1)) {
      INP_read_fractions(ng, fuel, gas_lookup, "", "fuel mole fraction");
      continue;
    }
    if (INP_tag("OXIDISER", 1, 1)) INP_read_fractions(ng, oxidiser, gas_lookup, "", "oxidiser mole fraction");
  } while (!INP_check_end());
  INP_section_end();

  // The negated tests also catch NaN, and a phi left at 0 when the section gives none.
  if (!(phi > 0.0)) INP_error("phi must be positive");
  const double demand = COMPOSE_o2_balance(fuel);
  const double offer = -COMPOSE_o2_balance(oxidiser);
  if (!(demand > 0.0)) INP_error("The fuel needs no oxygen: it holds no C or H");
  if (!(offer > 0.0)) INP_error("The oxidiser offers no oxygen");
  x = COMPOSE_mix(fuel, oxidiser, phi, demand, offer);

  char head[64];
  std::snprintf(head, sizeof head, " <FUEL-OXIDISER> at phi %g gives the mole fractions:", phi);
  std::string line = head;
  for (int i = 1; i <= ng; ++i) {
    // Zero fractions are left out, so the report lists only the species in the mixture.
    if (x[static_cast<size_t>(i - 1)] == 0.0) continue;
    char value[32];
    std::snprintf(value, sizeof value, " %.6g", x[static_cast<size_t>(i - 1)]);
    line += " " + NAMES_gas(i) + value;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
}

double COMPOSE_sum(std::span<const double> fractions) {
  double sum = 0.0;
  for (double f : fractions) sum += f;
  return sum;
}

void COMPOSE_fraction_error(std::string_view message, double sum) {
  INP_error_message(message);
  std::fflush(stdout);
  // Nine significant digits let a sum such as 0.999999 show as it is rather than as 1.
  std::fprintf(stderr, " The fractions add up to %.9g (%s); give fractions that add up to 1, or * for one species.\n",
               sum, INP_position().c_str());
  INP_stop(1);
}

void COMPOSE_note_mass_fractions(std::string_view section, std::string_view keyword) {
  std::fflush(stdout);
  std::fprintf(stderr, " Note: the fractions of %.*s are mass fractions, since %.*s is given (%s)\n",
               static_cast<int>(section.size()), section.data(), static_cast<int>(keyword.size()), keyword.data(),
               INP_position().c_str());
}
