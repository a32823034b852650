/*
 * Turns parsed mechanism, thermo and transport data into a Plan for native output. Converter::run
 * fixes the order of work. Thermo records are indexed, then species are checked and written, which
 * fills p.gas, refused_species and the thermo cache that later steps rely on. Transport records
 * are then matched to the written gas species, and duplicates are checked. Each gas and surface
 * reaction is then converted, with rate parameters turned into SI units, or refused. Constructs
 * without a native form become refusals in the plan; unreadable or inconsistent input becomes
 * errors in the diagnostics.
 */
#include "oska_import/imp_convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "oska_import/ck_text.h"
#include "oska_import/ck_thermo.h"
#include "oska_import/ck_transport.h"
#include "oska_import/imp_names.h"
#include "oska_import/imp_native.h"
#include "oska_import/imp_write.h"
#include "quillax/QXS.h"
#include "quillax/atoms.h"

namespace imp {

namespace {

using ck::InputError;
using ck::Location;
using ck::Reaction;

constexpr double kMolecular = 6.022140857000001e17;  // N_A 1e-6
constexpr size_t kNameLength = 8;

std::string where(const Location& at) { return at.file + " line " + std::to_string(at.line); }

// Symbols of the native atom table.
bool native_atom(const std::string& symbol) {
  // Built once on the first call; symbols are trimmed and upper-cased so lookups ignore case.
  static const std::set<std::string> table = [] {
    QXS_reset();
    std::set<std::string> s;
    for (int i = 0; i < 112; ++i) s.insert(ck::upper(ck::trim(ATOMS_symbol(i))));
    return s;
  }();
  return table.count(ck::upper(symbol)) > 0;
}

// The records of each name in one list of thermo or transport records, in
// the order of the list.
template <class Record>
std::unordered_map<std::string, std::vector<const Record*>> records_by_name(const std::vector<Record>& list,
                                                                            bool any_case) {
  // The index holds pointers into list, which must outlive it. any_case is set for thermo names
  // and not for transport names.
  std::unordered_map<std::string, std::vector<const Record*>> index;
  for (const Record& r : list) index[any_case ? ck::upper(r.name) : r.name].push_back(&r);
  return index;
}

// State of one conversion, built fresh by convert. It refers to the sources and diagnostics, which
// must outlive run.
struct Converter {
  const Sources& in;
  ck::Diagnostics& d;
  Plan p;
  // Written gas species to the thermo record they use.
  std::map<std::string, const ck::Thermo*> thermo_of;
  // Species refused for their composition; any reaction naming one of them is refused too.
  std::set<std::string> refused_species;
  // Thermo records by upper-case name: of the mechanism, of the surface
  // mechanism, of the thermo file (searched in that order).
  std::vector<std::unordered_map<std::string, std::vector<const ck::Thermo*>>> thermo_index;
  // Filled by used_thermo, keyed by the name as the mechanism spells it, so find_thermo returns
  // the record already checked.
  std::unordered_map<std::string, const ck::Thermo*> thermo_found;

  void refuse(const Location& at, const std::string& construct, const std::string& reason) {
    p.refusals.push_back({at, construct, reason});
  }

  // Refuses a reaction at the line of the keyword that carries the
  // construct (a continuation line), or else at the reaction's own line.
  void refuse_reaction(const Reaction& r, const std::string& construct, const std::string& reason) {
    const auto it = r.keyword_line.find(construct);
    Location at = r.at;
    if (it != r.keyword_line.end()) at.line = it->second;
    refuse(at, construct, reason);
    // Each refused reaction counts once in the totals.
    ++p.counts.refused;
  }

  void index_thermo() {
    thermo_index.push_back(records_by_name(in.gas.thermo, true));
    // A surface mechanism's own records come before the thermo file, so a file record is used only
    // when neither mechanism has one.
    if (in.surface) thermo_index.push_back(records_by_name(in.surface->thermo, true));
    thermo_index.push_back(records_by_name(in.thermo_file, true));
  }

  // The records of a species in the first list that holds it.
  const std::vector<const ck::Thermo*>* thermo_records(const std::string& name) const {
    const std::string key = ck::upper(name);
    for (const auto& index : thermo_index)
      if (const auto it = index.find(key); it != index.end()) return &it->second;
    return nullptr;
  }

  // The record of a species (the first of its list), once checked.
  const ck::Thermo* find_thermo(const std::string& name) const {
    const auto it = thermo_found.find(name);
    if (it != thermo_found.end()) return it->second;
    const auto* records = thermo_records(name);
    // Only the first record of the first list holding the name counts. When that record is flawed
    // the species has no data, even if a later list holds a good one.
    return records == nullptr || records->front()->flaw ? nullptr : records->front();
  }

