// Process-wide tables of the species library: atoms, registry, phase lists
// and loaded data files. Private to the library's sources.
#pragma once

#include <array>
#include <map>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "utils90/exceptions.h"

namespace qxs {

inline constexpr int kAtomSlots = 151;     // atom table, indices 0..150
inline constexpr int kBuiltinAtoms = 112;  // indices 0..111
inline constexpr int kAtomTypes = 9;       // ATOMMAX
inline constexpr int kMaxPhases = 20;

// Gas constant used throughout the library: N_A * k.
inline constexpr double kR = 8.314459861448581;

struct Atom {
  std::string symbol;  // 2 characters, blank-padded
  float weight = 0.0f; // g/mol
};

struct SpeciesRecord {
  std::string symbol;  // 8 characters
  int typeqxs = 0;
  int nrqxs = 0;
  bool isdummy = true;
  double m = 0.0;
  std::array<double, 3> hcpinfo{};  // Tlow - 20, Tswitch (-1: no record), Thigh
  std::array<double, 7> lo{};       // lower range coefficients times R
  std::array<double, 7> hi{};       // upper range coefficients times R
  std::array<int, kAtomTypes> natom{};
};

struct GasEntry {
  int ref = 0;
  int rot_f = 0;
  double epsilon = 0.0, sigma = 0.0, mu = 0.0, alpha = 0.0, zrot298 = 0.0;
};

struct ThirdBody {
  int ref = 0;
  std::vector<int> gas;       // gas indices (1-based) with a given efficiency
  std::vector<double> ceff;   // efficiency - 1
};

struct SurfaceSpecies {
  int ref = 0;
  int sigma = 1;
  int type = 1;
  bool noninert = true;
  double cov_ini = 0.0;
};

struct SurfaceType {
  double gamma = 0.0;
  std::string name = std::string(8, ' ');
  double fcatgeo = 1.0;
};

struct LiquidSpecies {
  int ref = 0;
  double density = 0.0;
  int phase = 0;
};

struct PengRobinson {
  std::string name;
  int ref = 0;
  int gas = 0;
  double Tc = 0.0, pc = 0.0, omega = 0.0, kappa = 0.0;
};

using ThermRecordLines = std::array<std::string, 4>;

struct SpeciesState {
  // Capacities
  int qxsgmax = 50, qxssmax = 50, qxsmmax = 10, stypesmax = 3, qxsmax = 50;
  int qxslmax = 50;

  // Atoms
  std::array<Atom, kAtomSlots> atoms;
  int last_atom = kBuiltinAtoms - 1;
  std::array<std::string, kAtomTypes> atom_types;

  // Registry and phase lists
  bool initialised = false;
  bool autoread = true;
  std::vector<SpeciesRecord> reg;
  std::unordered_map<std::string, int> reg_index;  // padded symbol -> registry index (1-based)
  std::vector<GasEntry> gas;
  std::vector<ThirdBody> third;
  std::vector<SurfaceSpecies> surf;
  std::vector<SurfaceType> stypes;  // capacity stypesmax
  int ntypes = 0;
  std::vector<PengRobinson> pr;

  // Liquids
  bool liquid_enabled = false;
  bool liquid_allocated = false;
  std::vector<std::string> phases;  // 16 characters each
  std::vector<LiquidSpecies> liq;

  // Data files
  bool thermdata_loaded = false;
  std::map<std::string, ThermRecordLines> thermdata;
  bool moldata_located = false;
  bool moldata_loaded = false;
  std::map<std::string, std::string> moldata;
  bool moldata_error = false;  // sticky: a molecular-data error was reported

  // Work storage of the per-evaluation operations
  std::vector<double> gas_work;
  std::vector<double> tr_eta, tr_lambda, tr_dself;  // transport

  // Error conditions
  Condition err_species{"QXS_ERR_SPECIES"};
  Condition err_thermo{"QXS_ERR_THERMO"};
  Condition err_mechanism{"QXS_ERR_MECHANISM"};
  Condition err_moldata{"QXS_ERR_MOLDATA"};
};

SpeciesState& state();

// Restores the built-in atom table (index 0..111) and blanks the rest.
void reset_atoms(SpeciesState& s);

// Text helpers for fixed-length names.
std::string pad(std::string_view text, size_t length);
inline std::string pad8(std::string_view text) { return pad(text, 8); }
std::string_view trim_right(std::string_view text);
std::string_view trim(std::string_view text);
// Equal without regard to case of a-z, trailing blanks ignored.
bool same_symbol(std::string_view a, std::string_view b);

// Registry record of a 1-based index (no range check).
inline SpeciesRecord& rec(int k) { return state().reg[static_cast<size_t>(k - 1)]; }

// Reads the thermodynamic record of registry species k (mod_thermdata).
void read_thermdata(int k);
// Reads the molecular data of gas species i (mod_moldata).
void read_moldata(int i);

// Loading of the data files on first request.
void load_thermdata_file();
bool locate_moldata_file();
void load_moldata_file();

}  // namespace qxs

namespace qxs {
// Lines of a data file found through the data path; a file that cannot be
// opened ends the run with "ERROR: can't open file " and the name.
std::vector<std::string> data_file_lines(std::string_view name);
// Whether a data file exists on the data path.
bool data_file_exists(std::string_view name);
}  // namespace qxs
