/*
 * Holds surface species and surface site types in shared state. Each species points into the
 * registry, belongs to a site type `t` and occupies `sigma` sites. Its standard concentration is
 * the type's site density `gamma` divided by `sigma`, and every coverage/concentration conversion
 * uses that value. Noninert flags pick a compacted subset for scatter and gather. The section
 * readers define a site type with its species, occupancies and initial coverages, plus per-type
 * area factors.
 */
#include "quillax/QXSS.h"

#include <vector>

#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "quillax/mod_thermdata.h"

#include <cmath>

#include "qxs_state.h"
#include "quillax/QXS.h"
#include "utils90/listout.h"

using qxs::state;

namespace {

// 1-based surface number onto the 0-based vector; `i` must lie in 1..`QXSS_count()`.
inline qxs::SurfaceSpecies& sp(int i) { return state().surf[static_cast<size_t>(i - 1)]; }
inline double gamma_of(const qxs::SurfaceSpecies& x) {
  // `stypes` is indexed directly and never resized in this module, so its size must already cover
  // every type number used.
  return state().stypes[static_cast<size_t>(x.type - 1)].gamma;
}
// Gamma_t / sigma_i, or Gamma_t when sigma_i is 0.
inline double site_conc(const qxs::SurfaceSpecies& x) {
  // E.g. `gamma = 2e-5` with `sigma = 2` gives `1e-5`.
  return x.sigma == 0 ? gamma_of(x) : gamma_of(x) / x.sigma;
}

}  // namespace

// Returns the new 1-based surface number, or 0 on capacity overflow, a duplicate name (reported)
// or silent registry rejection. New species start with occupancy `sigma`, type `t`, noninert set
// and initial coverage 0.
int QXSS_add(std::string_view name, int sigma, int t) {
  auto& s = state();
  if (static_cast<int>(s.surf.size()) >= s.qxssmax) {
    LIST_write("ERROR: more than ", s.qxssmax, " species defined");
    LIST_write("increase QXSSMAX in <PARAMETERS>");
    COND_raise(s.err_species, "more than QXSSMAX species defined");
    return 0;
  }
  // The record goes in first so that the standard concentration is defined
  // while the species is being registered.
  s.surf.push_back({0, sigma, t, true, 0.0});
  const int i = static_cast<int>(s.surf.size());
  const QXS_Registered r = QXS_add(name, i, QXS_TYPE_SURFACE);
  if (r.found || r.index == 0) {
    s.surf.pop_back();
    if (r.found) {
      LIST_write("ERROR: ", qxs::pad8(name), " defined more than once");
      COND_raise(s.err_species, qxs::pad8(name) + " defined more than once");
    }
    return 0;
  }
  sp(i).ref = r.index;
  return i;
}

int QXSS_count() { return static_cast<int>(state().surf.size()); }

std::string QXSS_name(int i) {
  if (i < 1 || i > QXSS_count()) return "--------";
  return QXS_name(sp(i).ref);
}

int QXSS_find(std::string_view name) {
  const std::string key = qxs::pad8(name);
  for (int i = 1; i <= QXSS_count(); ++i) {
    if (qxs::rec(sp(i).ref).symbol == key) return i;
  }
  return -1;
}

int QXSS_registry_index(int i) { return sp(i).ref; }
int QXSS_type(int i) { return sp(i).type; }
int QXSS_sigma(int i) { return sp(i).sigma; }
// Changing `sigma` changes the standard concentration, so conversions done before and after it
// differ.
void QXSS_set_sigma(int i, int sigma) { sp(i).sigma = sigma; }
double QXSS_c0(int i) { return site_conc(sp(i)); }

// E.g. `c = 5e-6` with a site concentration of `1e-5` gives coverage 0.5, without clamping.
double QXSS_coverage_from_conc(int i, double c) { return c / site_conc(sp(i)); }

void QXSS_define_type(int t, std::string_view name, double gamma) {
  auto& s = state();
  auto& st = s.stypes[static_cast<size_t>(t - 1)];
  st.name = qxs::pad8(name);
  st.gamma = gamma;
  st.fcatgeo = 1.0;
  // `ntypes` grows to the highest type defined; lower slots keep whatever they held.
  s.ntypes = std::max(s.ntypes, t);
}