  // Checks the records of a species in use: the first must be readable;
  // a second, differing one is an error unless --permissive (the first
  // wins); identical repeats pass. Null when the species has no usable
  // record (the error is reported).
  const ck::Thermo* used_thermo(const ck::Species& s) {
    const auto* records = thermo_records(s.name);
    if (records == nullptr) {
      // With incomplete thermo input, a missing record is not an error here.
      if (in.thermo_incomplete) return nullptr;
      d.error(s.at, ck::kind::species,
              "no thermo data for " + std::string(s.surface ? "surface " : "") + "species " + s.name +
                  (s.surface ? "" : " (in the mechanism or a thermo file)"));
      return nullptr;
    }
    const ck::Thermo* first = records->front();
    if (first->flaw) {
      d.add(*first->flaw, false);
      return nullptr;
    }
    // Warnings of the first record, such as a shifted line, are reported only now that the species
    // is in use.
    for (const ck::Issue& w : first->warnings) d.warning(w.at, w.message);
    for (size_t k = 1; k < records->size(); ++k) {
      const ck::Thermo* other = (*records)[k];
      if (ck::same_thermo(*first, *other)) continue;
      d.tolerable(other->at, ck::kind::thermo,
                  "second thermo record of " + other->name + " differs from the first (" + first->at.file + " line " +
                      std::to_string(first->at.line) + ")",
                  "the first is used");
    }
    thermo_found[s.name] = first;
    return first;
  }

  // Flaws of records whose species the mechanism does not use are
  // warnings.
  void unused_thermo() {
    std::set<std::string> used;
    for (const ck::Species& s : in.gas.species) used.insert(ck::upper(s.name));
    if (in.surface)
      for (const ck::Species& s : in.surface->species) used.insert(ck::upper(s.name));
    for (const auto* list : {&in.gas.thermo, in.surface ? &in.surface->thermo : nullptr, &in.thermo_file}) {
      if (list == nullptr) continue;
      for (const ck::Thermo& t : *list)
        if (t.flaw && !used.count(ck::upper(t.name)))
          d.warning(t.flaw->at, t.flaw->message + " (" + t.name + " is not used, so the record is not read)");
    }
  }

  void species() {
    std::set<std::string> declared;
    for (const ck::Element& e : in.gas.elements) {
      declared.insert(e.symbol);
      // Elements given with a weight are written as atoms of their own; the others must be in the
      // native table.
      if (e.weight) p.atoms.push_back(e);
      else if (!native_atom(e.symbol))
        d.error(e.at, ck::kind::element,
                "element " + e.symbol + " is not in the native atom table and has no weight (write " + e.symbol +
                    "/weight/)");
    }
    std::set<std::string> used_elements;
    for (const ck::Species& s : in.gas.species) {
      ++p.counts.species_read;
      const ck::Thermo* t = used_thermo(s);
      // A species whose thermo is missing or names undeclared elements is dropped without a
      // refusal, because its error is already reported.
      if (t == nullptr || !elements_declared(*t, s.name, declared, used_elements)) continue;
      // Tested after elements_declared, so the elements of a species refused here still count
      // toward the limit of nine.
      if (t->composition.size() > 4) {
        refuse(t->at, "species " + s.name, "thermdata records hold at most four elements");
        refused_species.insert(s.name);
        continue;
      }
      thermo_of[s.name] = t;
      p.gas.push_back(s.name);
      p.thermo.push_back(*t);
      // The copy takes the name as the mechanism spells it, whatever case the thermo record used.
      p.thermo.back().name = s.name;
      ++p.counts.species_written;
    }
    if (in.surface) {
      p.has_surface = true;
      p.site_name = in.surface->site_name.substr(0, kNameLength);
      // site_density is dereferenced without a check, so a surface mechanism must bring one.
      p.site_density = *in.surface->site_density;
      p.motz_wise = in.surface->motz_wise;
      for (const ck::Species& s : in.surface->species) {
        ++p.counts.species_read;
        const ck::Thermo* t = used_thermo(s);
        if (t == nullptr || !elements_declared(*t, s.name, declared, used_elements)) continue;
        if (t->composition.size() > 4) {
          refuse(s.at, "species " + s.name, "thermdata records hold at most four elements");
          refused_species.insert(s.name);
          continue;
        }
        p.surface.push_back({s.name, s.sites});
        p.thermo.push_back(*t);
        p.thermo.back().name = s.name;
        ++p.counts.species_written;
      }
    }
    // The elements in use include those of refused species.
    if (used_elements.size() > 9) d.error({in.gas.file, 0}, ck::kind::element, "more than 9 elements in use");
    unused_thermo();
  }

