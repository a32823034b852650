// Readers of the reactor description <OSKA> and its child sections.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "EVA.h"
#include "OSKA_compose.h"
#include "OSKA_csv.h"
#include "OSKA_flows.h"
#include "OSKA_names.h"
#include "OSKA_rop.h"
#include "OSKA_start.h"
#include "OSKA_steady.h"
#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "input/STR_proc.h"
#include "quillax/QXSG.h"
#include "quillax/QXSL.h"
#include "quillax/QXSS.h"
#include "utils90/listout.h"

namespace {

size_t sz(int n) { return static_cast<size_t>(n); }

// Either name of a species renamed on import (species.map).
int gas_lookup(std::string_view name) { return NAMES_gas_find(name); }
int liquid_lookup(std::string_view name) { return QXSL_find(name); }

// A rest species ("*") gets 1 minus the sum of the other fractions; then
// the fractions must add up to 1.
void complete_fractions(std::vector<double>& fractions, int star) {
  if (star > 0) {
    fractions[sz(star - 1)] = 0.0;
    double sum = 0.0;
    for (double f : fractions) sum += f;
    fractions[sz(star - 1)] = 1.0 - sum;
  }
}

// INP_key_quantity for a physical value that must be finite and not
// negative, or positive when `positive`: an impossible value is refused
// with the caret under it.
bool physical_quantity(std::string_view key, std::string_view unit, int min, int max, double& value,
                       bool positive = false) {
  if (!INP_key_quantity(key, unit, min, max, value)) return false;
  if (!std::isfinite(value) || value < 0.0 || (positive && value == 0.0)) {
    INP_error(std::string(key) + (positive ? " must be finite and positive" : " must be finite and not negative"));
  }
  return true;
}

// Refuses a negative fraction (a rest species that comes out negative
// included), naming its species.
void check_fractions(const std::vector<double>& fractions, std::string_view label, std::string (*name)(int)) {
  for (size_t i = 0; i < fractions.size(); ++i) {
    if (!(fractions[i] >= 0.0)) {
      INP_error(std::string(label) + " of " + std::string(STR_trim(name(static_cast<int>(i) + 1))) +
                " must not be negative");
    }
  }
}

bool adds_up(const std::vector<double>& fractions) {
  double sum = 0.0;
  for (double f : fractions) sum += f;
  return !fractions.empty() && std::fabs(1.0 - sum) <= EVA_FRACTION_TOLERANCE;
}

// The <GASPHASE> section of <OSKA>: mole fractions, "*" for the rest, and
// the equilibrium option of the fill.
void read_fill_gas(std::vector<double>& x) {
  const std::string_view label = "mole fraction";
  std::fill(x.begin(), x.end(), 0.0);
  int star = 0;
  INP_section_begin("");
  do {
    INP_next();
    if (START_read_equilibrium()) continue;
    INP_lookup_fraction_quantity(label, "1", 1, static_cast<int>(x.size()), gas_lookup, x, star);
  } while (!INP_check_end());
  INP_section_end();
  complete_fractions(x, star);
  if (star == 0 && std::fabs(COMPOSE_sum(x) - 1.0) > 1e-4) {
    LIST_write("ERROR: fractions of ", label, "  do not add up to 1");
    std::fflush(stdout);
    std::fprintf(stderr, " The fractions add up to %.9g (%s); give fractions that add up to 1, or * for one species.\n",
                 COMPOSE_sum(x), INP_position().c_str());
    INP_position_report(stderr);
    INP_stop(1);
  }
}

// The <GASPHASE> section of <INLET>.
void read_inlet_gas() {
  EvaState& s = EVA_state();
  std::vector<double> fractions(sz(s.ng), 0.0);
  std::vector<double> mixture;  // mole fractions of a <FUEL-OXIDISER>
  int star = 0;
  INP_section_begin("");
  do {
    INP_next();
    // One option per item: the fraction lists are declared only once a flow
    // has been read, and a name must not be offered to both lists.
    if (INP_key_word("T", 1, 1, s.T_in_text)) continue;
    if (physical_quantity("mass_flux", "kg/s", 0, 1, s.mdot_in)) continue;
    if (physical_quantity("volume_flux", "m3/s", 0, 1, s.vdot_in)) continue;
    // The φ form replaces the fraction lists, which a flow read before it
    // would already have made mandatory.
    if (INP_tag("FUEL-OXIDISER", 0, 1)) {
      if (s.mdot_in > 0.0 || s.vdot_in > 0.0) INP_error("<FUEL-OXIDISER> must come before mass_flux and volume_flux");
      COMPOSE_read_fuel_oxidiser(mixture);
      continue;
    }
    if (!mixture.empty()) continue;
    if (s.mdot_in > 0.0 && INP_lookup_fraction_quantity("mass fraction", "1", 1, -1, gas_lookup, fractions, star)) {
      continue;
    }
    if (s.vdot_in > 0.0) INP_lookup_fraction_quantity("volume fraction", "1", 1, -1, gas_lookup, fractions, star);
  } while (!INP_check_end());
  INP_section_end();

  if (!STR_equal_nocase(STR_trim(std::string_view(s.T_in_text).substr(0, 7)), "Textern")) {
    INP_error_message("Tg_in should be Textern");
    std::fflush(stdout);
    std::fprintf(stderr,
                 " Write \"T Textern\" in <INLET> <GASPHASE> (found \"T %s\"): the inlet gas enters at the temperature "
                 "of <T-PROFILE>.\n",
                 std::string(STR_trim(s.T_in_text)).c_str());
    INP_stop(1);
  }
  // Without a flow the fraction lists are not offered, so the missing flow
  // is reported before the fractions.
  if (!(s.mdot_in > 0.0) && !(s.vdot_in > 0.0)) INP_error("Either mass_flux or volume_flux must be given");
  if (!mixture.empty()) {
    // Volume fractions of an ideal gas are its mole fractions.
    if (s.vdot_in > 0.0) {
      fractions = mixture;
    } else {
      QXSG_mole_to_mass(mixture, fractions);
    }
  }
  complete_fractions(fractions, star);
  check_fractions(fractions, s.mdot_in > 0.0 ? "mass fraction" : "volume fraction", QXSG_name);
  if (!adds_up(fractions)) COMPOSE_fraction_error("Fractions do not add up to unity", COMPOSE_sum(fractions));
  if (!(s.vdot_in > 0.0) && mixture.empty()) COMPOSE_note_mass_fractions("<INLET> <GASPHASE>", "mass_flux");
  s.fracg_in = fractions;
}

// The <GASPHASE> section of <OUTLET>.
void read_outlet_gas() {
  EvaState& s = EVA_state();
  INP_section_begin("");
  do {
    INP_next();
    if (physical_quantity("mass_flux", "kg/s", 0, 1, s.mdot_out)) continue;
    if (physical_quantity("volume_flux", "m3/s", 0, 1, s.vdot_out)) continue;
    FLOW_read_outlet_option();
  } while (!INP_check_end());
  INP_section_end();
  if (!(s.mdot_out > 0.0) && !(s.vdot_out > 0.0) && !FLOW_outlet_mode()) {
    INP_error("Either mass_flux or volume_flux must be given");
  }
  FLOW_check_outlet();
}

// Refuses a profile that cannot define the start temperature and the end
// time, and one whose last time has no temperature (the run would end at an
// earlier time than the input gives).
void check_profile(bool time_without_temperature) {
  if (EVA_state().profile_t.empty()) {
    INP_error("<T-PROFILE> needs at least one entry of a time and a temperature");
  }
  if (time_without_temperature) INP_error("The last time of <T-PROFILE> has no temperature");
}

// The integrator and the BDF integrator's linear solver, each one word of
// a fixed set.
bool read_integrator_option() {
  EvaState& s = EVA_state();
  std::string word;
  if (INP_key_word("integrator", 0, 1, word)) {
    if (STR_equal_nocase(word, "limex")) {
      s.integrator = EvaIntegrator::limex;
    } else if (STR_equal_nocase(word, "bdf")) {
      s.integrator = EvaIntegrator::bdf;
    } else {
      INP_error("integrator must be limex or bdf");
    }
    return true;
  }
  if (INP_key_word("linear_solver", 0, 1, word)) {
    const struct {
      const char* name;
      EvaLinearSolver solver;
    } choices[] = {{"auto", EvaLinearSolver::automatic},
                   {"dense", EvaLinearSolver::dense},
                   {"klu", EvaLinearSolver::klu},
                   {"band", EvaLinearSolver::band}};
    for (const auto& c : choices) {
      if (STR_equal_nocase(word, c.name)) {
        s.linear_solver = c.solver;
        return true;
      }
    }
    INP_error("linear_solver must be auto, dense, klu or band");
  }
  return false;
}

}  // namespace

