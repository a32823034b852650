// Original species names through species.map.
#include "OSKA_names.h"

#include <vector>

#include "input/INP_basics.h"
#include "input/STR_proc.h"
#include "plotfile/PLT_name_map.h"
#include "quillax/QXS.h"
#include "quillax/QXSG.h"
#include "quillax/QXSS.h"
#include "utils90/listout.h"

namespace {

struct NamesState {
  SpeciesMap map;
  std::vector<std::string> gas, surface;  // shown names, 0-based
  bool loaded = false;
};

NamesState& ns() {
  static NamesState state;
  return state;
}

std::vector<std::string> shown(int count, std::string (*name)(int)) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back(ns().map.original(STR_trim(name(i))));
  return out;
}

void load_names() {
  NamesState& s = ns();
  s.gas = shown(QXSG_count(), QXSG_name);
  s.surface = shown(QXSS_count(), QXSS_name);
  s.loaded = true;
}

// The shown names of the species now registered (a run that did not read
// species.map shows the native names).
const NamesState& current() {
  const NamesState& s = ns();
  if (!s.loaded || s.gas.size() != static_cast<size_t>(QXSG_count()) ||
      s.surface.size() != static_cast<size_t>(QXSS_count()))
    load_names();
  return s;
}

}  // namespace

void NAMES_load() {
  NamesState& s = ns();
  std::string error;
  std::vector<std::string> species;
  for (int k = 1; k <= QXS_count(); ++k) species.emplace_back(STR_trim(QXS_name(k)));
  if (!PLT_read_species_map(kSpeciesMapFile, s.map, error) ||
      !PLT_check_species_map(s.map, species, kSpeciesMapFile, error)) {
    LIST_write("ERROR: ", error);
    INP_stop(1);
  }
  load_names();
}

int NAMES_gas_find(std::string_view name) {
  const SpeciesMap& map = ns().map;
  // With renamed species a long name is one of the map's: cut to 8
  // characters it could select another species.
  if (!map.empty() && name.size() > 8 && !map.by_original.count(name)) return -1;
  return QXSG_find(map.native(name));
}

const std::string& NAMES_gas(int i) { return current().gas.at(static_cast<size_t>(i - 1)); }

const std::string& NAMES_surface(int k) { return current().surface.at(static_cast<size_t>(k - 1)); }

void NAMES_reset() { ns() = NamesState{}; }
