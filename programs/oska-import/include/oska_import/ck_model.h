// What the CHEMKIN readers produce: elements, species with their thermo and
// transport records, and reactions with every auxiliary keyword kept as
// written, each item with the file and line it came from.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ck {

struct Location {
  std::string file;
  int line = 0;
};

// Malformed input: the import stops without writing anything.
class InputError : public std::runtime_error {
 public:
  InputError(Location where, const std::string& what) : std::runtime_error(what), at(std::move(where)) {}
  Location at;
};

// What the readers found wrong in one item, for the list of a run's
// errors: where, the kind of item (counted in the summary of errors), the
// reason, and whether --permissive accepts it (then it is a warning).
struct Issue {
  Location at;
  std::string kind;
  std::string message;
  bool permissive = false;
};

struct Element {
  std::string symbol;
  std::optional<double> weight;  // g/mol, given as SYMBOL/weight/
  Location at;
};

struct Thermo {
  std::string name;
  std::vector<std::pair<std::string, int>> composition;  // element symbol, count
  char phase = 'G';
  double t_low = 0.0, t_high = 0.0, t_mid = 0.0;
  std::array<double, 7> high{}, low{};
  Location at;
  // A record that could not be read: an error when its species is in use,
  // a warning otherwise. Warnings (a shifted record) count only for a
  // species in use.
  std::optional<Issue> flaw;
  std::vector<Issue> warnings;
};

struct Transport {
  std::string name;
  int geometry = 0;  // 0 atom, 1 linear, 2 nonlinear
  double well_depth = 0.0, diameter = 0.0, dipole = 0.0, polarizability = 0.0, zrot = 0.0;
  Location at;
  std::optional<Issue> flaw;  // as for Thermo
};

struct Species {
  std::string name;
  int sites = 1;   // site occupancy of a surface species
  bool surface = false;
  Location at;
};

struct Arrhenius {
  double A = 0.0, b = 0.0, E = 0.0;  // in the units of the reaction
};

struct Term {
  std::string species;
  double coefficient = 1.0;
};

// Energy and quantity units in force for one reaction.
struct Units {
  double energy = 4.184;      // J/mol per unit of the file
  bool molecules = false;     // A in molecule-based units
  std::string energy_name = "CAL/MOLE";
};

struct Coverage {
  std::string species;
  double eta = 0.0, mu = 0.0, epsilon = 0.0;
  Location at;
};

struct Reaction {
  Location at;
  std::string equation;  // as written, blanks removed
  std::vector<Term> reactants, products;
  bool reversible = true;
  bool third_body = false;   // +M (efficiency-weighted total)
  bool falloff = false;      // (+M) or (+species)
  bool photon = false;       // HV in the equation (not kept as a term)
  std::string partner;       // "M" or the species of (+species)
  Arrhenius rate;
  std::optional<Arrhenius> low, high, rev;
  std::vector<double> troe, sri;
  std::vector<std::pair<std::string, double>> efficiencies;
  std::vector<std::pair<double, Arrhenius>> plog;
  std::vector<std::pair<std::string, double>> ford, rord;
  std::vector<Coverage> coverages;
  bool duplicate = false;
  bool chebyshev = false;
  bool stick = false;
  int motz_wise = -1;  // -1 as the section says, 0 MWOFF, 1 MWON
  Units units;
  // Line of the first occurrence of each auxiliary keyword.
  std::map<std::string, int> keyword_line;
};

// One mechanism file (gas phase or surface) as read.
struct Mechanism {
  std::string file;
  std::vector<Element> elements;
  std::vector<Species> species;
  std::vector<Thermo> thermo;       // THERMO section of the file
  std::vector<Transport> transport; // TRANSPORT section of the file
  std::vector<Reaction> reactions;
  std::optional<double> site_density;  // mol/cm2 (SDEN)
  std::string site_name;
  bool motz_wise = false;
  bool has_thermo_section = false;
  double thermo_t_low = 300.0, thermo_t_mid = 1000.0, thermo_t_high = 5000.0;
};

}  // namespace ck
