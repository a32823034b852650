// Process-wide tables of the reaction library. Private to the library's
// sources.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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
  // a2/3 and a3/3 of each range, formed once: the enthalpy and entropy
  // polynomials then divide only by the temperature's terms.
  std::array<double, 2> lo3{}, hi3{};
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

// Global surface reaction (kind code 99): free species list with signed
// integer stoichiometric coefficients and free orders.
struct GlobalRow {
  int nlist = 0;
  std::vector<int> species;
  int reversible = 0;
  std::vector<int> stoic;     // negative for reactants
  std::vector<double> order;
  double a = 0.0, beta = 0.0, ea = 0.0;
  int userid = 0;             // 0 = none
  int inhibitionid = 0;       // 0 = none
  int surface_type = 1;
  int mechid = 0;
  // Set when prepared for evaluation:
  std::vector<char> is_gas;   // term holds a gas-phase species
};

// Inhibition factor ID: T^beta1 times the product of its factors.
struct Inhibition {
  double beta1 = 1.0;
  int nfactors = 0;
  int ofactors = 0;  // 0-based first row in the factor table
  bool defined = false;
};
// One factor: (1 + sum of its summands)^beta2.
struct InhibitionFactor {
  double beta2 = 1.0;
  int nsummands = 0;
  int osummands = 0;  // 0-based first row in the summand table
};
struct InhibitionSummand {
  double ka = 1.0;
  double kea = 0.0;  // J/mol
  std::array<int, 2> s{};
  std::array<double, 2> nu{1.0, 1.0};
  int use_concentration = 0;
};

struct MechanismInfo {
  std::string name = std::string(8, ' ');
  int dim = 2;
};

struct ReactionState {
  QXR_Capacities caps;
  bool initialised = false;
  int monitor = 0;
  // Input position of the reaction being stored, when the reader has read
  // past its line (fixed-column gas files look one line ahead); else empty.
  std::string reaction_position;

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
  std::vector<GlobalRow> global;

  // Inhibition factors (IDs 1..QXRI1MAX) with their factors and summands
  std::vector<Inhibition> inhibition;
  std::vector<InhibitionFactor> inhibition_factors;
  std::vector<InhibitionSummand> inhibition_summands;

  // Set when a global reaction (gas or surface) uses a user rate.
  bool user_rates = false;

  // Evaluation work storage
  bool tables_ready = false;  // thermo copy and prepared rows match the species
  int species_count = 0;
  std::vector<Thermo> thermo;
  std::vector<double> g, ln_c0, gc;
  std::vector<double> h;           // molar enthalpy, the value QXS_h gives
  std::vector<double> h_elsewhere;  // the same at a temperature of no environment
  std::vector<double> dgc_dT;  // d gc/dT = -h/(R T^2) + d(-ln c0)/dT per species
  // The species values above were formed at env_T (bitwise) with the tables
  // of `generation`; egc = exp(gc) likewise at egc_T.
  unsigned generation = 0;
  bool env_valid = false, egc_valid = false;
  unsigned long long env_T_bits = 0, egc_T_bits = 0;
  double env_lnT = 0.0, env_inv_RT = 0.0;  // ln T and 1/(R T) at env_T
  // exp(gc) of every species and 1, then exp(-gc) of every species and 1
  // (from species_count + 1 on), so that a product over both is one run of
  // indices; 0 where |gc| >= 690.
  std::vector<double> egc;
  std::vector<double> agc;            // |gc| in the layout of egc (0 for the 1s)
  double gc_max = 0.0;                // largest |gc|
  std::vector<int> marks;
  // Work storage of the surface Jacobian (QXRSJ): sized once, not per call.
  std::vector<double> jacobian_work;
  // Inert flags of every species per surface mechanism, with the table sizes
  // they were built for: the model switches between the interface and the
  // wall mechanism at every evaluation and only hands the flags over.
  struct InertFlags {
    std::unique_ptr<bool[]> flags;
    std::array<size_t, 5> built_for{};
  };
  std::array<InertFlags, kSurfaceMechanisms> inert;
};

ReactionState& state();

// exp(+-gc) of every species and the largest |gc| at the temperature of
// `env`, formed once per temperature.
const ReactionState& species_exponentials(const QXR_Env& env);

// Called whenever species or reactions change: the evaluation tables are
// rebuilt before the next evaluation.
inline void invalidate() { state().tables_ready = false; }

// Builds the thermo copy and prepares table rows (QXRS).
void prepare_tables();
void prepare_surface_rows();
void prepare_global_rows();

// Global surface reactions of mechanism `id` (QXRSG): adds their production
// to the registry vector w.
void global_rates(int id, const QXR_Env& env, double* w);
// Net rate of one global surface reaction (QXRSG).
double global_net_rate(const GlobalRow& row, const QXR_Env& env);
// Lower limit of the relative concentrations c/c0 in the reverse rate of a
// global surface reaction.
inline constexpr double kGlobalRatioFloor = 1e-30;

// Kc of a table reaction (QXRS): exp(-(dH - T dS)/(R T)) times the standard
// concentrations of the product slots over those of the reactant slots.
double table_kc(const SurfaceRow& row, const QXR_Env& env);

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

// Runs the UDF block of `mechanism` with (c, T) (QXR_EvalUdf).
void eval_udf(const QXR_Mechanism& mechanism, const double* c, double T);

// Reports an error of the element being read and records it.
void report_input(std::string_view message);

// Listing of a global reaction (monitoring): the rate constant, user rate
// or inhibition factor, then one line per term.
void list_global(std::span<const int> species, std::span<const int> stoic, std::span<const double> order, double A,
                 double beta, double Ea, int userid, int inhibitionid);
// Clears the marks of the species that global surface reactions of
// mechanism `id` produce or consume.
void unmark_global_rows(int id, std::span<int> marks);

// A kind of tagged element of a mechanism section: its tag, how often it
// may occur (max negative: any number) and its reader, called with the
// opening tag just taken.
struct ElementKind {
  std::string_view tag;
  int min;
  int max;
  void (*read)();
};

// Offers the current item to every element kind of `kinds`; reads the
// element of the kind that takes it.
template <size_t N>
void read_elements(const ElementKind (&kinds)[N]) {
  for (const ElementKind& kind : kinds) {
    if (INP_tag(kind.tag, kind.min, kind.max)) kind.read();
  }
}

// Listing of a table or fixed-column reaction (monitoring).
void list_reaction(const QXR_Slots& slots, int reversible, double A, double beta, double Ea);

// Equation of a table or fixed-column reaction ("H2 + PT(S) > H(S)"), and
// of an object reaction.
std::string slots_equation(const QXR_Slots& slots, int reversible);
std::string reaction_equation(const QXR_Reaction& reaction);
// "WARNING: multiply defined reaction", followed on standard error by the
// reaction and the input position where it was read.
void warn_duplicate(const std::string& equation);

}  // namespace qxr
