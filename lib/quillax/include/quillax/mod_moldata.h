// The molecular data file "moldata" (one 80-column line per species) and
// the collision integrals of the Stockmayer potential.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Builds the entry dictionary from the lines of a file, keyed by columns
// 1-8 (the first line of a key counts). Replaces a loaded file.
void MOLDATA_load_lines(std::span<const std::string> lines);
// The entry (80 columns) of a species; the file is loaded through the data
// path on the first request. nullopt when there is none.
std::optional<std::string> MOLDATA_find(std::string_view name);

struct MolEntry {
  bool structure_read = false;   // columns 9-10 hold an integer
  bool structure_legal = false;  // ... which is 0, 1 or 2
  bool reals_ok = false;         // all five real fields were read
  int structure = 0;             // 0 atom, 1 linear, 2 nonlinear
  double eps_k = 0.0;            // well depth / k, K
  double sigma = 0.0;            // Angstrom
  double mu = 0.0;               // Debye
  double alpha = 0.0;            // Angstrom^3
  double zrot298 = 0.0;
};

// Parses one entry in the file's units.
MolEntry MOLDATA_parse(std::string_view line);

// Parses an entry for gas species i, stores the converted fields and
// reports errors (QXS_ERR_MOLDATA).
void QXSG_read_moldata(int i, std::string_view line);

// Reduced collision integrals Omega(1,1)* and Omega(2,2)* at reduced
// temperature tstar and reduced dipole moment dstar.
void QXS_collision_integrals(double tstar, double dstar, double& omega11, double& omega22);