int EVA_phase_species(std::string_view name, int phase) {
  const int j = QXSL_find(name);
  if (j < 1 || QXSL_phase_of(j) != phase) return -1;
  return j;
}

void EVA_read_reactor() {
  EvaState& s = EVA_state();
  std::vector<double> liquid_fractions(sz(s.nl), 0.0);
  bool gas_given = false;  // <GASPHASE> or <FUEL-OXIDISER> read
  INP_section_begin("");
  do {
    INP_next();
    if (physical_quantity("p/Pa", "1", 0, 1, s.p, true)) continue;
    if (physical_quantity("p", "Pa", 0, 1, s.p, true)) continue;
    if (INP_tag("T-PROFILE", 1, 1)) {
      EVA_read_tprofile();
      continue;
    }
    if (physical_quantity("V_gas", "m3", 1, 1, s.V_gas)) continue;
    if (INP_tag("GASPHASE", 0, 1)) {
      if (gas_given) INP_error("Give either <GASPHASE> or <FUEL-OXIDISER>, not both");
      read_fill_gas(s.xg0);
      check_fractions(s.xg0, "mole fraction", QXSG_name);
      gas_given = true;
      continue;
    }
    if (physical_quantity("V_liq", "m3", 0, 1, s.V_liq)) continue;
    if (INP_tag("LIQUID", 0, 1)) {
      INP_read_fractions(s.nl, liquid_fractions, liquid_lookup, "", "volume fraction");
      check_fractions(liquid_fractions, "volume fraction", QXSL_name);
      continue;
    }
    if (INP_tag("PHASE", 0, -1)) {
      EVA_read_phase();
      continue;
    }
    if (INP_tag("SURFACE", 0, -1)) {
      EVA_read_surface();
      continue;
    }
    if (physical_quantity("interface_area", "m2", 0, 1, s.A)) continue;
    if (physical_quantity("kW", "W/m2/K", 0, 1, s.kW)) continue;
    if (INP_key_quantity("Qconst", "W", 0, 1, s.Qconst)) continue;
    if (INP_key_yesno("Textern", 0, 1, s.textern_switch)) continue;
    // A tolerance of 0 cannot be met: the integrators would fail at the start.
    if (physical_quantity("atol", "mol", 0, 1, s.atol, true)) continue;
    if (physical_quantity("rtol", "1", 0, 1, s.rtol, true)) continue;
    if (INP_key_quantity("h_ini", "s", 0, 1, s.h_ini)) continue;
    if (INP_key_quantity("h_max", "s", 0, 1, s.h_max)) continue;
    if (read_integrator_option()) continue;
    if (INP_tag("INLET", 0, 1)) {
      EVA_read_inlet();
      continue;
    }
    if (INP_tag("OUTLET", 0, 1)) {
      EVA_read_outlet();
      continue;
    }
    if (INP_tag("FUEL-OXIDISER", 0, 1)) {
      if (gas_given) INP_error("Give either <GASPHASE> or <FUEL-OXIDISER>, not both");
      COMPOSE_read_fuel_oxidiser(s.xg0, START_read_equilibrium);
      gas_given = true;
      continue;
    }
    if (START_read_option()) continue;
    if (STEADY_read_option()) continue;
    if (CSV_read_option()) continue;
    ROP_read_option();
  } while (!INP_check_end());
  INP_section_end();  // reports a missing <T-PROFILE> or V_gas
  FLOW_check_flows();
  ROP_check();

  if (s.surfchem && !(s.A > 0.0)) INP_error("Wall chemistry needs a positive interface_area");

  if (s.V_liq > 0.0) {
    for (size_t j = 0; j < sz(s.nl); ++j) s.nliq[j] += s.V_liq * liquid_fractions[j] * s.rho_l[j] / s.Ml[j];
  }
  START_fill();
}

