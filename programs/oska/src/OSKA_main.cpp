// Driver: start-up, the one-step time loop with its recovery rule, and the
// orderly end.
#include "OSKA_main.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "EVA.h"
#include "OSKA_bdf.h"
#include "OSKA_checks.h"
#include "OSKA_csv.h"
#include "OSKA_flows.h"
#include "OSKA_names.h"
#include "OSKA_progress.h"
#include "OSKA_record.h"
#include "OSKA_rop.h"
#include "OSKA_start.h"
#include "OSKA_steady.h"
#include "OSKA_stops.h"
#include "OSKA_summary.h"
#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "input/PLTout.h"
#include "limex/limex_class.h"
#include "limex/xlimex.h"
#include "quillax/QXS.h"
#include "quillax/QXSL.h"
#include "quillax/QX_header.h"
#include "quillax/modQXR.h"
#include "utils90/exceptions.h"
#include "utils90/heap.h"
#include "utils90/listout.h"
#include "washcoat/QX_ReadData.h"
#include "washcoat/WC_profile.h"

namespace {

constexpr const char* kInputFile = "oska.inp";


// Temperature, enthalpy and concentrations at t = 0.
void initial_state() {
  EvaState& s = EVA_state();
  const double T0 = START_temperature();
  s.T = T0;
  s.Textern = EVA_textern(0.0);
  s.H = EVA_enthalpy(T0);
  // A tank without gas (no <GASPHASE>) has no gas volume: its gas
  // concentrations are 0, as the model's own concentrations make them.
  const double V = EVA_gas_volume();
  for (size_t i = 0; i < s.cg.size(); ++i) s.cg[i] = V > 0.0 ? s.ngas[i] / V : 0.0;
  std::copy(s.cg.begin(), s.cg.end(), s.c_s.begin());
  if (!s.surfchem) std::fill(s.cov.begin(), s.cov.end(), 0.0);
  s.cov_start = s.cov;
  START_wall_state();
}

void fill_solver(LimexSolver& solver, int n, double t_first_stop) {
  const EvaState& s = EVA_state();
  solver.n = n;
  solver.t = 0.0;
  solver.t_End = t_first_stop;
  solver.h = s.h_ini;
  EVA_state_to_y(std::span<double>(solver.y.data(), static_cast<size_t>(n)));
  for (int i = 1; i <= n; ++i) {
    solver.ys(i) = 0.0;
    solver.rTol(i) = s.rtol;
    solver.aTol(i) = s.atol;
    solver.positive(i) = 0;
  }
  solver.Iopt.clear();
  solver.Iopt(6) = s.surfchem ? 1 : 0;  // consistent initial values of the algebraic components
  solver.Iopt(7) = OSKA_model_jacobian() ? 1 : 0;
  solver.Iopt(8) = n;                   // full Jacobian
  solver.Iopt(9) = n;
  solver.Iopt(10) = 1;                  // reuse of the Jacobian
  solver.Iopt(12) = 1;                  // return after every accepted step
  solver.Ropt.clear();
  solver.Ropt(1) = s.h_max;
  solver.status.clear();
}

// The failure line on standard output as specified; its meaning follows on
// standard error, so that standard output keeps its layout.
void failure_line(int error) {
  LIST_write("Limex integration failed (error ", error, ")");
  SUMMARY_failure(error);
  std::fflush(stdout);
  std::fprintf(stderr, " error %d means: %s\n", error, OSKA_error_meaning(error).c_str());
}

}  // namespace

std::string OSKA_usage() {
  return "Usage: oska [--help | -h | --version]\n"
         "\n"
         "Simulates the well-mixed tank reactor described in oska.inp in the current\n"
         "folder. The program takes no other arguments.\n"
         "\n"
         "Reads:  oska.inp, and the data files it names (thermdata, moldata, the\n"
         "        mechanism files), found through its data path; species.map, when\n"
         "        present, for the mechanism's own species names.\n"
         "Writes: oska.plt (one record per accepted step), oska.summary, oska.csv\n"
         "        when asked for (csv yes), oska.rop.csv and oska.elements.csv with\n"
         "        rop_times; progress and messages on standard output, the summary\n"
         "        again on standard error.\n"
         "\n"
         "Exit status:\n"
         "  0  the run reached the last time of <T-PROFILE>\n"
         "  1  an input error: the message names the file, the line and the item\n"
         "  2  the integration stopped abnormally, steady yes found no steady state,\n"
         "     oska.plt could not be written, or the command line was refused\n"
         "\n"
         "Manual: docs/input-reference.md\n";
}