int QXSS_type_count() { return state().ntypes; }
double QXSS_site_density(int t) { return state().stypes[static_cast<size_t>(t - 1)].gamma; }
std::string QXSS_type_name(int t) { return state().stypes[static_cast<size_t>(t - 1)].name; }

void QXSS_set_initial_coverage(int i, double theta) { sp(i).cov_ini = theta; }

void QXSS_initial_coverages(std::span<double> theta) {
  const auto& surf = state().surf;
  for (size_t i = 0; i < surf.size(); ++i) theta[i] = surf[i].cov_ini;
}

void QXSS_coverages_to_conc(std::span<double> cr, std::span<const double> theta) {
  const auto& surf = state().surf;
  for (size_t i = 0; i < surf.size(); ++i) cr[static_cast<size_t>(surf[i].ref - 1)] = theta[i] * site_conc(surf[i]);
}

void QXSS_conc_to_coverages(std::span<const double> cr, std::span<double> theta) {
  const auto& surf = state().surf;
  for (size_t i = 0; i < surf.size(); ++i) theta[i] = cr[static_cast<size_t>(surf[i].ref - 1)] / site_conc(surf[i]);
}

// `inert` is indexed by registry number, not by surface number.
void QXSS_set_noninert(std::span<const bool> inert) {
  for (auto& x : state().surf) x.noninert = !inert[static_cast<size_t>(x.ref - 1)];
}

bool QXSS_noninert(int i) { return sp(i).noninert; }

// `x` is compact and in surface order over noninert species only. E.g. with three species and the
// middle one inert, `x[0]` goes to the first and `x[1]` to the third, matching the order
// `QXSS_gather_noninert` produces.
void QXSS_scatter_noninert(std::span<double> cr, std::span<const double> x) {
  size_t n = 0;
  for (const auto& s : state().surf) {
    if (s.noninert) cr[static_cast<size_t>(s.ref - 1)] = x[n++];
  }
}

void QXSS_gather_noninert(std::span<const double> cr, std::span<double> x, int& n) {
  size_t count = 0;
  for (const auto& s : state().surf) {
    if (s.noninert) x[count++] = cr[static_cast<size_t>(s.ref - 1)];
  }
  n = static_cast<int>(count);
}

void QXSS_set_area_factor_all(double f) {
  auto& s = state();
  // Covers types 1..`ntypes` (0-based slots below `ntypes`).
  for (int t = 0; t < s.ntypes; ++t) s.stypes[static_cast<size_t>(t)].fcatgeo = f;
}

void QXSS_set_area_factor(int t, double f) { state().stypes[static_cast<size_t>(t - 1)].fcatgeo = f; }

double QXSS_area_factor(int t) { return state().stypes[static_cast<size_t>(t - 1)].fcatgeo; }

void QXS_surface_type(int k, int& t) {
  const auto& r = qxs::rec(k);
  // `t` is left unchanged for a registry entry that is not a surface species.
  if (r.typeqxs == QXS_TYPE_SURFACE) t = sp(r.nrqxs).type;
}

int QXS_site_occupancy(int k) {
  const auto& r = qxs::rec(k);
  return r.typeqxs == QXS_TYPE_SURFACE ? sp(r.nrqxs).sigma : 0;
}

double QXS_area_factor(int k, int t) {
  // Only gas-phase registry entries get the site type's area factor; all others get 1.
  return qxs::rec(k).typeqxs == QXS_TYPE_GAS ? QXSS_area_factor(t) : 1.0;
}

double QXS_coverage(int k, double c) {
  // `k` must be a surface species, since its `nrqxs` is used as a surface number. The coverage is
  // clamped to [0, 1], and NaN maps to 0.
  const double theta = QXSS_coverage_from_conc(qxs::rec(k).nrqxs, c);
  if (theta > 1.0) return 1.0;
  if (!(theta > 0.0)) return 0.0;
  return theta;
}

// --- section readers ----------------------------------------------------------------

