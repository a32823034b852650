// Reactor state and model of the well-mixed, isobaric tank.
//
// The tank holds one gas phase, any number of liquid phases, a gas-liquid
// interface and a catalytic wall under a liquid film. The state is one
// process-wide record: parameters read from <OSKA>, the amounts and
// concentrations of all species and the work arrays of the model function.
//
// Solution vector y (n = ng + nl + ns + 2 components, and ng more with wall
// chemistry; 1-based at the integrator's interface, 0-based in the arrays
// below):
//   1 .. ng                      gas amounts (mol)
//   ng+1 .. ng+nl                liquid amounts (mol)
//   ng+nl+1 .. ng+nl+ns          coverages of the surface species
//   ng+nl+ns+1                   total enthalpy H (J)
//   ng+nl+ns+2                   temperature T (K)
//   ng+nl+ns+3 .. 2ng+nl+ns+2    gas concentrations at the wall (mol/m3),
//                                with wall chemistry only: without it they
//                                equal the bulk ones and are not unknowns
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// Gas constant, J/(mol K).
inline constexpr double EVA_R = 8.314459861448581;
// Most entries of the temperature profile.
inline constexpr int EVA_PROFILE_MAX = 20000;
// Tolerance of fractions that must add up to 1 (the single-precision 1e-6).
inline constexpr double EVA_FRACTION_TOLERANCE = static_cast<double>(1e-6f);

// Rate evaluations the model asks for; the reaction library's by default.
struct EvaRates {
  // Volumetric production rates of the bulk mechanism at (c, T).
  void (*bulk)(std::span<const double> c, double T, std::span<double> w) = nullptr;
  // Makes surface mechanism `id` current (1: interface, 2: wall).
  void (*select_surface)(int id) = nullptr;
  // Production rates of the current surface mechanism at (c, T).
  void (*surface)(std::span<const double> c, double T, std::span<double> w) = nullptr;
  // Id of the surface mechanism of that name, 0 when none.
  int (*surface_index)(std::string_view name) = nullptr;
};
// The reaction library's evaluations.
EvaRates EVA_library_rates();

// Integrator of the run, and the linear solver of the BDF integrator
// (automatic: dense LU for small tanks, sparse LU for large ones with an
// exact Jacobian).
enum class EvaIntegrator { limex, bdf };
enum class EvaLinearSolver { automatic, dense, klu, band };

struct EvaState {
  // Counts, fixed by EVA_allocate.
  int ng = 0, nl = 0, ns = 0, nall = 0, nphases = 0, ncs = 0;

  // Scalars (SI).
  double p = 101325.0;
  double T = 0.0;
  double H = 0.0;
  double Textern = 0.0;
  double V_gas = 0.0;  // initial gas volume
  double V_liq = 0.0;
  double A = 0.0;  // interface area, also wall and heat-exchange area
  double kW = 0.0;
  double Qconst = 0.0;
  bool textern_switch = false;
  bool surfchem = false;
  bool gaschem = false;  // read and kept, not used by the model
  double cov_relax = 1.0;
  double sdot_relax = 1.0;
  double Diff = 1e-9;
  double mdot_in = 0.0, vdot_in = 0.0;
  std::string T_in_text;
  double mdot_out = 0.0, vdot_out = 0.0;
  double atol = 1e-20, rtol = 1e-6, h_ini = 1e-10, h_max = 1.0;
  EvaIntegrator integrator = EvaIntegrator::limex;
  EvaLinearSolver linear_solver = EvaLinearSolver::automatic;

  // Temperature profile, in input order.
  std::vector<double> profile_t, profile_T;
  // The piece [profile_t[k], profile_t[k+1]] of the integration's current
  // segment (EVA_select_profile_piece), -1 when none is chosen.
  int profile_piece = -1;

  // Work arrays (names as in the model's description).
  std::vector<double> ngas, cg, fracg_in, fracg_out, gdot;  // ng
  std::vector<double> xg0, xg;  // mole fractions: of <GASPHASE> at the start, of the tank gas
  std::vector<double> nliq, cl, ldot;                            // nl
  std::vector<double> c_s;                                       // ncs
  std::vector<double> cov, covdot, cov_start;                    // ns
  std::vector<double> c, prodrate, jflux, jsflux, sdotg, sdotl, ndot_in, ndot_out;  // nall (at least 1)

