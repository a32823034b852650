// Internal storage and helpers shared by the integrator's source files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "limex/limex_class.h"

// Largest table size (number of extrapolation columns).
inline constexpr int LIMEX_KM_MAX = 7;
// Unit round-off used by all tests of the integrator.
inline constexpr double LIMEX_EPS = 1e-16;
// Threshold for renewing the Jacobian between steps.
inline constexpr double LIMEX_THMIN = 0.02;
// Step limit between two first calls, or between a first call and the
// continuation after a -48 return (and between two such continuations).
inline constexpr int LIMEX_MAX_STEPS = 10000;

struct LimexWork {
  // --- sizes of the current first call ---
  int n = 0;
  bool band = false;  // band storage of Jacobian and factors
  int ml = 0, mu = 0;
  int ldJ = 0, ldF = 0;  // leading dimensions of Jacobian and factors

  // --- storage, sized by LimexSolver_init for nMax unknowns ---
  std::vector<double> scal;          // scaling weights
  std::vector<double> f0, F0;        // f and defect f - B ys of the step's first call
  std::vector<double> f;             // f of a substep / perturbed call
  std::vector<double> ystart;        // y at the start of the step
  std::vector<double> ysstart;       // ys at the start of the step
  std::vector<double> yi;            // current substep value
  std::vector<double> x;             // scaled increment of a substep
  std::vector<double> x1;            // first increment of a column (scaled)
  std::vector<double> z, d;          // correction iteration vectors (scaled)
  std::vector<double> delta1;        // |scaled first increment| of column 1 (index test)
  std::vector<double> T, Td, Tp;     // tableaux: values, end and start derivatives (km x n)
  std::vector<double> rowT, rowTd, rowTp;  // newest column before extrapolation
  std::vector<double> B0, Bi;        // B entries of the first call / of a substep
  std::vector<int> ir0, ic0, iri, ici;
  int nz0 = 0, nzi = 0;
  std::vector<double> jac;           // scaled, negated Jacobian
  std::vector<double> lu;            // factors of the iteration matrix
  std::vector<int> ipiv;
  std::vector<double> dq;            // perturbations of a difference-quotient group
  std::vector<unsigned char> isdiff; // differential components (CIV)
  std::vector<double> dense;         // y0, yp0, y1, yp1 of the last step, dense values

  // --- order and step-size control ---
  int km = 5, kmax = 4, k = 4;
  int kappa = 1;
  double qkappa = 1, Wstar = 0;
  double A[LIMEX_KM_MAX + 2] = {};
  double alpha[LIMEX_KM_MAX + 2][LIMEX_KM_MAX + 2] = {};
  int blk[LIMEX_KM_MAX + 2] = {};
  double tol = 0;
  double hmax_eff = 0;
  double H = 0;
  bool started = false;       // a first call has initialised the control
  bool jac_valid = false;     // a Jacobian is available for reuse
  bool renew_jac = true;      // evaluate a new Jacobian at the next step
  bool jac_new_this_step = false;

  // --- statistics (copied to Iopt(24..29)) ---
  long nfcn = 0, nfcn_jac = 0, nlu = 0, nsolve = 0, nsteps = 0, njac = 0;
  long steps_before_limit = 0;  // nsteps when the step limit last started counting

  // --- output ---
  int monitor = 0;
  std::FILE* mon = nullptr;
  std::FILE* sol = nullptr;
  std::FILE* dout = nullptr;
  int dense_mode = 0;
  int dense_points = 0;
  double dense_t0 = 0, dense_t1 = 0;
  int dense_next = 0;           // next point index of mode 1
  bool plot_done = false;
  int error_component = 0;      // component named in some error messages
  double error_value = 0;       // value named in some error messages
};

// Output channel: 6 (and 0) is standard output, any other number k writes
// to the file "fort.k", opened on first use.
std::FILE* LIMEX_channel(int unit);

// First-call input checks in their fixed order; returns 0 or the error code.
int LIMEX_check_input(LimexSolver& s);

// --- linear algebra (xlimex_linalg.cpp) ---
double LIMEX_nrm2(int n, const double* x);
void LIMEX_copy(int n, const double* x, double* y);
void LIMEX_axpy(int n, double a, const double* x, double* y);
void LIMEX_scal(int n, double a, double* x);

// Defect F = f - B ys from a triplet list.
void LIMEX_defect(int n, const double* f, int nz, const double* B, const int* ir,
                  const int* ic, const double* ys, double* F);
// Scaled Jacobian at (t, y) by difference quotients or the caller's routine.
// Returns 0, -35 or -36.
int LIMEX_jacobian(LimexSolver& s, LimexFcn fcn, LimexJac jac, double t);
// Factorises D^-1 (B/Hj - J) D with the B triplets given. Returns 0, a
// positive value for a singular matrix, or the negative LAPACK code.
int LIMEX_factor(LimexSolver& s, double Hj, int nz, const double* B,
                 const int* ir, const int* ic);
// Marks in isdiff the differential components: the column indexes of the
// non-zero entries of B.
void LIMEX_mark_differential(LimexSolver& s, int nz, const double* B, const int* ic);
// Sets the stored Jacobian's columns j with drop[j] != 0 to zero.
void LIMEX_drop_jacobian_columns(LimexSolver& s, const unsigned char* drop);
// Solves with the factors for a scaled right-hand side, in place.
void LIMEX_solve_scaled(LimexSolver& s, double* x);
// d := (Bdiff / Hj) z in scaled variables, Bdiff = Ba - Bb.
void LIMEX_scaled_Bdiff(LimexSolver& s, double Hj, const double* zs, double* d);

// --- messages (xlimex_output.cpp) ---
void LIMEX_print_option_box(const LimexSolver& s);
void LIMEX_print_step_header(const LimexSolver& s);
void LIMEX_print_step_line(const LimexSolver& s, long step, bool jac_new,
                           double t, double H, int used, int aimed);
enum class LimexReduction { NoConvergence, Singular, Negative, FcnInfo };
void LIMEX_print_reduction(const LimexSolver& s, int count, LimexReduction why,
                           int value, double factor);
void LIMEX_print_error(const LimexSolver& s, int code);
void LIMEX_print_solution(const LimexSolver& s, bool initial, double t);
// A titled block of n values, four per line, on the solution channel.
void LIMEX_print_values(const LimexSolver& s, const char* title, double t, const double* v);
void LIMEX_print_civ_done(const LimexSolver& s, int passes, double residual,
                          int column, int substep);
void LIMEX_print_line(std::FILE* out, const std::string& line);
// Lines of the error box for a code (without the code line).
std::vector<std::string> LIMEX_error_lines(const LimexSolver& s, int code);

// --- consistent initial values (xlimex_civ.cpp) ---
// Returns 0 or an error code.
int LIMEX_consistent_initial_values(LimexSolver& s, LimexFcn fcn, LimexJac jac);

// --- dense output and Jacobian picture (xlimex_dense.cpp) ---
// Writes the dense points that fall into the step [t0, t0 + H]; returns the
// number written.
int LIMEX_dense_step(LimexSolver& s, double t0, double H);
// Writes the record's Jacobian pattern to "Jacobian.ps".
void LIMEX_plot_jacobian(const LimexSolver& s, long step);

// Model call with bookkeeping of B. Returns false when nz exceeds nzmax.
bool LIMEX_call(LimexSolver& s, LimexFcn fcn, double t, const double* y,
                double* f, std::vector<double>& B, std::vector<int>& ir,
                std::vector<int>& ic, int& nz, int& info);