void EVA_check_start() {
  // An empty tank has no heat capacity: without the forced temperature or a
  // heat exchange nothing fixes its temperature, and the first step fails.
  const EvaState& s = EVA_state();
  const bool empty = !(EVA_total_mass() > 0.0);
  if (empty && !s.textern_switch && !(s.A * s.kW > 0.0)) {
    INP_error("A tank without gas or liquid needs Textern yes or a heat exchange (interface_area and kW)");
  }
  // The gas of a tank that fills from empty is spread over 1e-10 of V_gas at
  // first; without that volume its concentrations would jump.
  if (empty && !(s.V_gas > 0.0) && (s.mdot_in > 0.0 || s.vdot_in > 0.0)) {
    INP_error("A tank that fills from empty needs a positive V_gas");
  }
  STEADY_check();
}

void EVA_read_tprofile() {
  EvaState& s = EVA_state();
  s.profile_t.clear();
  s.profile_T.clear();
  bool have_time = false;
  double time = 0.0, temperature = 0.0;
  INP_section_begin("");
  do {
    INP_next();
    if (!have_time) {
      if (INP_val_quantity("time", "s", 0, EVA_PROFILE_MAX, time)) {
        const size_t entries = s.profile_t.size();
        if (!std::isfinite(time)) {
          INP_error(
              LIST_format("Time of <T-PROFILE> entry", static_cast<int>(entries + 1), "must be finite").substr(1));
        }
        if (entries > 0 && time < s.profile_t.back()) {
          // The list-style record without its leading blank.
          INP_error(LIST_format("Times of <T-PROFILE> must ascend: entry", static_cast<int>(entries + 1),
                                "has a time before that of entry", static_cast<int>(entries))
                        .substr(1));
        }
        have_time = true;
      }
    } else if (INP_val_quantity("temperature", "K", 0, EVA_PROFILE_MAX, temperature)) {
      if (!(temperature > 0.0 && std::isfinite(temperature))) {
        INP_error(LIST_format("Temperature of <T-PROFILE> entry", static_cast<int>(s.profile_t.size() + 1),
                              "must be finite and positive")
                      .substr(1));
      }
      s.profile_t.push_back(time);
      s.profile_T.push_back(temperature);
      have_time = false;
    }
  } while (!INP_check_end());
  check_profile(have_time);
  INP_section_end();
}