  bool elements_declared(const ck::Thermo& t, const std::string& name, const std::set<std::string>& declared,
                         std::set<std::string>& used_elements) {
    bool all = true;
    for (const auto& [symbol, count] : t.composition) {
      if (!declared.count(symbol)) {
        d.error(t.at, ck::kind::thermo, "element " + symbol + " of species " + name + " is not declared in ELEMENTS");
        all = false;
      }
      used_elements.insert(symbol);
    }
    return all;
  }

  void transport() {
    // When neither the mechanism nor a transport file has records, nothing is written and no error
    // is raised.
    if (in.gas.transport.empty() && (!in.transport_file || in.transport_file->empty())) return;
    std::vector<std::unordered_map<std::string, std::vector<const ck::Transport*>>> index;
    index.push_back(records_by_name(in.gas.transport, false));
    if (in.transport_file) index.push_back(records_by_name(*in.transport_file, false));
    const std::string source = in.transport_file ? in.transport_path : in.gas.file;
    std::set<std::string> used;
    const std::set<std::string> written(p.gas.begin(), p.gas.end());
    for (const ck::Species& s : in.gas.species) {
      const std::string& name = s.name;
      used.insert(name);
      // Only written gas species need transport; surface species are never looked up.
      if (!written.count(name)) continue;
      const std::vector<const ck::Transport*>* records = nullptr;
      for (const auto& list : index)
        if (const auto it = list.find(name); it != list.end() && records == nullptr) records = &it->second;
      if (records == nullptr) {
        if (in.transport_incomplete) continue;
        d.error(s.at, ck::kind::transport, "species " + name + " has no transport record in " + source);
        continue;
      }
      const ck::Transport* first = records->front();
      if (first->flaw) {
        d.add(*first->flaw, false);
        continue;
      }
      for (size_t k = 1; k < records->size(); ++k) {
        const ck::Transport* other = (*records)[k];
        if (ck::same_transport(*first, *other)) continue;
        d.tolerable(other->at, ck::kind::transport,
                    "second transport record of " + name + " differs from the first (line " +
                        std::to_string(first->at.line) + ")",
                    "the first is used");
      }
      ck::Transport t = *first;
      // The copy is rounded by fit_moldata and is added only when every field fits.
      if (fit_moldata(t)) p.transport.push_back(t);
    }
    for (const auto* list : {&in.gas.transport, in.transport_file ? &*in.transport_file : nullptr}) {
      if (list == nullptr) continue;
      for (const ck::Transport& t : *list)
        if (t.flaw && !used.count(t.name))
          d.warning(t.flaw->at, t.flaw->message + " (" + t.name + " is not used, so the record is not read)");
    }
  }

  // Values with more digits than the 9 columns of a moldata field are
  // rounded to the columns when that changes them by less than 1e-6
  // relative (with a warning); otherwise the record is an error.
  bool fit_moldata(ck::Transport& t) {
    struct Field {
      double* value;
      const char* what;
    } fields[] = {{&t.well_depth, "well depth"},
                  {&t.diameter, "collision diameter"},
                  {&t.dipole, "dipole moment"},
                  {&t.polarizability, "polarizability"},
                  {&t.zrot, "rotational relaxation number"}};
    bool ok = true;
    for (const Field& f : fields) {
      const double v = *f.value;
      if (fit(v, 1.0, 9)) continue;
      std::optional<double> rounded;
      // Tries 9 significant digits down to 1 and keeps the first rounding that fit accepts.
      for (int digits = 9; digits >= 1 && !rounded; --digits) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        const double r = std::strtod(text, nullptr);
        if (fit(r, 1.0, 9)) rounded = r;
      }
      // Example: 100.0000004 rounded to 100 changes by 4e-7, within the limit of 1e-4 for that
      // value, so it is accepted with a warning.
      if (rounded && std::fabs(*rounded - v) <= 1e-6 * std::fabs(v)) {
        d.warning(t.at, std::string(f.what) + " " + number_text(v, 15) + " of " + t.name +
                            " rounded to " + *fit(*rounded, 1.0, 9) + " to fit the 9 columns of moldata");
        *f.value = *rounded;
      } else {
        d.error(t.at, ck::kind::transport,
                std::string(f.what) + " " + number_text(v, 15) + " of " + t.name +
                    " does not fit the 9 columns of moldata (rounding would change it by more than 1e-6)");
        // The loop goes on, so every field that does not fit is reported, not just the first.
        ok = false;
      }
    }
    return ok;
  }

