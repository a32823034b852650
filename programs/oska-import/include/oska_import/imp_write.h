// Writers of the native files: "thermdata", "moldata", the fixed-column
// gas-phase mechanism with its collision-efficiency block, the tagged
// reaction elements, the "oska.inp" skeleton and "species.map".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "oska_import/imp_convert.h"

namespace imp {

// The fixed-column lines of a reaction (with LOW and TROE lines for a
// fall-off), or nullopt when the fixed columns cannot hold it exactly.
std::optional<std::vector<std::string>> fixed_lines(const NativeReaction& r);
// The tagged element of a reaction (exact in every case).
std::string tagged_element(const NativeReaction& r);

// The same for a surface reaction: the reaction line (after a STICK line
// for a sticking reaction) and one "$" line per coverage dependency.
std::optional<std::vector<std::string>> surface_lines(const SurfaceReaction& r);
std::string tagged_surface_element(const SurfaceReaction& r);

std::vector<std::string> thermdata_lines(const ck::Thermo& t);
std::string moldata_line(const ck::Transport& t, double molar_mass);
// The pairs of lines of a third body's efficiencies in the collision
// block, or nullopt when a value does not fit 9 columns exactly.
std::optional<std::vector<std::string>> collision_lines(const ThirdBody& m);

struct Output {
  std::string folder;
  std::string mechanism_name = "mechanism.mech";
  std::string surface_name = "surface.surf";
  std::string source;  // named in the headers
};

// The file of the species whose native name differs from the mechanism's.
inline constexpr const char* kSpeciesMap = "species.map";

// Writes all files into out.folder (which must exist); returns their names.
std::vector<std::string> write_all(const Plan& plan, const Output& out);

}  // namespace imp
