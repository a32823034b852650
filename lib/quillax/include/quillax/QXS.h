// Registry of all species of a run, capacities, error conditions and the
// element-balance tally.
//
// Species are addressed by their 1-based registry index k. A registry vector
// (concentrations, rates) holds one double per registered species; entry
// k is element [k - 1] of the span. Names are 8 characters, blank-padded,
// compared exactly.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "utils90/exceptions.h"

// Type codes of registry records.
inline constexpr int QXS_TYPE_GAS = 1;
inline constexpr int QXS_TYPE_SURFACE = 2;
inline constexpr int QXS_TYPE_LIQUID = 11;
inline constexpr int QXS_TYPE_THIRD_BODY = 99;

// Number of slots of the atom-type list.
inline constexpr int QXS_ATOMMAX = 9;

// Error conditions of the species and reaction libraries.
Condition& QXS_ERR_SPECIES();    // registry and phase-list errors
Condition& QXS_ERR_THERMO();     // thermodynamic data and atoms
Condition& QXS_ERR_MECHANISM();  // element balance and mechanism errors
Condition& QXS_ERR_MOLDATA();    // molecular data

// Capacities of the species tables.
struct QXS_Capacities {
  int gas;            // QXSGMAX
  int surface;        // QXSSMAX
  int third_body;     // QXSMMAX
  int surface_types;  // QXSStypesMAX
  int species;        // QXSMAX
  int liquid;         // QXSLMAX
};
QXS_Capacities QXS_capacities();
// Sets the capacities as a <PARAMETERS> section does: QXSMAX becomes the sum
// of the gas, surface and third-body capacities. Takes effect at QXS_init.
void QXS_set_capacities(int gas, int surface, int third_body, int surface_types);

// Allocates the registry and the gas, surface and third-body lists, empties
// them and the Peng-Robinson list, blanks the atom-type list and registers
// QXS_release in the clean-exit chain.
void QXS_init();
// Frees all species tables (registry and every phase list).
void QXS_release();
// Restores the state of a fresh process: default capacities, built-in
// atoms, no tables, no loaded data files, liquid support off, conditions
// cleared. For tests.
void QXS_reset();

struct QXS_Registered {
  int index;   // registry index; 0 when the registry is full
  bool found;  // the name was registered already
};

// Looks the name up; appends a new record (isdummy set) if it is unknown.
QXS_Registered QXS_register(std::string_view name, int phase_index, int type);
// QXS_register, then for a new species while autoread is on: reads its
// molecular data (gas species) and thermodynamic data and clears isdummy.
QXS_Registered QXS_add(std::string_view name, int phase_index, int type);

void QXS_set_autoread(bool on);
bool QXS_autoread();

int QXS_count();
// Name of species k; "--------" outside 1..count.
std::string QXS_name(int k);
// Name of species k; 8 blanks for k < 1.
std::string QXS_symbol(int k);
// Registry index, or -1.
int QXS_find(std::string_view name);
// Registry index of a species named in a mechanism. An unknown name that
// begins with "M" becomes a third-body species; any other unknown name is
// reported and yields 0.
int QXS_index(std::string_view name);

int QXS_type(int k);
int QXS_phase_index(int k);  // position in the species' phase list
bool QXS_is_dummy(int k);
double QXS_molar_mass(int k);  // kg/mol; 0 for a species without data
bool QXS_is_gas(int k);
bool QXS_is_third_body(int k);
// Atoms of atom-type slot j (1..9) in one molecule of species k.
int QXS_natom(int k, int j);
// Symbol (2 characters) in atom-type slot j (1..9); blanks when unused.
std::string QXS_atom_type(int j);

// Power of length in the unit of the species' concentration (3 or 2).
int QXS_ConcDimension(int k);
// Standard concentration of species k at T (mol/m3 or mol/m2).
double QXS_c0(int k, double T);

// Element-balance tally of one reaction equation.
class QXS_balance {
 public:
  virtual ~QXS_balance() = default;
  virtual void add_int(int k, int n);
  // Reports every imbalance and raises QXS_ERR_MECHANISM.
  virtual void check();
  virtual void add(int k, double nu);
  void reset();

  double element_sum(int j) const { return sums_[static_cast<size_t>(j - 1)]; }
  int site_count() const { return sites_; }

 private:
  std::array<double, QXS_ATOMMAX> sums_{};
  int sites_ = 0;
};

// Reads the whole <SPECIES> section (its opening tag already taken):
// <PARAMETERS> as first child, then the tables are created and the phase
// sections read.
void QXS_read_species();
// Reads <PARAMETERS> into the capacities.
void QXS_read_parameters();

#include "quillax/mod_thermdata.h"