  // Species data taken once from the species library.
  std::vector<double> Mg;                 // molar masses of the gas species
  std::vector<double> Ml, rho_l;          // molar masses and densities of the liquid species
  std::vector<int> phase_of;              // phase number of each liquid species
  std::vector<std::vector<int>> phase_members;  // 0-based liquid indexes of each phase
  std::vector<int> surf_ref;              // registry index of each surface species
  std::vector<double> cov_factor;         // sigma / Gamma of each surface species
  // The temperatures where two fits of a species meet, ascending (formed on
  // first use): the caloric relation's slope needs a secant only near them.
  std::vector<double> fit_switches;
  bool fit_switches_ready = false;

  // Model set-up: the rate evaluations, and whether the interface mechanism
  // is evaluated (area and mechanism present; fixed by EVA_prepare_model).
  EvaRates rates = EVA_library_rates();
  bool interface = false;
  // Least volume over which the gas is spread for its concentrations (set
  // by EVA_prepare_model; 0 before).
  double V_floor = 0.0;
};

// The process-wide reactor state.
EvaState& EVA_state();
// Closes the plot file, empties the state and restores every default, the
// reaction library's rate evaluations included (for tests and start-up).
void EVA_reset();

// ---- state and helpers ----------------------------------------------------------

// Takes the counts from the species library and allocates the zeroed work arrays.
void EVA_allocate();
// Frees the work arrays.
void EVA_release();

// Number of unknowns: ng + nl + ns + 2 + EVA_wall_unknowns().
int EVA_unknowns();
// Wall-side concentrations among the unknowns: ng with wall chemistry, else 0.
int EVA_wall_unknowns();

// External temperature at time t: linear in the profile, held constant
// before its first and after its last entry. At a time with two entries
// (a jump) it is the earlier entry's value, unless the chosen piece begins
// there: within the chosen piece, ends included, the piece's own line is
// evaluated.
double EVA_textern(double t);
// Slope dTextern/dt at t: the chosen piece's within it, elsewhere that of
// the piece that begins at or before t (0 before the first and after the
// last entry).
double EVA_profile_slope(double t);
// Chooses the piece of the profile that an integration segment starting at
// t_from lies in: the last entry at or before t_from begins it, so that at a
// jump the segment sees the later value. None (-1) before the first and at
// or after the last entry.
void EVA_select_profile_piece(double t_from);

double EVA_gas_volume();
double EVA_phase_volume(int phase);
double EVA_total_volume();
double EVA_total_mass();
double EVA_phase_mass(int phase);
// Liquid volume over interface area.
double EVA_film_thickness();
double EVA_interface_area();
// Enthalpy of the gas and liquid contents at T, J.
double EVA_enthalpy(double T);
// Heat capacity of the gas contents at T, J/K.
double EVA_gas_heat_capacity(double T);
// Fills cg, cl and the registry vector c from the amounts at the state's T
// and p. The gas is spread over its volume plus 1e-10 of the total volume,
// and over at least V_floor.
void EVA_concentrations();
// Share of the outlet flow that leaves the tank: 1, or less while the gas is
// spread over V_floor (an almost empty tank), so that the outflow vanishes
// with the gas as its concentrations do.
double EVA_outflow_share();

// Solution vector from the state, and the state from a solution vector.
void EVA_state_to_y(std::span<double> y);
void EVA_y_to_state(std::span<const double> y);

// ---- model ----------------------------------------------------------------------

// Replaces the evaluations used by the model (tests use small mechanisms of their own).
void EVA_set_rates(const EvaRates& rates);
const EvaRates& EVA_rates();

// Prepares what the model needs that does not depend on the state; called
// once after the input has been read.
void EVA_prepare_model();

// Model function of the integrator: f(t, y) and the diagonal B of B y' = f.
void EVA_residual(int n, int& nz, double t, const double* y, double* f, double* B, int* ir, int* ic,
                  int& fcn_info);
// Bulk production rates at the state's amounts, added with volume V to f.
void EVA_bulk_rates(double V, double* f);
// Whether EVA_jacobian gives exact derivatives of every row of this tank:
// the reaction library's bulk and surface rates, heat exchange, an inlet
// and an outlet (volume flux, mass flux, residence time or one that holds
// the volume), in a tank of one gas phase or one with liquid phases, an
// interface and wall chemistry, Peng-Robinson species included. The
// driver hands the integrator EVA_jacobian only then; for other tanks the
// integrator's own difference quotients are cheaper.
bool EVA_exact_jacobian();
// Jacobian dF/dy of the model where EVA_exact_jacobian holds; elsewhere it
// fails with jac_info = -1.
void EVA_jacobian(int n, double t, const double* y, const double* ys, double* J, int ldJ, int ml, int mu,
                  int flag, int& jac_info);