  // Element balance from the thermo compositions.
  // Element balance from the thermo compositions, to 1e-6 relative to the
  // atoms of each element on a side: coefficients of lumped species written
  // with 7 significant digits balance, a real imbalance does not.
  void check_balance(const Reaction& r) const {
    std::map<std::string, std::array<double, 2>> atoms;  // reactant side, product side
    bool known = true;  // a species without thermo data is reported as such
    const auto add = [&](const std::vector<ck::Term>& side, int k) {
      for (const ck::Term& t : side) {
        const ck::Thermo* th = find_thermo(t.species);
        if (th == nullptr) known = false;
        else
          for (const auto& [symbol, count] : th->composition) atoms[symbol][k] += t.coefficient * count;
      }
    };
    add(r.reactants, 0);
    add(r.products, 1);
    // A species without usable thermo leaves the balance unknown, so it is not checked; that
    // species is reported on its own.
    if (!known) return;
    for (const auto& [symbol, n] : atoms) {
      const double change = n[1] - n[0];
      // The 1e-9 floor ignores rounding noise where both sides are near zero. Example: 2 H atoms
      // against 2.0000001 differ by 1e-7, which is below 2e-6, so they pass; 2 against 2.01
      // throws.
      if (std::fabs(change) > 1e-9 && std::fabs(change) > 1e-6 * std::max(n[0], n[1]))
        throw InputError(r.at, "unbalanced reaction " + r.equation + ": element " + symbol + " changes by " +
                                   number_text(change));
    }
  }

  static std::string number_text(double v, int digits = 6) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    return text;
  }

  // ---- duplicates ----

  using Side = std::vector<std::pair<std::string, double>>;
  // Repeated species are summed and ordered by name, so "H + H" and "2 H" give the same side.
  static Side canonical(const std::vector<ck::Term>& terms) {
    std::map<std::string, double> sum;
    for (const ck::Term& t : terms) sum[t.species] += t.coefficient;
    return Side(sum.begin(), sum.end());
  }
  // Third body is tested before falloff. A falloff key carries its partner, so the "(+M)" and
  // "(+N2)" forms of a reaction count as different.
  static std::string type_of(const Reaction& r) {
    if (r.stick) return "STICK";
    if (r.third_body) return "+M";
    if (r.falloff) return "(+" + r.partner + ")";
    return "";
  }

  // The text of one direction of a reaction: its type and the summed
  // coefficient of each species on each side, in name order. Two reactions
  // are the same when their texts are (or one's is the other's reverse and
  // one of them is reversible).
  static std::string direction_key(const std::string& type, const Side& from, const Side& to) {
    // Example: type "" with H2 and O2 (1 each) going to OH (2) gives "|H2 1 O2 1 |OH 2 ".
    std::string key = type;
    for (const Side* side : {&from, &to}) {
      key += '|';
      for (const auto& [species, n] : *side) {
        char number[32];
        const auto end = std::to_chars(number, number + sizeof number, n).ptr;  // shortest exact text
        key += species;
        key += ' ';
        key.append(number, end);
        key += ' ';
      }
    }
    return key;
  }

  // Reactions that describe the same reaction must both be marked
  // DUPLICATE: each reaction is looked up among the earlier ones by the
  // text of both its directions, which keeps the check linear in the number
  // of reactions.
  void check_duplicates(const std::vector<Reaction>& rs) {
    std::unordered_map<std::string, std::vector<size_t>> seen;
    seen.reserve(rs.size());
    for (size_t j = 0; j < rs.size(); ++j) {
      const Reaction& rj = rs[j];
      const std::string type = type_of(rj);
      const Side reactants = canonical(rj.reactants), products = canonical(rj.products);
      std::string forward = direction_key(type, reactants, products);
      // Only forward keys are stored. Looking up the backward key among them finds earlier
      // reactions written the other way round.
      const std::string backward = direction_key(type, products, reactants);
      size_t first = rs.size();
      const auto conflict = [&](const std::string& key, bool reverse) {
        const auto it = seen.find(key);
        if (it == seen.end()) return;
        for (const size_t i : it->second) {
          // A match on the reverse direction counts only when at least one of the two reactions is
          // reversible.
          if (reverse && !rs[i].reversible && !rj.reversible) continue;
          // Two reactions both marked DUPLICATE are allowed, and the next earlier match in the
          // bucket is tried.
          if (rs[i].duplicate && rj.duplicate) continue;
          // Buckets hold indices in rising order, so this is the earliest conflict in the bucket;
          // min keeps the earlier of the two lookups. Each reaction gets at most one error.
          first = std::min(first, i);
          return;
        }
      };
      conflict(forward, false);
      conflict(backward, true);
      if (first < rs.size())
        d.error(rj.at, ck::kind::duplicate,
                "reaction " + rj.equation + " duplicates the reaction on line " + std::to_string(rs[first].at.line) +
                    " (" + rs[first].equation + ") but the two are not both marked DUPLICATE");
      // Stored only after both lookups, so a reaction never matches itself, even when its two
      // sides are equal.
      seen[std::move(forward)].push_back(j);
    }
  }

