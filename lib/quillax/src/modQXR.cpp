/*
 * Owns the single ReactionState behind the reaction library, together with its lifecycle. QXR_Init
 * clears every table and sizes or reserves it from the capacities. QXR_Free empties the tables but
 * keeps the capacities, monitor level, motz_wise flag and mechanism info. QXR_Reset frees and also
 * returns those to defaults. The other functions hand out references into the state, and
 * capacities are set through QXR_capacities before QXR_Init reads them.
 */
#include "quillax/modQXR.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "input/INP_basics.h"
#include "quillax/QXS.h"
#include "qxr_state.h"
#include "utils90/exceptions.h"

namespace qxr {

ReactionState& state() {
  // The state is allocated once and never destroyed, so the reference stays valid for the whole
  // run, including calls made during program exit.
  static ReactionState* s = new ReactionState;
  return *s;
}

}  // namespace qxr

using qxr::state;

// ---- library tables ------------------------------------------------------------------

QXR_Capacities& QXR_capacities() { return state().caps; }

void QXR_Init() {
  auto& s = state();
  // A negative capacity is treated as zero.
  const auto size = [](int n) { return static_cast<size_t>(std::max(n, 0)); };
  s.gas = QXR_Mechanism{};
  for (auto& m : s.surface) m = QXR_Mechanism{};
  s.info.fill(qxr::MechanismInfo{});
  s.current = 0;
  s.marks_for = 0;
  // rf and inhibition get their full size with zero or default entries; the other tables start
  // empty with only capacity reserved.
  s.rf.assign(size(s.caps.qxrgumax), 0.0);
  s.registry.clear();
  s.registry.reserve(size(s.caps.qxrsmax));
  s.arrhenius.clear();
  s.arrhenius.reserve(size(s.caps.qxrsmax));
  s.stick.clear();
  s.stick.reserve(size(s.caps.qxrssmax));
  s.arrhenius_dep.clear();
  s.arrhenius_dep.reserve(size(s.caps.qxrsdepmax));
  s.stick_dep.clear();
  s.stick_dep.reserve(size(s.caps.qxrsdepmax));
  s.global.clear();
  s.global.reserve(size(s.caps.qxrsgmax));
  s.inhibition.assign(size(s.caps.qxri1max), qxr::Inhibition{});
  s.inhibition_factors.clear();
  s.inhibition_factors.reserve(size(s.caps.qxri2max));
  s.inhibition_summands.clear();
  s.inhibition_summands.reserve(size(s.caps.qxri3max));
  s.user_rates = false;
  s.initialised = true;
  qxr::invalidate();
  INP_at_exit(QXR_Free);
}

void QXR_Free() {
  auto& s = state();
  s.gas = QXR_Mechanism{};
  for (auto& m : s.surface) m = QXR_Mechanism{};
  s.rf = {};
  s.registry = {};
  s.arrhenius = {};
  s.stick = {};
  s.arrhenius_dep = {};
  s.stick_dep = {};
  s.global = {};
  s.inhibition = {};
  s.inhibition_factors = {};
  s.inhibition_summands = {};
  s.user_rates = false;
  s.thermo = {};
  s.g = {};
  s.ln_c0 = {};
  s.gc = {};
  s.h = {};
  s.h_elsewhere = {};
  s.dgc_dT = {};
  s.egc = {};
  s.agc = {};
  s.marks = {};
  s.jacobian_work = {};
  s.inert = {};
  s.current = 0;
  s.marks_for = 0;
  s.initialised = false;
  qxr::invalidate();
}

void QXR_Reset() {
  QXR_Free();
  auto& s = state();
  s.caps = QXR_Capacities{};
  s.monitor = 0;
  s.motz_wise = false;
  s.info.fill(qxr::MechanismInfo{});
}

void QXR_SetMonitor(int level) { state().monitor = level; }
int QXR_Monitor() { return state().monitor; }

QXR_Mechanism& QXR_GasMechanism() { return state().gas; }
// id is 1-based and must lie between 1 and the number of surface mechanisms.
QXR_Mechanism& QXR_SurfaceMechanism(int id) { return state().surface[static_cast<size_t>(id - 1)]; }

// The span refers to rf's storage and is valid only until QXR_Init or QXR_Free replaces rf.
std::span<double> QXR_UserRates() { return state().rf; }

void QXR_RecordError(std::string_view message) { COND_raise(QXS_ERR_MECHANISM(), message); }

namespace qxr {

// The message goes both to the input error report and to the mechanism error condition.
void report_input(std::string_view message) {
  INP_error_message(message);
  QXR_RecordError(message);
}

}  // namespace qxr
