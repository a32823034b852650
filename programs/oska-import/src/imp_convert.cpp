#include "oska_import/imp_convert.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "oska_import/ck_text.h"
#include "oska_import/imp_names.h"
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
  static const std::set<std::string> table = [] {
    QXS_reset();
    std::set<std::string> s;
    for (int i = 0; i < 112; ++i) s.insert(ck::upper(ck::trim(ATOMS_symbol(i))));
    return s;
  }();
  return table.count(ck::upper(symbol)) > 0;
}

struct Converter {
  const Sources& in;
  Plan p;
  std::map<std::string, const ck::Thermo*> thermo_of;
  std::set<std::string> refused_species;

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
    ++p.counts.refused;
  }

  const ck::Thermo* find_thermo(const std::string& name) const {
    for (const auto* list : {&in.gas.thermo, in.surface ? &in.surface->thermo : &in.gas.thermo, &in.thermo_file})
      for (const ck::Thermo& t : *list)
        if (ck::upper(t.name) == ck::upper(name)) return &t;
    return nullptr;
  }

  void species() {
    std::set<std::string> declared;
    for (const ck::Element& e : in.gas.elements) {
      declared.insert(e.symbol);
      if (e.weight) p.atoms.push_back(e);
      else if (!native_atom(e.symbol))
        throw InputError(e.at, "element " + e.symbol + " is not in the native atom table and has no weight (write " +
                                   e.symbol + "/weight/)");
    }
    std::set<std::string> used_elements;
    for (const ck::Species& s : in.gas.species) {
      ++p.counts.species_read;
      const ck::Thermo* t = find_thermo(s.name);
      if (t == nullptr)
        throw InputError(s.at, "no thermo data for species " + s.name + " (in the mechanism or a thermo file)");
      for (const auto& [symbol, count] : t->composition) {
        if (!declared.count(symbol))
          throw InputError(t->at, "element " + symbol + " of species " + s.name + " is not declared in ELEMENTS");
        used_elements.insert(symbol);
      }
      if (t->composition.size() > 4) {
        refuse(t->at, "species " + s.name, "thermdata records hold at most four elements");
        refused_species.insert(s.name);
        continue;
      }
      thermo_of[s.name] = t;
      p.gas.push_back(s.name);
      p.thermo.push_back(*t);
      p.thermo.back().name = s.name;
      ++p.counts.species_written;
    }
    if (in.surface) {
      p.has_surface = true;
      p.site_name = in.surface->site_name.substr(0, kNameLength);
      p.site_density = *in.surface->site_density;
      p.motz_wise = in.surface->motz_wise;
      for (const ck::Species& s : in.surface->species) {
        ++p.counts.species_read;
        const ck::Thermo* t = find_thermo(s.name);
        if (t == nullptr) throw InputError(s.at, "no thermo data for surface species " + s.name);
        for (const auto& [symbol, count] : t->composition) {
          if (!declared.count(symbol))
            throw InputError(t->at, "element " + symbol + " of species " + s.name + " is not declared in ELEMENTS");
          used_elements.insert(symbol);
        }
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
    if (used_elements.size() > 9) throw InputError({in.gas.file, 0}, "more than 9 elements in use");
  }

  void transport() {
    std::vector<ck::Transport> all = in.gas.transport;
    if (in.transport_file) all.insert(all.end(), in.transport_file->begin(), in.transport_file->end());
    if (all.empty()) return;
    const std::string source = in.transport_file ? in.transport_path : in.gas.file;
    for (const ck::Species& s : in.gas.species) {
      const std::string& name = s.name;
      if (std::find(p.gas.begin(), p.gas.end(), name) == p.gas.end()) continue;
      const auto it = std::find_if(all.begin(), all.end(), [&](const ck::Transport& t) { return t.name == name; });
      if (it == all.end()) throw InputError(s.at, "species " + name + " has no transport record in " + source);
      p.transport.push_back(*it);
    }
  }

  // Element balance from the thermo compositions.
  void check_balance(const Reaction& r) const {
    std::map<std::string, double> net;
    const auto add = [&](const std::vector<ck::Term>& side, double sign) {
      for (const ck::Term& t : side) {
        const ck::Thermo* th = find_thermo(t.species);
        if (th == nullptr) continue;
        for (const auto& [symbol, count] : th->composition) net[symbol] += sign * t.coefficient * count;
      }
    };
    add(r.reactants, -1.0);
    add(r.products, 1.0);
    for (const auto& [symbol, n] : net)
      if (std::fabs(n) > 1e-9)
        throw InputError(r.at, "unbalanced reaction " + r.equation + ": element " + symbol + " changes by " +
                                   number_text(n));
  }

  static std::string number_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }

  // ---- duplicates ----

  using Side = std::vector<std::pair<std::string, double>>;
  static Side canonical(const std::vector<ck::Term>& terms) {
    std::map<std::string, double> sum;
    for (const ck::Term& t : terms) sum[t.species] += t.coefficient;
    return Side(sum.begin(), sum.end());
  }
  static std::string type_of(const Reaction& r) {
    if (r.stick) return "STICK";
    if (r.third_body) return "+M";
    if (r.falloff) return "(+" + r.partner + ")";
    return "";
  }

  void check_duplicates() const { check_duplicates(in.gas.reactions); }
  void check_duplicates(const std::vector<Reaction>& rs) const {
    for (size_t j = 1; j < rs.size(); ++j) {
      const Side rj = canonical(rs[j].reactants), pj = canonical(rs[j].products);
      for (size_t i = 0; i < j; ++i) {
        if (type_of(rs[i]) != type_of(rs[j])) continue;
        const Side ri = canonical(rs[i].reactants), pi = canonical(rs[i].products);
        const bool same = ri == rj && pi == pj;
        const bool reverse = (rs[i].reversible || rs[j].reversible) && ri == pj && pi == rj;
        if (!same && !reverse) continue;
        if (rs[i].duplicate && rs[j].duplicate) continue;
        throw InputError(rs[j].at, "reaction " + rs[j].equation + " duplicates the reaction on line " +
                                       std::to_string(rs[i].at.line) + " (" + rs[i].equation +
                                       ") but the two are not both marked DUPLICATE");
      }
    }
  }

  // ---- third bodies ----

  std::string third_body(const std::vector<std::pair<std::string, double>>& written) {
    auto eff = written;
    std::sort(eff.begin(), eff.end());
    for (const ThirdBody& m : p.third_bodies) {
      auto e = m.efficiencies;
      std::sort(e.begin(), e.end());
      if (e == eff) return m.name;
    }
    std::string name = "M";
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
    return A * std::pow(u.molecules ? kMolecular : 1e-6, n - 1.0);
  }

  static Side side(const std::vector<ck::Term>& terms) {
    Side s;
    for (const ck::Term& t : terms) s.push_back({t.species, t.coefficient});
    return s;
  }

  // A reaction with a species that was itself refused cannot be written.
  std::optional<std::string> refused_species_reason(const Reaction& r, std::string& construct) const {
    for (const auto* side : {&r.reactants, &r.products})
      for (const ck::Term& t : *side)
        if (refused_species.count(t.species)) {
          construct = "reaction with species " + t.species;
          return "the species itself is refused";
        }
    return std::nullopt;
  }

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
    check_balance(r);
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
    n.reversible = r.reversible && !r.rev;
    const double nr = order(r.reactants);
    bool special = false;
    if (r.third_body) n.third_body = third_body(r.efficiencies);
    if (r.falloff) {
      if (r.partner == "M") {
        n.third_body = third_body(r.efficiencies);
      } else {
        n.third_body = third_body(single_partner(r.partner));
        special = true;
        p.notes.push_back(where(r.at) + ": collision partner " + r.partner + " written as third body " +
                          n.third_body + " (efficiency 1 for " + r.partner + ", 0 for every other species)");
      }
    }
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
      if (n.sri.size() == 3) n.sri.insert(n.sri.end(), {1.0, 0.0});
    }
    if (!r.plog.empty()) {
      n.kind = NativeReaction::Kind::plog;
      auto terms = r.plog;
      std::stable_sort(terms.begin(), terms.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [pressure, a] : terms)
        n.plog.push_back({pressure * 101325.0, si_A(a.A, nr, u), a.b, a.E * u.energy});
    }
    place(n);
    p.reactions.push_back(n);
    if (r.rev) {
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

  static void place(NativeReaction& n) { n.in_file = fixed_lines(n).has_value(); }

  // ---- surface ----

  bool is_surface(const std::string& name) const {
    return std::any_of(p.surface.begin(), p.surface.end(), [&](const auto& s) { return s.first == name; });
  }
  int sites_of(const std::string& name) const {
    for (const auto& [s, n] : p.surface)
      if (s == name) return n;
    return 1;
  }
  int dims(const std::string& name) const { return is_surface(name) ? 2 : 3; }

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
      if (f < 0 || (f <= 0 && count(n.reactants) > 0)) return "the order in " + d.species + " would not be positive";
      if (n.reversible && count(n.products) > 0 && d.mu + count(n.products) <= 0)
        return "the reverse order in " + d.species + " would not be positive";
    }
    return std::nullopt;
  }

  void surface_reaction(const Reaction& r) {
    ++p.counts.reactions_read;
    check_balance(r);
    std::string construct;
    auto reason = surface_refusal(r, construct);
    SurfaceReaction n;
    if (!reason) {
      if (r.rev && !r.reversible) throw InputError(r.at, "REV on an irreversible reaction");
      n = surface_native(r, false);
      reason = order_problem(n);
      if (reason) construct = "COV";
    }
    if (reason) {
      refuse_reaction(r, construct, *reason);
      return;
    }
    n.in_file = surface_lines(n).has_value();
    p.surface_reactions.push_back(n);
    if (r.rev) {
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
        factor *= std::pow(gamma / sites_of(species), mu);
        n.dependencies.push_back({species, mu, 0.0});
      }
    }
    n.A = a.A * std::pow(0.01, m) * factor;
    return n;
  }

  Plan run() {
    species();
    transport();
    check_duplicates();
    for (const Reaction& r : in.gas.reactions) reaction(r);
    if (in.surface) {
      check_duplicates(in.surface->reactions);
      for (const Reaction& r : in.surface->reactions) surface_reaction(r);
    }
    rename_species(p);
    return std::move(p);
  }
};

}  // namespace

Plan convert(const Sources& in) { return Converter{in, {}, {}, {}}.run(); }

}  // namespace imp

namespace imp {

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