  // ---- third bodies ----

  std::string third_body(const std::vector<std::pair<std::string, double>>& written) {
    auto eff = written;
    // Compared after sorting, so the order in which efficiencies are written does not matter; the
    // stored list keeps the written order.
    std::sort(eff.begin(), eff.end());
    for (const ThirdBody& m : p.third_bodies) {
      auto e = m.efficiencies;
      std::sort(e.begin(), e.end());
      if (e == eff) return m.name;
    }
    std::string name = "M";
    // An empty efficiency list keeps the name M without a search. Otherwise M1, M2 and so on are
    // tried until one is neither a gas species nor an earlier third body.
    for (int k = 1; eff.empty() ? false : true; ++k) {
      name = "M" + std::to_string(k);
      const bool taken = std::find(p.gas.begin(), p.gas.end(), name) != p.gas.end() ||
                         std::any_of(p.third_bodies.begin(), p.third_bodies.end(),
                                     [&](const ThirdBody& m) { return m.name == name; });
      if (!taken) break;
    }
    // A species named M itself gets a native name of its own (rename_species).
    p.third_bodies.push_back({name, written});
    return name;
  }

  // Efficiencies of a collision partner that is one species: 1 for it, 0
  // for every other gas species.
  std::vector<std::pair<std::string, double>> single_partner(const std::string& species) const {
    std::vector<std::pair<std::string, double>> eff;
    // Needs p.gas, so species() must run first. The partner itself is left out of the list.
    for (const std::string& g : p.gas)
      if (g != species) eff.push_back({g, 0.0});
    return eff;
  }

  // ---- reactions ----

  static double order(const std::vector<ck::Term>& side) {
    double n = 0.0;
    for (const ck::Term& t : side) n += t.coefficient;
    return n;
  }

  // A in SI units for a rate of total concentration order n.
  static double si_A(double A, double n, const ck::Units& u) {
    // Example: a bimolecular rate with A = 1e13 in mol and cm3 has n = 2 and becomes 1e7 in
    // m3/mol/s. For n = 1, A is unchanged.
    return A * std::pow(u.molecules ? kMolecular : 1e-6, n - 1.0);
  }

  static Side side(const std::vector<ck::Term>& terms) {
    Side s;
    for (const ck::Term& t : terms) s.push_back({t.species, t.coefficient});
    return s;
  }

  // A reaction with a species that was itself refused cannot be written.
  std::optional<std::string> refused_species_reason(const Reaction& r, std::string& construct) const {
    // construct names the first refused species found, reactants before products.
    for (const auto* side : {&r.reactants, &r.products})
      for (const ck::Term& t : *side)
        if (refused_species.count(t.species)) {
          construct = "reaction with species " + t.species;
          return "the species itself is refused";
        }
    return std::nullopt;
  }

  // The order of the tests decides which construct is reported when several apply. Surface
  // keywords on a gas reaction are an input error, thrown rather than refused.
  std::optional<std::string> refusal_reason(const Reaction& r, std::string& construct) const {
    if (auto reason = refused_species_reason(r, construct)) return reason;
    if (r.falloff && r.partner != "M" && refused_species.count(r.partner)) {
      construct = "reaction with species " + r.partner;
      return "the species itself is refused";
    }
    if (r.chebyshev) {
      construct = "CHEB";
      return "Chebyshev rate expressions have no native form";
    }
    if (r.high) {
      construct = "HIGH";
      return "chemically activated reactions have no native form";
    }
    if (!r.ford.empty() || !r.rord.empty()) {
      construct = r.ford.empty() ? "RORD" : "FORD";
      return "gas-phase reaction orders other than the stoichiometric coefficients have no native form";
    }
    if (!r.plog.empty() && (r.third_body || r.falloff)) {
      construct = "PLOG";
      return "a pressure table together with a third body has no native form";
    }
    if (r.rev && (r.falloff || !r.plog.empty())) {
      construct = "REV";
      return "explicit reverse parameters are converted for Arrhenius reactions only";
    }
    if (!r.plog.empty()) {
      // Expressions are grouped by pressure. The same pressure given three times is refused for
      // too many expressions; 21 different pressures are refused for too many pressures.
      std::map<double, int> per_pressure;
      for (const auto& [pressure, a] : r.plog) ++per_pressure[pressure];
      if (per_pressure.size() > 20) {
        construct = "PLOG";
        return "the native pressure table holds at most 20 pressures";
      }
      for (const auto& [pressure, n] : per_pressure)
        if (n > 2) {
          construct = "PLOG";
          return "the native pressure table holds at most two expressions per pressure";
        }
    }
    if (!r.coverages.empty() || r.stick || r.motz_wise >= 0)
      throw InputError(r.at, "surface keyword (STICK, COV, MWON or MWOFF) on a gas-phase reaction");
    return std::nullopt;
  }

