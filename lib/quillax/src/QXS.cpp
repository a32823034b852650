/*
 * Keeps the species registry with its capacities, and reads the SPECIES section and the data files
 * behind it. All state lives in one lazily created SpeciesState reached through qxs::state();
 * QXS_reset restores default capacities and flags, a PARAMETERS block may change them, and
 * QXS_init then reserves the tables, so capacities have to be set before init. Species are keyed
 * by their pad8 symbol, get one-based indices in registration order, and with autoread on pull in
 * thermodynamic data, plus molecular data for gas species. The balance helper sums the atoms and
 * surface sites of an equation and raises the mechanism condition when any sum is nonzero.
 */
#include "quillax/QXS.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>
#include <vector>

#include "input/INP_link.h"
#include "quillax/QXSG.h"
#include "quillax/QXSL.h"
#include "quillax/QXSPR.h"
#include "quillax/QXSS.h"
#include "quillax/atoms.h"

#include <cmath>
#include <cstdio>

#include "input/INP_basics.h"
#include "qxs_state.h"
#include "quillax/QXSM.h"
#include "quillax/mod_moldata.h"
#include "utils90/listout.h"

namespace qxs {

SpeciesState& state() {
  // Created on first use, with atoms reset and every atom type set to two blanks.
  static SpeciesState* s = [] {
    auto* fresh = new SpeciesState;
    reset_atoms(*fresh);
    fresh->atom_types.fill("  ");
    return fresh;
  }();
  return *s;
}

// Truncates or blank-pads to exactly length characters; pad("AB", 4) is "AB  ".
std::string pad(std::string_view text, size_t length) {
  std::string out(text.substr(0, std::min(text.size(), length)));
  out.resize(length, ' ');
  return out;
}

// Only trailing blanks are removed; an all-blank text gives an empty view.
std::string_view trim_right(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view trim(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return trim_right(text.substr(start));
}

// Case-insensitive and ignoring trailing blanks, but leading blanks still count.
bool same_symbol(std::string_view a, std::string_view b) {
  a = trim_right(a);
  b = trim_right(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace qxs

using qxs::state;

Condition& QXS_ERR_SPECIES() { return state().err_species; }
Condition& QXS_ERR_THERMO() { return state().err_thermo; }
Condition& QXS_ERR_MECHANISM() { return state().err_mechanism; }
Condition& QXS_ERR_MOLDATA() { return state().err_moldata; }

QXS_Capacities QXS_capacities() {
  const auto& s = state();
  return {s.qxsgmax, s.qxssmax, s.qxsmmax, s.stypesmax, s.qxsmax, s.qxslmax};
}

void QXS_set_capacities(int gas, int surface, int third_body, int surface_types) {
  auto& s = state();
  s.qxsgmax = gas;
  s.qxssmax = surface;
  s.qxsmmax = third_body;
  s.stypesmax = surface_types;
  // Capacities are read as they are written; their sum must not wrap
  // (2000000000 twice). A sum beyond int is beyond any memory anyway, and
  // sizing the tables then ends the run with the allocation message.
  const long long total = static_cast<long long>(surface) + gas + third_body;
  // Example: the defaults 50 gas, 50 surface and 10 third-body species give 110.
  s.qxsmax = static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));
}

void QXS_init() {
  auto& s = state();
  s.reg.clear();
  s.reg_index.clear();
  // Negative capacities are treated as 0 so reserve and assign never see a huge size.
  s.reg.reserve(static_cast<size_t>(std::max(s.qxsmax, 0)));
  s.gas.clear();
  s.gas.reserve(static_cast<size_t>(std::max(s.qxsgmax, 0)));
  s.third.clear();
  s.third.reserve(static_cast<size_t>(std::max(s.qxsmmax, 0)));
  s.surf.clear();
  s.surf.reserve(static_cast<size_t>(std::max(s.qxssmax, 0)));
  // Unlike the reserved tables, the surface type table gets all its entries up front, so types can
  // be addressed by number at once.
  s.stypes.assign(static_cast<size_t>(std::max(s.stypesmax, 0)), qxs::SurfaceType{});
  s.ntypes = 0;
  s.pr.clear();
  s.gas_work.assign(static_cast<size_t>(std::max(s.qxsgmax, 0)), 0.0);
  s.atom_types.fill("  ");
  s.initialised = true;
  // QXS_release runs at program exit through the input layer.
  INP_at_exit(QXS_release);
}

void QXS_release() {
  auto& s = state();
  // Assigning empty objects releases the storage rather than only clearing it; capacities and
  // data-file flags survive.
  s.reg = {};
  s.reg_index = {};
  s.gas = {};
  s.third = {};
  s.surf = {};
  s.stypes = {};
  s.ntypes = 0;
  s.pr = {};
  s.liq = {};
  s.phases = {};
  s.liquid_allocated = false;
  s.gas_work = {};
  s.tr_eta = {};
  s.tr_lambda = {};
  s.tr_dself = {};
  s.initialised = false;
}

void QXS_reset() {
  auto& s = state();
  // Tables are released before defaults are restored, so the next QXS_init starts from empty
  // state.
  QXS_release();
  s.qxsgmax = 50;
  s.qxssmax = 50;
  s.qxsmmax = 10;
  s.stypesmax = 3;
  s.qxsmax = 50;
  s.qxslmax = 50;
  qxs::reset_atoms(s);
  s.atom_types.fill("  ");
  s.autoread = true;
  s.liquid_enabled = false;
  s.thermdata_loaded = false;
  s.thermdata.clear();
  s.moldata_located = false;
  s.moldata_loaded = false;
  s.moldata.clear();
  s.moldata_error = false;
  COND_reset(s.err_species);
  COND_reset(s.err_thermo);
  COND_reset(s.err_mechanism);
  COND_reset(s.err_moldata);
}

// A name already registered returns its index with found set and no new record; past qxsmax the
// species condition is raised and index 0 returned.
QXS_Registered QXS_register(std::string_view name, int phase_index, int type) {
  auto& s = state();
  const int existing = QXS_find(name);
  if (existing > 0) return {existing, true};
  if (static_cast<int>(s.reg.size()) >= s.qxsmax) {
    LIST_write("ERROR: more than ", s.qxsmax, " species defined");
    LIST_write("increase QXSMAX in <PARAMETERS>");
    COND_raise(s.err_species, "more than QXSMAX species defined");
    return {0, false};
  }
  qxs::SpeciesRecord r;
  r.symbol = qxs::pad8(name);
  r.typeqxs = type;
  r.nrqxs = phase_index;
  s.reg.push_back(r);
  // The new index is the registry size after the push, so indices are one-based and never reused.
  s.reg_index.emplace(r.symbol, static_cast<int>(s.reg.size()));
  return {static_cast<int>(s.reg.size()), false};
}

QXS_Registered QXS_add(std::string_view name, int phase_index, int type) {
  const QXS_Registered r = QXS_register(name, phase_index, type);
  // Data files are read only for a newly registered species while autoread is on.
  if (r.found || r.index == 0 || !state().autoread) return r;
  auto& gas = state().gas;
  // A gas species whose phase index lies within the gas table gets that entry pointed back at its
  // registry index before molecular data is read.
  if (type == QXS_TYPE_GAS && phase_index >= 1 && phase_index <= static_cast<int>(gas.size())) {
    gas[static_cast<size_t>(phase_index - 1)].ref = r.index;
    qxs::read_moldata(phase_index);
  }
  qxs::read_thermdata(r.index);
  qxs::rec(r.index).isdummy = false;
  return r;
}

void QXS_set_autoread(bool on) { state().autoread = on; }
bool QXS_autoread() { return state().autoread; }

int QXS_count() { return static_cast<int>(state().reg.size()); }

std::string QXS_name(int k) {
  // Out-of-range indices give eight dashes, while QXS_symbol below turns indices below 1 into
  // eight blanks, as empty slots print.
  if (k < 1 || k > QXS_count()) return "--------";
  return qxs::rec(k).symbol;
}

std::string QXS_symbol(int k) {
  if (k < 1) return std::string(8, ' ');
  return QXS_name(k);
}

int QXS_find(std::string_view name) {
  const auto& index = state().reg_index;
  // Returns -1, not 0, when the name is absent.
  const auto found = index.find(qxs::pad8(name));
  return found == index.end() ? -1 : found->second;
}

int QXS_index(std::string_view name) {
  const int k = QXS_find(name);
  if (k > 0) return k;
  // An unknown name starting with 'M' is passed to QXSM_add and its new index returned, 0 if it
  // still cannot be found; other unknown names raise the species condition.
  if (!name.empty() && name[0] == 'M') {
    QXSM_add(name);
    return std::max(QXS_find(name), 0);
  }
  LIST_write("ERROR: species ", name, " unknown");
  COND_raise(state().err_species, "species " + std::string(name) + " unknown");
  return 0;
}

int QXS_type(int k) { return qxs::rec(k).typeqxs; }
int QXS_phase_index(int k) { return qxs::rec(k).nrqxs; }
bool QXS_is_dummy(int k) { return qxs::rec(k).isdummy; }

double QXS_molar_mass(int k) {
  const auto& r = qxs::rec(k);
  // Dummy species report mass 0.
  return r.isdummy ? 0.0 : r.m;
}

bool QXS_is_gas(int k) { return qxs::rec(k).typeqxs == QXS_TYPE_GAS; }
bool QXS_is_third_body(int k) { return qxs::rec(k).typeqxs == QXS_TYPE_THIRD_BODY; }

// j is one-based.
int QXS_natom(int k, int j) { return qxs::rec(k).natom[static_cast<size_t>(j - 1)]; }

std::string QXS_atom_type(int j) {
  if (j < 1 || j > QXS_ATOMMAX) return "  ";
  return state().atom_types[static_cast<size_t>(j - 1)];
}

// Volume-based species have dimension 3 and surface species 2; any other type raises the species
// condition and returns 0.
int QXS_ConcDimension(int k) {
  switch (qxs::rec(k).typeqxs) {
    case QXS_TYPE_GAS:
    case QXS_TYPE_LIQUID:
    case QXS_TYPE_THIRD_BODY:
      return 3;
    case QXS_TYPE_SURFACE:
      return 2;
    default:
      LIST_write("ERROR: QXS_ConcDimension - wrong type");
      COND_raise(state().err_species, "QXS_ConcDimension - wrong type");
      return 0;
  }
}

double QXS_c0(int k, double T) {
  const auto& s = state();
  const auto& r = qxs::rec(k);
  switch (r.typeqxs) {
    case QXS_TYPE_GAS:
    case QXS_TYPE_THIRD_BODY:
      return 12186.600415236922 / T;
    case QXS_TYPE_SURFACE: {
      const auto& sp = s.surf[static_cast<size_t>(r.nrqxs - 1)];
      const double gamma = s.stypes[static_cast<size_t>(sp.type - 1)].gamma;
      // The site density of the species' surface type is divided by the species' site count, with
      // a count of 0 using the density as it is.
      return sp.sigma == 0 ? gamma : gamma / sp.sigma;
    }
    case QXS_TYPE_LIQUID:
      // Liquid species use their phase density divided by the species' molar mass.
      return s.liq[static_cast<size_t>(r.nrqxs - 1)].density / QXS_molar_mass(k);
    default:
      LIST_write("ERROR: QXS_c0 - wrong type");
      COND_raise(state().err_species, "QXS_c0 - wrong type");
      return 0.0;
  }
}

// --- element balance -------------------------------------------------------

void QXS_balance::reset() {
  sums_.fill(0.0);
  sites_ = 0;
}

void QXS_balance::add_int(int k, int n) { add(k, static_cast<double>(n)); }

void QXS_balance::add(int k, double nu) {
  // Indices outside the registry and dummy species leave the tally unchanged.
  if (k < 1 || k > QXS_count()) return;
  const auto& r = qxs::rec(k);
  if (r.isdummy) return;
  for (int j = 0; j < QXS_ATOMMAX; ++j) sums_[static_cast<size_t>(j)] += nu * r.natom[static_cast<size_t>(j)];
  int sigma = 0;
  if (r.typeqxs == QXS_TYPE_SURFACE) sigma = state().surf[static_cast<size_t>(r.nrqxs - 1)].sigma;
  // sites_ stays an integer, truncated toward zero after every addition.
  sites_ = static_cast<int>(std::trunc(sites_ + sigma * nu));
}

void QXS_balance::check() {
  const auto& s = state();
  for (int j = 0; j < QXS_ATOMMAX; ++j) {
    const double d = sums_[static_cast<size_t>(j)];
    // Each atom sum is compared with a tolerance of 1e-6; every unbalanced atom type is reported
    // and raises the mechanism condition separately.
    if (std::fabs(d) > 1e-6) {
      LIST_write("ERROR: Reaction equation not balanced in species ", s.atom_types[static_cast<size_t>(j)]);
      std::printf(" Difference is %10.6f\n", d);
      LIST_write("Check equation and species information in thermodynamic database");
      COND_raise(state().err_mechanism, "Reaction equation not balanced in species " + s.atom_types[static_cast<size_t>(j)]);
    }
  }
  if (sites_ != 0) {
    LIST_write("ERROR: Reaction equation not balanced in number of surface sites.");
    LIST_write("Difference is ", sites_);
    LIST_write("Check equation and surface species information");
    COND_raise(state().err_mechanism, "Reaction equation not balanced in number of surface sites.");
  }
}


// --- <SPECIES> -------------------------------------------------------------------

void QXS_read_parameters() {
  // Starts from the current capacities, so keys left out keep their values.
  auto c = QXS_capacities();
  INP_section_begin("");
  do {
    INP_next();
    INP_key_int("QXSGMAX", 0, 1, c.gas);
    INP_key_int("QXSSMAX", 0, 1, c.surface);
    INP_key_int("QXSMMAX", 0, 1, c.third_body);
    INP_key_int("QXSStypesMAX", 0, 1, c.surface_types);
  } while (!INP_check_end());
  INP_section_end();
  QXS_set_capacities(c.gas, c.surface, c.third_body, c.surface_types);
}

void QXS_read_species() {
  INP_section_begin("");
  INP_next();
  // <PARAMETERS> counts only as the first child: the tables get their final
  // sizes before anything is added.
  const bool parameters = INP_tag("PARAMETERS", 0, 1);
  if (parameters) QXS_read_parameters();
  QXS_init();
  if (parameters) INP_next();
  const int types_max = state().stypesmax;
  int surface_type = 1;
  // Both surface sections share the type table, so their total is limited.
  auto next_surface_type = [&]() {
    // Each surface section takes the next type number from 1; one beyond QXSStypesMAX is an input
    // error.
    if (surface_type > types_max) {
      INP_error("More surface sections than surface types: increase QXSStypesMAX in <PARAMETERS>");
    }
    return surface_type++;
  };
  do {
    if (INP_tag("ATOMS", 0, 1)) ATOMS_read();
    if (INP_tag("GASPHASE", 0, 1)) QXSG_read_gasphase();
    if (INP_tag("SURFACE", 0, types_max)) QXSS_read_surface(next_surface_type());
    if (INP_tag("INTRINSIC_SURFACE", 0, types_max)) {
      const int t = next_surface_type();
      // Autoread is switched off so this section's species get no data-file lookup, then switched
      // back on.
      QXS_set_autoread(false);
      QXSS_read_surface(t);
      QXS_set_autoread(true);
    }
    if (INP_tag("THIRD-BODY", 0, -1)) QXSM_read_section();
    if (INP_tag("LIQUID", 0, 1)) QXSL_read_phase("LIQUID");
    if (INP_tag("PHASE", 0, -1)) QXSL_read_phase("PHASE");
    if (INP_tag("PENG-ROBINSON", 0, -1)) QXSPR_read_section();
    if (INP_check_end()) break;
    INP_next();
  } while (true);
  INP_section_end();
}

// --- data files ------------------------------------------------------------------

namespace qxs {

std::vector<std::string> data_file_lines(std::string_view name) {
  const int handle = INP_open_data(name);
  std::vector<std::string> lines;
  std::string line;
  while (INP_data_line(handle, line)) {
    // One trailing carriage return is removed, so files with CRLF line ends read like plain ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  INP_close_data(handle);
  return lines;
}

bool data_file_exists(std::string_view name) {
  // The error_code overload makes a missing or unreadable path give false instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(INP_locate(name), ec);
}

void load_thermdata_file() { THERMDATA_load_lines(data_file_lines("thermdata")); }

bool locate_moldata_file() {
  // The result is stored in moldata_located as well as returned.
  state().moldata_located = data_file_exists("moldata");
  return state().moldata_located;
}

void load_moldata_file() { MOLDATA_load_lines(data_file_lines("moldata")); }

}  // namespace qxs
