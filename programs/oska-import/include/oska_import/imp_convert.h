// Conversion of what the CHEMKIN readers found into the native records:
// the checks that need the whole input (thermo present, balance,
// duplicates), units to SI in double precision, and per reaction the
// choice between a fixed-column line, a tagged element, a documented
// special conversion and a refusal.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "oska_import/ck_diagnostics.h"
#include "oska_import/ck_model.h"

namespace imp {

struct Refusal {
  ck::Location at;
  std::string construct;
  std::string reason;
};

struct ThirdBody {
  std::string name;
  std::vector<std::pair<std::string, double>> efficiencies;
};

// One native reaction in SI units, for the listing and the round-trip
// checks: what the native reader should reproduce.
struct NativeReaction {
  ck::Location source;
  enum class Kind { arrhenius, lindemann, troe, sri, plog } kind = Kind::arrhenius;
  bool in_file = true;  // fixed-column file, otherwise tagged element
  std::vector<std::pair<std::string, double>> reactants, products;
  bool reversible = true;
  std::string third_body;  // name of the third body of the equation, if any
  double A = 0, b = 0, E = 0;     // k (k_inf of a fall-off), SI, J/mol
  double A0 = 0, b0 = 0, E0 = 0;  // k_0 of a fall-off
  std::vector<double> troe;       // alpha, T***, T*, T** (T** = 1e30 for three values)
  std::vector<double> sri;        // a, b, c, d, e
  std::vector<std::array<double, 4>> plog;  // p (Pa), A (SI), b, E (J/mol)
};

// One native surface reaction (table kinds) in SI units.
struct SurfaceReaction {
  ck::Location source;
  bool stick = false;
  bool in_file = true;
  std::vector<std::string> reactants, products;  // one slot per species unit
  bool reversible = false;
  double A = 0, b = 0, E = 0;  // A in SI (S0 for sticking), E in J/mol
  struct Dependency {
    std::string species;
    double mu = 0, epsilon = 0;  // native epsilon (J/mol): Ea_eff = Ea - epsilon theta
  };
  std::vector<Dependency> dependencies;
  int concentration_dims = 0;  // sum over the reactant slots: 3 gas, 2 surface
};

struct Counts {
  int species_read = 0, species_written = 0;
  int reactions_read = 0, reactions_written = 0, special = 0, refused = 0;
};

struct Plan {
  std::vector<std::string> gas;  // gas species in declaration order
  std::vector<ck::Thermo> thermo;       // records to write, gas first
  std::vector<ck::Transport> transport; // records to write
  std::vector<ck::Element> atoms;       // elements with a weight of their own
  std::vector<ThirdBody> third_bodies;
  std::vector<NativeReaction> reactions;  // gas phase, in source order
  std::vector<Refusal> refusals;
  std::vector<std::string> notes;  // special conversions, one line each
  Counts counts;
  // Surface: site species with their occupancies, the site density in
  // mol/cm2 as given, the reactions and the one Motz-Wise switch.
  bool has_surface = false;
  std::vector<std::pair<std::string, int>> surface;
  std::string site_name;
  double site_density = 0.0;
  bool motz_wise = false;
  std::vector<SurfaceReaction> surface_reactions;
  // Species whose native name differs from the mechanism's: (original,
  // native) in declaration order, gas first (species.map).
  std::vector<std::pair<std::string, std::string>> renamed;
};

struct Sources {
  ck::Mechanism gas;
  std::vector<ck::Thermo> thermo_file;
  std::optional<std::vector<ck::Transport>> transport_file;
  std::optional<ck::Mechanism> surface;
  std::string thermo_path, transport_path;
  // A thermo or transport source that could not be read (its error is
  // reported): species it would have covered are not errors again.
  bool thermo_incomplete = false, transport_incomplete = false;
};

// Builds the plan, every species under its native name. Every error goes to
// `d` and the conversion goes on with the next item; the plan is complete
// only when `d` holds no error.
Plan convert(const Sources& in, ck::Diagnostics& d);
// The same; the first error is a ck::InputError.
Plan convert(const Sources& in);

}  // namespace imp

namespace imp {

// Molar mass in g/mol from the composition: weights of the native atom
// table, or those given in ELEMENTS.
double molar_mass(const ck::Thermo& t, const std::vector<ck::Element>& own_weights);

}  // namespace imp
