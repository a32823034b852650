// Texts written by the integrator: option box, step lines, step-size
// reductions, solution output and error boxes.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "limex_internal.h"

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// One line of the option box: starts in column 10, closed in column 66.
std::string box_line(const std::string& text) {
  std::string line = std::string(9, ' ') + text;
  if (line.size() < 65) line.resize(65, ' ');
  return line + "|";
}

std::string box_rule() { return std::string(9, ' ') + std::string(57, '-'); }

}  // namespace

void LIMEX_print_line(std::FILE* out, const std::string& line) {
  std::fputs(line.c_str(), out);
  std::fputc('\n', out);
}

void LIMEX_print_option_box(const LimexSolver& s) {
  const LimexWork& w = *s.work;
  const auto& I = s.Iopt;
  std::vector<std::string> lines;
  lines.push_back("| Integration options:");
  lines.push_back("|");
  lines.push_back(format("| Number of equations: %5d", s.n));
  lines.push_back(format("| Integration between %13.6e and %13.6e", s.t, s.t_End));
  lines.push_back(I(5) == 1 ? "| Matrix B is non-singular" : "| Matrix B may be singular");
  lines.push_back(I(6) == 1 ? "| Determination of consistent initial values"
                            : "| No determination of consistent initial values");
  lines.push_back(I(7) == 1 ? "| Analytical Jacobian"
                            : "| Numerical difference approximation for the Jacobian");
  lines.push_back(format("| Lower bandwidth of the Jacobian: %5d", I(8)));
  lines.push_back(format("| Upper bandwidth of the Jacobian: %5d", I(9)));
  lines.push_back(I(10) == 1 ? format("| Reuse of the Jacobian, ThMin = %10.3e", LIMEX_THMIN)
                             : "| No reuse of the Jacobian");
  lines.push_back(I(11) == 0
                      ? format("| rTol, aTol used as scalars:%10.3e%10.3e", s.rTol(1), s.aTol(1))
                      : "| rTol, aTol used as vectors");
  if (I(12) == 0)
    lines.push_back("| One step mode is off");
  else if (I(12) == 1)
    lines.push_back("| One step mode is on");
  else
    lines.push_back("| One step mode is on at dense output points");
  switch (w.dense_mode) {
    case 1:
      lines.push_back(format("| Dense output at %5d points of [t, t_End]", w.dense_points));
      break;
    case 2:
      lines.push_back(format("| Dense output at %5d points in every step", w.dense_points));
      break;
    case 3:
      lines.push_back(format("| Dense output at most %12.5e apart", s.Ropt(2)));
      break;
    default:
      lines.push_back("| No dense output");
  }
  lines.push_back(I(17) == 1 ? format("| Integration beyond t_End up to %12.5e", s.Ropt(3))
                             : "| No integration beyond t_End");
  if (I(18) == 0)
    lines.push_back("| No plot of the Jacobian");
  else
    lines.push_back(format("| Plot of the Jacobian of step %5d", I(18) < 0 ? 0 : I(18)));
  lines.push_back(s.Ropt(1) > 0 ? format("| Maximum stepsize: %12.5e", s.Ropt(1))
                                : "| No upper limit for stepsize");
  std::FILE* out = w.mon;
  LIMEX_print_line(out, "");
  LIMEX_print_line(out, box_rule());
  for (const auto& l : lines) LIMEX_print_line(out, box_line(l));
  LIMEX_print_line(out, box_rule());
  LIMEX_print_line(out, "");
}

void LIMEX_print_step_header(const LimexSolver& s) {
  std::FILE* out = s.work->mon;
  LIMEX_print_line(out, " Step-Nr.   F-calls         t             Stepsize      used/aimed stage");
  LIMEX_print_line(out, " " + std::string(73, '-'));
}

void LIMEX_print_step_line(const LimexSolver& s, long step, bool jac_new, double t,
                           double H, int used, int aimed) {
  const LimexWork& w = *s.work;
  LIMEX_print_line(w.mon, format(" %5ld%c%10ld%15.5e%15.5e%9d%8d", step, jac_new ? '*' : ' ',
                                 w.nfcn + w.nfcn_jac, t, H, used, aimed));
}

void LIMEX_print_reduction(const LimexSolver& s, int count, LimexReduction why, int value,
                           double factor) {
  std::string reason;
  switch (why) {
    case LimexReduction::NoConvergence:
      reason = ". Stepsize reduction (no conv.in extrap.) ";
      break;
    case LimexReduction::Singular:
      reason = ". Stepsize reduction ( singular matrix  ) ";
      break;
    case LimexReduction::Negative:
      reason = format(". Stepsize reduction (y(%5d ) not pos.) ", value);
      break;
    case LimexReduction::FcnInfo:
      reason = format(". Stepsize reduction ( FcnInfo : %5d ) ", value);
      break;
  }
  LIMEX_print_line(s.work->mon, format(" %3d", count) + reason + format("by %10.3f", factor));
}

void LIMEX_print_values(const LimexSolver& s, const char* title, double t, const double* v) {
  std::FILE* out = s.work->sol;
  LIMEX_print_line(out, "");
  LIMEX_print_line(out, title + format("%18.9e", t));
  std::string line;
  for (int i = 0; i < s.n; ++i) {
    line += format("%18.9e", v[i]);
    if ((i + 1) % 4 == 0 || i + 1 == s.n) {
      LIMEX_print_line(out, line);
      line.clear();
    }
  }
}