void QXSS_read_surface(int t) {
  // Fills slot `t` and, at the end, sets `ntypes` to `t` itself rather than the maximum, so
  // reading a lower `t` after a higher one lowers the type count.
  auto& s = state();
  auto& st = s.stypes[static_cast<size_t>(t - 1)];
  st.name = std::string(8, ' ');
  st.fcatgeo = 1.0;
  bool have_density = false;
  INP_section_begin("");
  INP_next();
  // Name and site density lead the section (in either order).
  for (bool took = true; took;) {
    took = false;
    std::string name;
    double value = 0.0;
    if (INP_key_word("name", 0, 1, name)) {
      st.name = qxs::pad8(name);
      took = true;
    }
    if (!have_density && INP_key_quantity("mol/cm2", "mol/cm2", 0, 1, value)) {
      // 1 cm² is 1e-4 m², so e.g. 2.7e-9 mol/cm² becomes 2.7e-5 mol/m².
      st.gamma = value / 1e-4;
      have_density = took = true;
    }
    if (!have_density && INP_key_quantity("mol/m2", "mol/m2", 0, 1, value)) {
      st.gamma = value;
      have_density = took = true;
    }
    if (!have_density && INP_key_quantity("sites", "mol/m2", 0, 1, value)) {
      st.gamma = value;
      have_density = took = true;
    }
    if (took) INP_next();
  }
  // Species; an occupancy "*n" (or "* n") applies to the species before it
  // in this section.
  int last = 0;
  for (;;) {
    int sigma = 1;
    int value = 0;
    const bool star = INP_key_int("*", 0, -1, value);
    if (star) sigma = value;
    std::string word;
    if (!star && INP_val_word("species name", 0, -1, word)) {
      // The form `*n` given as one word reads its number from characters 2-8.
      if (word[0] == '*') {
        const std::string digits = word.substr(1, 7);
        if (!THERMDATA_free_int(digits, sigma) || qxs::trim(digits).empty()) INP_error("incorrect numerical value");
      } else {
        last = QXSS_add(word, 1, t);
      }
    }
    // An `INITIAL` subsection may appear among the species and sets initial coverages for this
    // type.
    if (INP_tag("INITIAL", 1, 1)) QXSS_read_initial(t);
    // The occupancy applies to the last species added in this section; `*1` cannot be told apart
    // from no occupancy.
    if (sigma != 1) {
      if (last == 0) INP_error("Site occupancy given before a species of this section");
      QXSS_set_sigma(last, sigma);
    }
    if (INP_check_end()) break;
    INP_next();
  }
  // Every conversion divides by the site density: it cannot be left out.
  if (!have_density) INP_error("Missing site density: mol/cm2, mol/m2 or sites");
  INP_section_end();
  s.ntypes = t;
}

// Starts from the current initial coverages. The starred species gets 1 minus the sum of the other
// type-`t` coverages (e.g. 0.3 and 0.2 leave 0.5); without a star, the type-`t` coverages must sum
// to 1 within 1e-4.
void QXSS_read_initial(int t) {
  auto& surf = state().surf;
  const int capacity = state().qxssmax;
  std::vector<double> values(surf.size());
  for (size_t i = 0; i < surf.size(); ++i) values[i] = surf[i].cov_ini;
  int star = 0;
  const INP_Lookup lookup = [](std::string_view item) { return QXSS_find(item); };
  INP_section_begin("");
  do {
    INP_next();
    INP_lookup_fraction_quantity("species name", "1", 0, capacity, lookup, values, star);
  } while (!INP_check_end());
  INP_section_end();
  double sum = 0.0;
  for (size_t i = 0; i < surf.size(); ++i) {
    surf[i].cov_ini = values[i];
    // Only species of type `t` count, so coverages of other site types do not disturb this
    // balance.
    if (surf[i].type == t && static_cast<int>(i) + 1 != star) sum += values[i];
  }
  if (star > 0) {
    surf[static_cast<size_t>(star - 1)].cov_ini = 1.0 - sum;
  } else if (std::fabs(1.0 - sum) > 1e-4) {
    LIST_write("ERROR: Initial coverages do not add to unity");
    COND_raise(state().err_species, "Initial coverages do not add to unity");
  }
}

void QXSS_read_area_factors() {
  auto& s = state();
  // Each type with a non-blank name may set its area factor with a key equal to that name; unnamed
  // types keep their factor.
  for (int t = 0; t < s.ntypes; ++t) {
    auto& st = s.stypes[static_cast<size_t>(t)];
    const std::string_view name = qxs::trim(st.name);
    if (!name.empty()) INP_key_quantity(name, "1", 0, 1, st.fcatgeo);
  }
}
