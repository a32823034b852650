/*
 * Stores liquid species and named liquid phases in shared state. Each species points into the
 * species registry and records the phase that was most recently added when it was defined. The
 * module must be enabled with `QXSL_enable` before `QXSL_init` or `QXSL_read_phase`, otherwise
 * those stop the program. `QXSL_add` initializes storage on first use. Gather and scatter copy
 * between liquid-ordered and registry-ordered vectors, optionally for a single phase.
 */
#include "quillax/QXSL.h"
#include "input/INP_link.h"

#include "input/INP_basics.h"
#include "qxs_state.h"
#include "quillax/QXS.h"
#include "utils90/listout.h"

using qxs::state;

namespace {

inline const qxs::LiquidSpecies& liq(int i) { return state().liq[static_cast<size_t>(i - 1)]; }

}  // namespace

void QXSL_enable() { state().liquid_enabled = true; }

void QXSL_init(std::optional<int> capacity) {
  auto& s = state();
  // `QXSL_init` stops the program if the module was not enabled, and also on a second call once
  // storage exists.
  if (!s.liquid_enabled) {
    LIST_write("ERROR: This code does not support module QXSL");
    INP_stop(1);
  }
  if (s.liquid_allocated) {
    LIST_write("Error initializing QXSL");
    INP_stop(1);
  }
  // A given capacity replaces `qxslmax`; a negative limit reserves nothing.
  if (capacity) s.qxslmax = *capacity;
  s.liq.clear();
  s.liq.reserve(static_cast<size_t>(std::max(s.qxslmax, 0)));
  s.liquid_allocated = true;
}

void QXSL_add_phase(std::string_view name) {
  auto& s = state();
  // Over the limit the phase is reported and dropped; accepted names are padded to 16 characters.
  if (static_cast<int>(s.phases.size()) >= QXSL_PHASES_MAX) {
    LIST_write("ERROR: more than ", QXSL_PHASES_MAX, " phases defined");
    COND_raise(s.err_species, "more than 20 phases defined");
    return;
  }
  s.phases.push_back(qxs::pad(name, 16));
}

// Returns the new 1-based liquid number, or 0 when capacity is reached, the name already exists
// (reported) or the registry rejects it silently.
int QXSL_add(std::string_view name, double rho) {
  auto& s = state();
  if (!s.liquid_allocated) QXSL_init();
  if (static_cast<int>(s.liq.size()) >= s.qxslmax) {
    LIST_write("ERROR: more than ", s.qxslmax, " liquid species defined");
    LIST_write("increase parameter QXSLMAX");
    COND_raise(s.err_species, "more than QXSLMAX liquid species defined");
    return 0;
  }
  // Appended first so that the standard concentration is defined while the
  // species is being registered.
  s.liq.push_back({0, rho, static_cast<int>(s.phases.size())});
  const int i = static_cast<int>(s.liq.size());
  const QXS_Registered r = QXS_add(name, i, QXS_TYPE_LIQUID);
  if (r.found || r.index == 0) {
    s.liq.pop_back();
    if (r.found) {
      LIST_write("ERROR: ", qxs::pad8(name), " defined more than once");
      COND_raise(s.err_species, qxs::pad8(name) + " defined more than once");
    }
    return 0;
  }
  s.liq[static_cast<size_t>(i - 1)].ref = r.index;
  return i;
}

int QXSL_count() { return static_cast<int>(state().liq.size()); }

std::string QXSL_name(int i) {
  if (i < 1 || i > QXSL_count()) return "--------";
  return QXS_name(liq(i).ref);
}

int QXSL_find(std::string_view name) {
  const std::string key = qxs::pad8(name);
  for (int i = 1; i <= QXSL_count(); ++i) {
    if (qxs::rec(liq(i).ref).symbol == key) return i;
  }
  return -1;
}

int QXSL_registry_index(int i) { return liq(i).ref; }
int QXSL_phase_count() { return static_cast<int>(state().phases.size()); }
std::string QXSL_phase_name(int p) { return state().phases[static_cast<size_t>(p - 1)]; }
int QXSL_phase_of(int i) { return liq(i).phase; }

double QXSL_molar_mass(int i) { return QXS_molar_mass(liq(i).ref); }
double QXSL_density(int i) { return liq(i).density; }
// Standard concentration is density over molar mass, e.g. 1000 / 0.018 ≈ 55556.
double QXSL_c0(int i) { return liq(i).density / QXSL_molar_mass(i); }
double QXSL_cp(int i, double T) { return QXS_cp(liq(i).ref, T); }
double QXSL_h(int i, double T) { return QXS_h(liq(i).ref, T); }

// With a phase given, entries of other phases in `v` are left as they were; `v` is always indexed
// by liquid number, not compacted per phase.
void QXSL_gather(std::span<const double> cr, std::span<double> v, std::optional<int> phase) {
  const auto& list = state().liq;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!phase || list[i].phase == *phase) v[i] = cr[static_cast<size_t>(list[i].ref - 1)];
  }
}

void QXSL_scatter(std::span<double> cr, std::span<const double> v, std::optional<int> phase) {
  const auto& list = state().liq;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!phase || list[i].phase == *phase) cr[static_cast<size_t>(list[i].ref - 1)] = v[i];
  }
}

void QXSL_read_phase(std::string_view tag) {
  auto& s = state();
  if (!s.liquid_enabled) {
    LIST_write("ERROR: This code does not support module QXSL");
    INP_stop(1);
  }
  // The `PHASE` tag reads a phase name from the first line, while any other tag creates a phase
  // named `LIQUID`.
  const bool named = qxs::same_symbol(tag, "PHASE");
  INP_section_begin("");
  INP_next();
  if (named) {
    std::string name;
    if (INP_val_word("phase name", 1, 1, name)) {
      QXSL_add_phase(name);
      INP_next();
    }
  } else {
    QXSL_add_phase("LIQUID");
  }
  // Each species name must be followed by its density.
  std::string pending;
  // `QXSL_init` stops the program once storage exists, so the `QXSLMAX` key works only before the
  // first liquid species of the whole run.
  for (;;) {
    int capacity = 0;
    const bool took_capacity = INP_key_int("QXSLMAX", 0, 1, capacity);
    if (took_capacity) QXSL_init(capacity);
    std::string name;
    // A name and its density may stand on the same line; a second name before a density reports
    // the missing density of the pending one and then replaces it.
    if (!took_capacity && INP_val_word("species name", 0, -1, name)) {
      if (!pending.empty()) INP_error("Missing density of liquid species " + pending);
      pending = name;
    }
    double rho = 0.0;
    if (INP_val_quantity("density", "kg/m3", 0, -1, rho)) {
      if (pending.empty()) INP_error("Density without a liquid species");
      QXSL_add(pending, rho);
      pending.clear();
    }
    if (INP_check_end()) break;
    INP_next();
  }
  if (!pending.empty()) INP_error("Missing density of liquid species " + pending);
  INP_section_end();
}
