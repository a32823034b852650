// Start temperature, equilibrium fill and restart: the options and the
// start state they give.
#include "OSKA_start.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "EVA.h"
#include "OSKA_equilibrium.h"
#include "OSKA_restart.h"
#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "utils90/listout.h"

namespace {

// Options read from <OSKA> and the start they give, held in one instance returned by ss() and
// cleared by START_reset.
struct StartState {
  bool T_given = false;
  double T_start = 0.0;
  EquilibriumKind equilibrium = EquilibriumKind::none;
  bool restart = false;
  std::string file;
  bool time_given = false;
  double time = 0.0;
  // Stays 0 until START_fill runs, so START_temperature falls back to the profile's value at t =
  // 0.
  double T = 0.0;  // tank temperature at t = 0, set by START_fill
  RestartRecord record;
};

StartState& ss() {
  static StartState state;
  return state;
}

// Reads the items of <RESTART> up to its end; without a time, RESTART_load takes the file's last
// record.
void read_restart() {
  StartState& r = ss();
  r.restart = true;
  INP_section_begin("");
  do {
    INP_next();
    if (INP_key_word("file", 1, 1, r.file)) continue;
    if (INP_key_quantity("time", "s", 0, 1, r.time)) {
      if (!std::isfinite(r.time) || r.time < 0.0) INP_error("time must be finite and not negative");
      r.time_given = true;
    }
  } while (!INP_check_end());
  INP_section_end();
}

// The restart record's amounts, or the end of the run naming the file.
void take_record() {
  StartState& r = ss();
  EvaState& s = EVA_state();
  std::string error;
  // An unusable record ends the run with status 1, after a message naming the file.
  if (!RESTART_load(r.file, r.time_given, r.time, r.record, error)) {
    LIST_write("ERROR: <RESTART> ", error);
    INP_stop(1);
  }
  // Only gas and liquid amounts are set here; coverages and wall-side concentrations wait for
  // START_wall_state, after the default start values.
  std::copy(r.record.ngas.begin(), r.record.ngas.end(), s.ngas.begin());
  std::copy(r.record.nliq.begin(), r.record.nliq.end(), s.nliq.begin());
  // Under the forced temperature the tank starts on the profile.
  r.T = s.textern_switch ? EVA_textern(0.0) : r.record.T;
  char line[64];
  std::snprintf(line, sizeof line, "record at time %.10g s, T %.10g K", r.record.time, r.record.T);
  LIST_write("Restart from ", r.record.source, ": ", line);
}

}  // namespace

bool START_read_option() {
  StartState& r = ss();
  if (INP_key_quantity("T_start", "K", 0, 1, r.T_start)) {
    if (!(std::isfinite(r.T_start) && r.T_start > 0.0)) INP_error("T_start must be finite and positive");
    r.T_given = true;
    return true;
  }
  if (INP_tag("RESTART", 0, 1)) {
    read_restart();
    return true;
  }
  return false;
}

bool START_read_equilibrium() {
  std::string word;
  if (!INP_key_word("equilibrium", 0, 1, word)) return false;
  ss().equilibrium = EQUIL_kind(word);
  // EQUIL_kind gives none for any word other than HP or TP, so none here means an unknown word.
  if (ss().equilibrium == EquilibriumKind::none) INP_error("equilibrium must be HP or TP");
  return true;
}

// The refusals come first, so no fill is computed for options that do not combine.
void START_fill() {
  StartState& r = ss();
  EvaState& s = EVA_state();
  if (s.textern_switch && r.T_given) {
    INP_error("T_start cannot be used with Textern yes: the tank's temperature follows <T-PROFILE>");
  }
  if (s.textern_switch && r.equilibrium == EquilibriumKind::HP) {
    INP_error("equilibrium HP cannot be used with Textern yes: the tank's temperature follows <T-PROFILE>; use TP");
  }
  if (r.restart && r.T_given) INP_error("T_start cannot be used with <RESTART>: the record gives the temperature");
  if (r.restart && r.equilibrium != EquilibriumKind::none) {
    INP_error("equilibrium cannot be used with <RESTART>: the record gives the gas");
  }
  // T is set before the equilibrium, since an HP solve starts from it and gives the tank its
  // adiabatic temperature.
  double T = r.T_given ? r.T_start : EVA_textern(0.0);
  if (r.equilibrium != EquilibriumKind::none) {
    std::string error;
    if (!EQUIL_solve(r.equilibrium, s.p, T, s.xg0, error)) INP_error(error);
    char line[96];
    std::snprintf(line, sizeof line, "Equilibrium fill (%s): T %.10g K", EQUIL_name(r.equilibrium), T);
    LIST_write(line);
  }
  r.T = T;
  // Ideal gas filling V_gas: x = 1, p = 101325 Pa, V_gas = 0.001 m3 and T = 300 K give about
  // 0.0406 mol.
  for (size_t i = 0; i < s.ngas.size(); ++i) s.ngas[i] = s.xg0[i] * s.p * s.V_gas / (EVA_R * T);
  // The restart runs after the fill and overwrites its gas amounts and temperature.
  if (r.restart) take_record();
}

double START_temperature() { return ss().T > 0.0 ? ss().T : EVA_textern(0.0); }

void START_wall_state() {
  const StartState& r = ss();
  if (!r.restart) return;
  EvaState& s = EVA_state();
  if (s.surfchem) {
    std::copy(r.record.cov.begin(), r.record.cov.end(), s.cov.begin());
    std::copy(r.record.c_s.begin(), r.record.c_s.end(), s.c_s.begin());
    // Copied after cov, so cov_start holds the record's coverages.
    s.cov_start = s.cov;
  }
}

void START_reset() { ss() = StartState{}; }