  void reaction(const Reaction& r) {
    ++p.counts.reactions_read;
    // A balance error is reported through attempt under kind balance, and the reaction is then
    // neither written nor refused.
    if (!ck::attempt(d, ck::kind::balance, [&] { check_balance(r); })) return;
    std::string construct;
    if (const auto reason = refusal_reason(r, construct)) {
      refuse_reaction(r, construct, *reason);
      return;
    }
    if (r.rev && !r.reversible) throw InputError(r.at, "REV on an irreversible reaction");
    const ck::Units& u = r.units;
    NativeReaction n;
    n.source = r.at;
    n.reactants = side(r.reactants);
    n.products = side(r.products);
    // With REV the reverse rate becomes a reaction of its own, so this one is written
    // irreversible.
    n.reversible = r.reversible && !r.rev;
    const double nr = order(r.reactants);
    bool special = false;
    // Reactions whose efficiencies are the same share one third-body name.
    if (r.third_body) n.third_body = third_body(r.efficiencies);
    if (r.falloff) {
      if (r.partner == "M") {
        n.third_body = third_body(r.efficiencies);
      } else {
        n.third_body = third_body(single_partner(r.partner));
        // special counts reactions written in a form that differs from their input; each also gets
        // a note.
        special = true;
        p.notes.push_back(where(r.at) + ": collision partner " + r.partner + " written as third body " +
                          n.third_body + " (efficiency 1 for " + r.partner + ", 0 for every other species)");
      }
    }
    // A +M third body adds one to the order of A. For a falloff reaction the high-pressure A keeps
    // nr + nM, and its low-pressure A gets nr + 1 below.
    const double nM = r.third_body ? 1.0 : 0.0;
    n.A = si_A(r.rate.A, nr + nM, u);
    n.b = r.rate.b;
    n.E = r.rate.E * u.energy;
    if (r.falloff) {
      n.kind = r.troe.empty() ? (r.sri.empty() ? NativeReaction::Kind::lindemann : NativeReaction::Kind::sri)
                              : NativeReaction::Kind::troe;
      n.A0 = si_A(r.low->A, nr + 1.0, u);
      n.b0 = r.low->b;
      n.E0 = r.low->E * u.energy;
      n.troe = r.troe;
      if (n.troe.size() == 3) n.troe.push_back(1e30);  // exp(-T**/T) vanishes
      n.sri = r.sri;
      // Three SRI parameters get 1 and 0 appended as the fourth and fifth.
      if (n.sri.size() == 3) n.sri.insert(n.sri.end(), {1.0, 0.0});
    }
    if (!r.plog.empty()) {
      n.kind = NativeReaction::Kind::plog;
      auto terms = r.plog;
      // The sort is stable, so two expressions at one pressure keep their written order.
      std::stable_sort(terms.begin(), terms.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [pressure, a] : terms)
        n.plog.push_back({pressure * 101325.0, si_A(a.A, nr, u), a.b, a.E * u.energy});
    }
    place(n);
    p.reactions.push_back(n);
    if (r.rev) {
      // The copy keeps the kind and third body of n; only the sides and the Arrhenius parameters
      // change, and its order is that of the products.
      NativeReaction back = n;
      back.reactants = n.products;
      back.products = n.reactants;
      back.A = si_A(r.rev->A, order(r.products) + nM, u);
      back.b = r.rev->b;
      back.E = r.rev->E * u.energy;
      place(back);
      p.reactions.push_back(back);
      special = true;
      p.notes.push_back(where(r.at) + ": REV written as two irreversible reactions");
    }
    ++p.counts.reactions_written;
    if (special) ++p.counts.special;
  }

  // in_file records whether fixed_lines can lay out the reaction.
  static void place(NativeReaction& n) { n.in_file = fixed_lines(n).has_value(); }

  // ---- surface ----

  bool is_surface(const std::string& name) const {
    return std::any_of(p.surface.begin(), p.surface.end(), [&](const auto& s) { return s.first == name; });
  }
  int sites_of(const std::string& name) const {
    for (const auto& [s, n] : p.surface)
      if (s == name) return n;
    // A gas species counts as one site.
    return 1;
  }
  // Length power of the concentration unit: 2 for mol/cm2 of a surface species, 3 for mol/cm3 of a
  // gas.
  int dims(const std::string& name) const { return is_surface(name) ? 2 : 3; }