void LIMEX_print_solution(const LimexSolver& s, bool initial, double t) {
  LIMEX_print_values(s, initial ? "   Initial solution values at t = " : " Solution values at t = ",
                     t, s.y.data());
}

void LIMEX_print_civ_done(const LimexSolver& s, int passes, double residual, int column,
                          int substep) {
  LIMEX_print_line(s.work->mon,
                   format(" CIVs computed in %3d Newton steps, scaled residual = %10.3e,"
                          " step/stage = %2d/%2d",
                          passes, residual, column, substep));
}

std::vector<std::string> LIMEX_error_lines(const LimexSolver& s, int code) {
  const LimexWork* w = s.work.get();
  const int comp = w ? w->error_component : 0;
  const double val = w ? w->error_value : 0;
  std::vector<std::string> l;
  const std::string indent(13, ' ');
  if (code <= -4 && code >= -21) {
    const int i = -code - 3;
    l.push_back(format("LIMEX error: Iopt(%2d) = %d is out of range", i, s.Iopt(i)));
    return l;
  }
  switch (code) {
    case LIMEX_ERR_N:
      l.push_back(format("LIMEX error: number of equations n = %d", s.n));
      l.push_back(indent + format("is not in 1 ... %d", s.nMax));
      break;
    case LIMEX_ERR_RTOL:
      l.push_back(format("LIMEX error: rTol(%d) = %10.3e is not positive", comp, val));
      break;
    case LIMEX_ERR_ATOL:
      l.push_back(format("LIMEX error: aTol(%d) = %10.3e is negative", comp, val));
      break;
    case LIMEX_ERR_ROPT1:
      l.push_back(format("LIMEX error: Ropt(1) = %10.3e is negative", s.Ropt(1)));
      break;
    case LIMEX_ERR_ROPT2:
      l.push_back(format("LIMEX error: Ropt(2) = %10.3e is not positive", s.Ropt(2)));
      l.push_back(indent + "but dense output mode 3 needs it");
      break;
    case LIMEX_ERR_INITIAL_NEGATIVE:
      l.push_back(format("LIMEX error: initial value y(%d) = %10.3e is negative", comp, val));
      l.push_back(indent + "but the component must not become negative");
      break;
    case LIMEX_ERR_FCN_FIRST:
      l.push_back(format("LIMEX error: FcnInfo = %d in the first call of Fcn", comp));
      l.push_back(indent + "of an integration step");
      break;
    case LIMEX_ERR_NZMAX:
      l.push_back(format("LIMEX error: more than nzmax = %d non-zero entries in B", s.nzmax));
      break;
    case LIMEX_ERR_FCN_JACOBIAN:
      l.push_back(format("LIMEX error: FcnInfo = %d while computing the Jacobian", comp));
      break;
    case LIMEX_ERR_JAC:
      l.push_back(format("LIMEX error: JacInfo = %d in the Jacobian routine", comp));
      break;
    case LIMEX_ERR_LU_ARGUMENT:
      l.push_back(format("LIMEX error: LU factorisation reports error %d", s.status(2)));
      break;
    case LIMEX_ERR_INDEX:
      l.push_back("LIMEX error: problem not solvable with LIMEX, ");
      l.push_back(indent + "probably index of system is > 1");
      break;
    case LIMEX_ERR_INCONSISTENT:
      l.push_back("LIMEX error: problem not solvable with LIMEX, ");
      l.push_back(indent + "initial data inconsistent or");
      l.push_back(indent + "index of the system is > 1");
      break;
    case LIMEX_ERR_NEGATIVE:
      l.push_back(format("LIMEX error: component y(%d) became negative", comp));
      l.push_back(indent + "although it must not");
      break;
    case LIMEX_ERR_REDUCTIONS:
      l.push_back("LIMEX error: more than 20 stepsize reductions in one step");
      break;
    case LIMEX_ERR_SINGULAR:
      l.push_back("LIMEX error: iteration matrix is singular");
      break;
    case LIMEX_ERR_STEPS:
      l.push_back("LIMEX error: more than 10000 integration steps");
      break;
    case LIMEX_ERR_NEWTON:
      l.push_back("LIMEX error: more than 10 Newton steps needed for");
      l.push_back(indent + "the consistent initial values");
      break;
    case LIMEX_ERR_STEP_TOO_SMALL:
      l.push_back(format("LIMEX error: stepsize too small, H = %10.3e", val));
      break;
    default:
      l.push_back(format("LIMEX error: unknown error %d", code));
  }
  return l;
}

void LIMEX_print_error(const LimexSolver& s, int code) {
  std::FILE* out = s.work ? s.work->mon : stdout;
  if (out == nullptr) out = stdout;
  const std::string rule = " " + std::string(64, '*');
  LIMEX_print_line(out, "");
  LIMEX_print_line(out, rule);
  for (const auto& l : LIMEX_error_lines(s, code)) LIMEX_print_line(out, " *** " + l);
  LIMEX_print_line(out, rule);
  LIMEX_print_line(out, format(" *** LIMEX error code is: %3d", code));
  if (s.status(3) == 1)
    LIMEX_print_line(out, " *** The error occurred in the computation of consistent initial values");
}
