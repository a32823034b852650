// Process-wide tables of the reaction library. Private to the library's
// sources.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "quillax/modQXR.h"

namespace qxr {

inline constexpr int kSurfaceMechanisms = 3;

// Thermodynamic coefficients of one registry species, copied once from the
// species library so that h - T s of all species is formed in one pass.
struct Thermo {
  bool has = false;  // false: h = s = 0 (no data, third bodies)
  double Tl = 0.0, Tm = 0.0, Th = 0.0;
  std::array<double, 7> lo{}, hi{};
  int c0_kind = 0;        // 1: p0/(R T) (gas, third body); 0: constant
  double ln_c0 = 0.0;     // constant ln c0 (surface, liquid)
};

struct RegistryRow {
  int typeqxrs = 0;  // 1 surface Arrhenius, 3 sticking, 99 global
  int nrqxrs = 0;    // row in the kind's table
  int mechid = 0;
};

struct Dependency {
  int species = 0;
  double mu = 0.0;
  double epsilon = 0.0;  // J/mol
};

struct SurfaceRow {
  QXR_Slots matrix{};
  QXR_Slots m_stoic{};
  double a = 0.0;     // A (surface Arrhenius) or S0 (sticking)
  double beta = 0.0;
  double ea = 0.0;
  int reversible = 0;
  char flag = ' ';
  double ctc = 0.0;   // surface Arrhenius only
  int ctc_z = 1;
  int n_dep = 0;
  int index_dep = 0;  // 1-based first dependency row
  int surface_type = 1;
  int mechid = 0;
  // Set when prepared for evaluation:
  std::array<char, 6> is_gas{};  // slot holds a gas-phase species
  double sqrt_term = 0.0;         // sticking: sqrt(R / (6.28318530718 M_g))
};

struct MechanismInfo {
  std::string name = std::string(8, ' ');
  int dim = 2;
};

struct ReactionState {
  QXR_Capacities caps;
  bool initialised = false;
  int monitor = 0;

  QXR_Mechanism gas;
  std::array<QXR_Mechanism, kSurfaceMechanisms> surface;
  std::array<MechanismInfo, kSurfaceMechanisms> info;
  int current = 0;      // surface mechanism being read or evaluated
  int marks_for = 0;    // mechanism whose inert marks were handed over
  std::vector<double> rf;

  // Table reactions
  std::vector<RegistryRow> registry;
  std::vector<SurfaceRow> arrhenius, stick;
  std::vector<Dependency> arrhenius_dep, stick_dep;
  bool motz_wise = false;

  // Evaluation work storage
  bool tables_ready = false;  // thermo copy and prepared rows match the species
  int species_count = 0;
  std::vector<Thermo> thermo;
  std::vector<double> g, ln_c0, gc;
  std::vector<int> marks;
  std::unique_ptr<bool[]> inert;
  size_t inert_size = 0;
};

ReactionState& state();

// Called whenever species or reactions change: the evaluation tables are
// rebuilt before the next evaluation.
inline void invalidate() { state().tables_ready = false; }

// Builds the thermo copy and prepares table rows (QXRS).
void prepare_tables();
void prepare_surface_rows();

// Table reactions (QXRSA): thermodynamic-data and balance checks of a new
// row, the row's common fields, and a coverage dependency of the last row.
bool check_table_reaction(const QXR_Slots& slots, int reversible);
SurfaceRow make_row(const QXR_Slots& slots, double a, double beta, double ea, int reversible, char cflag);
void add_dependency(std::vector<SurfaceRow>& rows, std::vector<Dependency>& deps, int species, double mu,
                    double epsilon);

// Fixed-column field helpers shared by the mechanism file readers.
// Line as 80 columns: tabs expanded to stops every 8 columns, other control
// characters blanked, blank-filled or cut.
std::string card80(std::string_view raw);
// Columns first..last (1-based, inclusive) of an 80-column card.
std::string_view cols(std::string_view card, size_t first, size_t last);
bool blank(std::string_view text);
// Free-format real of a field; false when blank or unreadable.
bool field_real(std::string_view field, double& value);
// Case-insensitive comparison of a field with a keyword of equal length.
bool keyword(std::string_view field, std::string_view word);

// Reports an error of the element being read and records it.
void report_input(std::string_view message);

// Listing of a table or fixed-column reaction (monitoring).
void list_reaction(const QXR_Slots& slots, int reversible, double A, double beta, double Ea);

}  // namespace qxr