void EVA_read_phase() {
  EvaState& s = EVA_state();
  std::vector<double> fractions(sz(s.nl), 0.0);
  int phase = 0;
  int star = 0;
  double mass = 0.0, volume = 0.0;
  const auto member = [&phase](std::string_view name) { return EVA_phase_species(name, phase); };

  INP_section_begin("");
  INP_next();
  for (int P = 1; P <= s.nphases && phase == 0; ++P) {
    if (INP_key(STR_trim(QXSL_phase_name(P)), 0, 1)) phase = P;
  }
  // An item that is no phase name is reported as an unknown item here.
  if (INP_check_end()) INP_error("<PHASE> must begin with the name of a liquid phase");
  do {
    INP_next();
    if (physical_quantity("mass", "kg", 0, 1, mass)) continue;
    if (physical_quantity("volume", "m3", 0, 1, volume)) continue;
    // With both mass and volume the fractions are volume fractions.
    if (mass > 0.0 && !(volume > 0.0) &&
        INP_lookup_fraction_quantity("mass fraction", "1", 1, -1, member, fractions, star)) {
      continue;
    }
    if (volume > 0.0) INP_lookup_fraction_quantity("volume fraction", "1", 1, -1, member, fractions, star);
  } while (!INP_check_end());
  INP_section_end();

  // Without mass or volume the fraction lists are not offered, so the
  // missing amount is reported before the fractions.
  if (!(volume > 0.0) && !(mass > 0.0)) INP_error("Either mass or volume must be given");
  complete_fractions(fractions, star);
  check_fractions(fractions, volume > 0.0 ? "volume fraction" : "mass fraction", QXSL_name);
  if (s.nl == 0 || !adds_up(fractions)) {
    COMPOSE_fraction_error("Fractions do not add up to unity", COMPOSE_sum(fractions));
  }
  if (!(volume > 0.0)) COMPOSE_note_mass_fractions("<PHASE> " + std::string(STR_trim(QXSL_phase_name(phase))), "mass");
  if (volume > 0.0) {
    for (size_t j = 0; j < sz(s.nl); ++j) s.nliq[j] += volume * fractions[j] * s.rho_l[j] / s.Ml[j];
  } else {
    for (size_t j = 0; j < sz(s.nl); ++j) s.nliq[j] += mass * fractions[j] / s.Ml[j];
  }
}

void EVA_read_surface() {
  EvaState& s = EVA_state();
  s.surfchem = false;
  s.gaschem = false;
  INP_section_begin("");
  do {
    INP_next();
    if (INP_key_yesno("gaschem", 1, 1, s.gaschem)) continue;
    if (INP_tag("WALL", 0, -1)) {
      EVA_read_wall();
      continue;
    }
    if (physical_quantity("cov_relax", "-", 0, 1, s.cov_relax)) continue;
    if (physical_quantity("sdot_relax", "-", 0, 1, s.sdot_relax)) continue;
    physical_quantity("Diff", "m2/s", 0, 1, s.Diff);
  } while (!INP_check_end());
  INP_section_end();

  s.ncs = s.ng;
  QXSS_initial_coverages(s.cov);
  QXSS_coverages_to_conc(s.c, s.cov);
}

void EVA_read_wall() {
  EvaState& s = EVA_state();
  s.surfchem = false;
  std::string mechanism;
  INP_section_begin("");
  do {
    INP_next();
    if (INP_key_yesno("surfchem", 1, 1, s.surfchem)) continue;
    if (INP_key_word("mechanism", 0, 1, mechanism)) {
      mechanism = STR_fixed(mechanism, 8);
      const auto index = EVA_rates().surface_index;
      if (index == nullptr || index(mechanism) == 0) INP_error("unknown surface mechanism");
    }
  } while (!INP_check_end());
  INP_section_end();
}

void EVA_read_inlet() {
  INP_section_begin("");
  do {
    INP_next();
    if (INP_tag("GASPHASE", 0, 1)) read_inlet_gas();
  } while (!INP_check_end());
  INP_section_end();
}

void EVA_read_outlet() {
  INP_section_begin("");
  do {
    INP_next();
    if (INP_tag("GASPHASE", 0, 1)) read_outlet_gas();
  } while (!INP_check_end());
  INP_section_end();
}