  // Expands whole coefficients into repeated names, so 2 H(S) + O2 gives H(S), H(S), O2. A
  // fractional coefficient, one above 3, or more than three slots gives nothing.
  static std::optional<std::vector<std::string>> surface_slots(const std::vector<ck::Term>& side) {
    std::vector<std::string> out;
    for (const ck::Term& t : side) {
      if (t.coefficient != std::floor(t.coefficient) || t.coefficient > 3.0) return std::nullopt;
      for (int k = 0; k < static_cast<int>(t.coefficient); ++k) out.push_back(t.species);
    }
    if (out.size() > 3) return std::nullopt;
    return out;
  }

  std::optional<std::string> surface_refusal(const Reaction& r, std::string& construct) const {
    if (auto reason = refused_species_reason(r, construct)) return reason;
    if (r.third_body || r.falloff || !r.plog.empty() || r.chebyshev || r.high) {
      construct = r.third_body || r.falloff ? "third body" : !r.plog.empty() ? "PLOG" : r.chebyshev ? "CHEB" : "HIGH";
      return "surface reactions have no pressure-dependent native form";
    }
    if (r.units.molecules) {
      construct = "MOLECULES";
      return "molecule-based units are converted for gas-phase reactions only";
    }
    if (!r.rord.empty()) {
      construct = "RORD";
      return "reverse orders have no native form";
    }
    // FORD on a surface species becomes a coverage exponent in surface_native; a gas species has
    // no such form.
    for (const auto& [species, o] : r.ford)
      if (!is_surface(species)) {
        construct = "FORD";
        return "orders are converted for surface species only (as coverage dependencies)";
      }
    for (const ck::Coverage& c : r.coverages)
      if (c.eta != 0.0) {
        construct = "COV";
        return "a coverage dependency with eta (10^(eta theta)) has no native form";
      }
    if (!surface_slots(r.reactants) || !surface_slots(r.products)) {
      construct = "reaction";
      return "the native surface tables hold at most three reactants and three products, whole coefficients";
    }
    if (r.rev && r.stick) {
      construct = "REV";
      return "explicit reverse parameters are converted for surface Arrhenius reactions only";
    }
    if (r.stick) {
      int gas = 0;
      for (const ck::Term& t : r.reactants)
        if (!is_surface(t.species)) gas += static_cast<int>(t.coefficient);
      if (gas != 1) {
        construct = "STICK";
        return "a sticking reaction needs exactly one gas-phase reactant";
      }
      // A motz_wise below 0 means the reaction sets nothing and follows the mechanism's value.
      // Only a reaction whose setting differs from that value is refused.
      const bool mw = r.motz_wise < 0 ? p.motz_wise : r.motz_wise == 1;
      if (mw != p.motz_wise) {
        construct = mw ? "MWON" : "MWOFF";
        return std::string("the native Motz-Wise switch holds one value for all sticking reactions (here ") +
               (p.motz_wise ? "on" : "off") + ")";
      }
    }
    return std::nullopt;
  }

  // Native coverage orders must stay positive for the reactants (and the
  // products of a reversible reaction).
  static std::optional<std::string> order_problem(const SurfaceReaction& n) {
    for (const auto& d : n.dependencies) {
      const auto count = [&](const std::vector<std::string>& side) {
        return static_cast<double>(std::count(side.begin(), side.end(), d.species));
      };
      const double f = d.mu + count(n.reactants);
      // For a reactant, mu plus its count must be above 0; for any other species, mu alone must
      // not be negative. Example: FORD order 0 on a reactant H(S) written once gives mu = -1 and a
      // total of 0, which is refused.
      if (f < 0 || (f <= 0 && count(n.reactants) > 0)) return "the order in " + d.species + " would not be positive";
      if (n.reversible && count(n.products) > 0 && d.mu + count(n.products) <= 0)
        return "the reverse order in " + d.species + " would not be positive";
    }
    return std::nullopt;
  }