void OSKA_command_line(int argc, const char* const* argv) {
  if (argc <= 1) return;
  const std::string_view first = argv[1];
  const bool help = first == "--help" || first == "-h", version = first == "--version";
  if (argc == 2 && help) {
    std::fputs(OSKA_usage().c_str(), stdout);
    std::exit(0);
  }
  if (argc == 2 && version) {
    std::printf("oska %s\n", OSKA_VERSION);
    std::exit(0);
  }
  // The first argument that has no place: an unknown one, or one after an option.
  const char* refused = help || version ? argv[2] : argv[1];
  std::fprintf(stderr, "oska: refused argument \"%s\"\n\n%s", refused, OSKA_usage().c_str());
  std::exit(OSKA_USAGE_ERROR);
}

void EVA_setup() {
  INP_init();
  if (!INP_open(INP_MAIN_FILE, kInputFile)) {
    LIST_write("ERROR: can't open file ", kInputFile);
    INP_stop(1);
  }
  QX_ReadData();
  QX_header("QUILLAX * OSKA", "Well-mixed tank reactor: gas, liquid and surface chemistry", {}, {},
            std::string_view(" "));
  EVA_allocate();
  OSKA_check_species_data();
  NAMES_load();
  if (INP_tag("OSKA", 1, 1)) {
    EVA_read_reactor();
    EVA_check_start();
  }
  INP_check_end();
  INP_close(INP_MAIN_FILE);
}

void OSKA_main() {
  QXSL_enable();
  EVA_setup();
  EVA_run();
}

void OSKA_reset() {
  for (int handle = 1; handle <= PLT_MAX_HANDLE; ++handle) PLT_close(handle);
  EVA_reset();
  OSKA_progress_reset();
  SUMMARY_reset();
  NAMES_reset();
  FLOW_reset();
  CSV_reset();
  ROP_reset();
  START_reset();
  STEADY_reset();
  QXWC_Reset();
  QXR_Reset();
  QXS_reset();
  LIMEX_reset();
  COND_reset_all();
  INP_reset();
}

namespace {

// The heap the run takes beyond what reading took, made present in one call
// rather than page by page: about 20 KB per gas species and 24 bytes per
// pair of them (the Jacobian's gas block and its layouts), as measured on
// mechanisms of 9 to 631 species.
void prefault_run_heap() {
  const size_t ng = static_cast<size_t>(std::max(EVA_state().ng, 0));
  UTL_prefault_heap(20 * 1024 * ng + 24 * ng * ng);
}

}  // namespace

void EVA_run() {
  prefault_run_heap();
  EVA_prepare_model();
  initial_state();
  if (EVA_state().integrator == EvaIntegrator::bdf) OSKA_run_bdf();

  const int n = EVA_unknowns();
  const OskaStops stops = OSKA_run_stops();
  EVA_select_profile_piece(0.0);
  LimexSolver solver;
  LimexSolver_init(solver, n);
  fill_solver(solver, n, stops.segment_end(0.0));
  const auto y = [&] { return std::span<double>(solver.y.data(), static_cast<size_t>(n)); };
  const auto ys = [&] { return std::span<const double>(solver.ys.data(), static_cast<size_t>(n)); };
  OskaRun run;
  OSKA_run_begin(run, solver.t, y(), ys());
  const double t_end = EVA_state().profile_t.back();
  const int consistent_start = solver.Iopt(6);
  while (run.written && t_end > solver.t) {
    xlimex(solver, EVA_residual, EVA_jacobian);
    run.statistics.take(solver.Iopt(28), solver.Iopt(24) + solver.Iopt(25), solver.Iopt(29), solver.Iopt(26));
    const int error = solver.status(1);
    // -48 comes after an accepted step; the next call continues it with
    // the integrator's control as it stands.
    if (error >= 0 || error == LIMEX_ERR_STEPS) {
      if (!OSKA_run_record(run, solver.t, y(), ys())) break;
      if (solver.t == solver.t_End && t_end > solver.t) {
        // The next segment: a fresh start, as at t = 0 with h_ini, from
        // values made consistent with the inputs after the stop (a jump may
        // start transients far shorter than the steps before it).
        EVA_select_profile_piece(solver.t);
        OSKA_run_stop(solver.t, y());
        solver.t_End = stops.segment_end(solver.t);
        solver.h = EVA_state().h_ini;
        solver.Iopt(16) = 0;
        solver.Iopt(6) = 1;
        run.statistics.close_segment();
      }
    } else {
      failure_line(error);
      if (!OSKA_run_failure(run)) break;
      OSKA_run_restore(run, y());
      solver.Iopt(16) = 0;
      solver.Iopt(6) = consistent_start;
      if (stops.starts_segment(solver.t)) {
        // The last good state is the one before the stop.
        OSKA_run_stop(solver.t, y());
        solver.Iopt(6) = 1;
      }
    }
  }
  LimexSolver_free(solver);
  OSKA_run_finish(run);
}