// Adds to the dense Jacobian J (n x n, leading dimension ldJ) at y the
// derivatives of the bulk reaction terms in the gas and liquid rows: the gas
// with the liquids left out, and each liquid phase with the gas and the
// other phases left out, as EVA_residual evaluates them.
void EVA_jacobian_bulk(int n, const double* y, double* J, int ldJ);
// Whether EVA_jacobian_surface gives exact derivatives: the reaction
// library's surface rates.
bool EVA_exact_surface_jacobian();
// Adds to the dense Jacobian J (n x n, leading dimension ldJ) at y the
// derivatives of the surface terms: the interface in the gas and liquid
// rows, and with wall chemistry the wall in the gas and liquid rows, the
// coverage rows (cov_relax covdot) and the film rows, which it gives
// whole (Diff (cg - c_s) included). Rows of other terms are left to the
// caller. False, adding nothing, where it is not exact or the tank has
// neither interface nor wall chemistry.
bool EVA_jacobian_surface(int n, const double* y, double* J, int ldJ);
// Forgets what the derivatives keep of the model (called by EVA_prepare_model).
void EVA_forget_surface_jacobian();

// Compressed-column pattern (0-based) of the model's Jacobian df/dy without
// its rank-one part, for tanks where EVA_exact_jacobian() holds; fixed for
// the run (structural: an entry that is zero now but can become non-zero is
// in it; every diagonal entry is in it). Tanks with liquids, an interface or
// wall chemistry, small systems, have every entry in it and no rank-one
// part. Built on first call after EVA_prepare_model.
struct EvaSparsePattern {
  int n = 0;
  std::vector<int> colptr;  // n + 1
  std::vector<int> rowind;  // nnz, ascending within each column
};
const EvaSparsePattern& EVA_sparse_pattern();
// df/dy = S + u v^T at (t, y): S's values in the pattern's order into
// `values` (nnz), the rank-one factors into u and v (length n each; v = 0 and
// u = 0 when the tank has no rank-one part). jac_info < 0 on failure.
// The rank-one part is the gas rows' response to the gas volume and the
// outflow's to the tank composition by volume (v = 1 on the gas columns); a
// mass-flux outlet's response to the composition by mass, and the response
// of an outlet that holds the volume to everything that changes its rate,
// are a dense gas block of S. EVA_jacobian is S + u v^T densified.
void EVA_sparse_jacobian(double t, const double* y, double* values, double* u, double* v, int& jac_info);
// The same for a Newton iteration matrix, which may be approximate: a
// collision partner's efficiencies reach only the entries the pattern has
// without them (the gas species that take part in a row directly, and the
// diagonal). Third bodies would otherwise fill whole rows of S and, in a
// large mechanism, most of its LU factors. u v^T is the exact one.
const EvaSparsePattern& EVA_iteration_pattern();
void EVA_iteration_jacobian(double t, const double* y, double* values, double* u, double* v, int& jac_info);

// ---- input ----------------------------------------------------------------------

// Readers of <OSKA> (its tag just taken) and of its children.
void EVA_read_reactor();
void EVA_read_tprofile();
void EVA_read_phase();
void EVA_read_surface();
void EVA_read_wall();
void EVA_read_inlet();
void EVA_read_outlet();
// After <OSKA>: refuses a start whose temperature nothing fixes (a tank
// without gas or liquid, without the forced temperature or a heat exchange),
// and an empty tank with an inlet but without a positive V_gas.
void EVA_check_start();
// Liquid index of `name` when it belongs to phase `phase`, else -1.
int EVA_phase_species(std::string_view name, int phase);

// ---- output ---------------------------------------------------------------------

// Creates oska.plt and writes its column header. A plot file that cannot be
// opened or written is reported ("cannot write oska.plt: <reason>") and
// makes these operations return false.
bool EVA_write_header();
// One record: progress line on standard output and a data line in oska.plt.
bool EVA_write_step(double t, std::span<const double> y, std::span<const double> ys);
// Closes oska.plt (nothing when it is not open); false when the file failed
// to open, write or close (a failure not yet reported is reported here).
bool EVA_close_output();
// The progress line (30 characters): t, Textern and T in fields of 10 characters.
std::string EVA_progress_line(double t, double Textern, double T);