  void surface_reaction(const Reaction& r) {
    ++p.counts.reactions_read;
    if (!ck::attempt(d, ck::kind::balance, [&] { check_balance(r); })) return;
    std::string construct;
    auto reason = surface_refusal(r, construct);
    SurfaceReaction n;
    if (!reason) {
      // Tested only after the refusals, so a reaction that is refused anyway is not also an error
      // for REV.
      if (r.rev && !r.reversible) throw InputError(r.at, "REV on an irreversible reaction");
      n = surface_native(r, false);
      reason = order_problem(n);
      // An order problem is reported under COV, since orders become coverage dependencies.
      if (reason) construct = "COV";
    }
    if (reason) {
      refuse_reaction(r, construct, *reason);
      return;
    }
    n.in_file = surface_lines(n).has_value();
    p.surface_reactions.push_back(n);
    if (r.rev) {
      // The reverse is built from r.rev with its sides swapped; FORD is not applied to it.
      p.surface_reactions.push_back(surface_native(r, true));
      p.surface_reactions.back().in_file = surface_lines(p.surface_reactions.back()).has_value();
      p.notes.push_back(where(r.at) + ": REV written as two irreversible reactions");
      ++p.counts.special;
    } else if (!r.ford.empty()) {
      p.notes.push_back(where(r.at) + ": FORD written as coverage exponents with A times (site density/occupancy)^mu");
      ++p.counts.special;
    }
    ++p.counts.reactions_written;
  }

  SurfaceReaction surface_native(const Reaction& r, bool reverse) const {
    SurfaceReaction n;
    n.source = r.at;
    n.stick = r.stick;
    n.reactants = *surface_slots(reverse ? r.products : r.reactants);
    n.products = *surface_slots(reverse ? r.reactants : r.products);
    n.reversible = r.reversible && !r.rev;
    const ck::Arrhenius& a = reverse ? *r.rev : r.rate;
    n.b = a.b;
    n.E = a.E * r.units.energy;
    for (const std::string& s : n.reactants) n.concentration_dims += dims(s);
    for (const ck::Coverage& c : r.coverages)
      n.dependencies.push_back({c.species, c.mu, -c.epsilon * r.units.energy});
    if (r.stick) {
      // A sticking coefficient has no units and is copied unchanged.
      n.A = a.A;
      return n;
    }
    // A for concentrations in mol/cm3 and mol/cm2 and a rate in mol/cm2/s;
    // a FORD order replaces the stoichiometric one in the units of A and
    // becomes a coverage exponent: c^o = c^nu (theta Gamma/sigma)^(o - nu).
    double m = n.concentration_dims - 2.0;
    const double gamma = p.site_density * 1e4;  // mol/m2
    double factor = 1.0;
    if (!reverse) {
      for (const auto& [species, o] : r.ford) {
        const double nu = static_cast<double>(std::count(n.reactants.begin(), n.reactants.end(), species));
        const double mu = o - nu;
        m += mu * dims(species);
        // Gamma over the species' site count turns a coverage into a concentration for the
        // exponent.
        factor *= std::pow(gamma / sites_of(species), mu);
        n.dependencies.push_back({species, mu, 0.0});
      }
    }
    // The rate is per cm2, so m counts the cm in the unit of A. Example: two surface reactants
    // give 2 + 2 - 2 = 2 and a factor of 1e-4; a surface and a gas reactant give 2 + 3 - 2 = 3 and
    // 1e-6.
    n.A = a.A * std::pow(0.01, m) * factor;
    return n;
  }

  Plan run() {
    index_thermo();
    species();
    transport();
    check_duplicates(in.gas.reactions);
    // Each reaction runs under attempt, so an input error in one is reported and the next is still
    // converted.
    for (const Reaction& r : in.gas.reactions) ck::attempt(d, ck::kind::reaction, [&] { reaction(r); });
    if (in.surface) {
      // Surface reactions are checked for duplicates among themselves only, not against gas
      // reactions.
      check_duplicates(in.surface->reactions);
      for (const Reaction& r : in.surface->reactions)
        ck::attempt(d, ck::kind::reaction, [&] { surface_reaction(r); });
    }
    // Runs last, after every species and reaction is in the plan under its mechanism name.
    rename_species(p);
    return std::move(p);
  }
};

}  // namespace

// The fields after d start empty, and run fills them.
Plan convert(const Sources& in, ck::Diagnostics& d) { return Converter{in, d, {}, {}, {}, {}, {}}.run(); }

Plan convert(const Sources& in) {
  return ck::first_error_thrown([&](ck::Diagnostics& d) { return convert(in, d); });
}

}  // namespace imp

namespace imp {

// Weights given in the mechanism come before the native table, and an element found in neither
// adds nothing. Each element in own_weights must carry a weight, since it is dereferenced without
// a check.
double molar_mass(const ck::Thermo& t, const std::vector<ck::Element>& own_weights) {
  double m = 0.0;
  for (const auto& [element, count] : t.composition) {
    const std::string symbol = element;
    double w = 0.0;
    const auto own = std::find_if(own_weights.begin(), own_weights.end(),
                                  [&](const ck::Element& e) { return e.symbol == symbol; });
    if (own != own_weights.end()) w = *own->weight;
    else if (native_atom(symbol)) w = ATOMS_weight(symbol);
    m += w * count;
  }
  return m;
}

}  // namespace imp
