// Run summary, gathered record by record.
#include "OSKA_summary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "EVA.h"
#include "OSKA_names.h"
#include "OSKA_rop.h"
#include "input/STR_proc.h"
#include "quillax/QXSG.h"
#include "quillax/QXSS.h"

namespace {

// Temperature rise that counts as ignition, K.
constexpr double kIgnitionRise = 400.0;
// Part of the run, at its end, judged for steadiness.
constexpr double kSteadyWindow = 0.1;
// Relative change over that window below which the run counts as steady.
constexpr double kSteadyChange = 1e-3;
// Mole fractions and coverages below this are left out of the steadiness.
constexpr double kSteadyFloor = 1e-6;
// Species listed by mole fraction.
constexpr size_t kLargest = 5;
// No quantity tracked yet.
constexpr int kNone = -2;

size_t sz(int n) { return static_cast<size_t>(n); }

// One instance lives in sm(); SUMMARY_begin replaces it with a fresh one, SUMMARY_record updates
// the latest values and running extremes record by record, and SUMMARY_lines only reads it.
struct SummaryState {
  std::chrono::steady_clock::time_point start{};
  double t_end = 0.0;
  bool forced = false;
  long records = 0;
  double T0 = 0.0;
  double t = 0.0, T = 0.0;          // latest record
  std::vector<double> x, cov;       // its gas mole fractions and coverages
  // The previous record's fractions and coverages; SUMMARY_record swaps the vectors, so these hold
  // usable values from the second record on.
  std::vector<double> x_prev, cov_prev;
  double t_ignition = NAN;          // T passed T0 + 400 K
  double t_steepest = NAN, dTdt_max = 0.0;
  double max_rate = 0.0;            // largest relative rate in the last window
  int fastest = kNone;              // what changed at that rate (track_rates)
  bool window_pairs = false;        // a pair of records reached into the window
  int error = 0;                    // last integrator failure
  std::string meaning;              // its meaning when not the default integrator's
  std::vector<std::string> warnings;  // "key = text" lines
  std::vector<std::string> results;   // "key = text" lines after the steadiness
};

// The mechanism's own names (species.map), 0-based.
const std::string& gas_name(size_t i) { return NAMES_gas(static_cast<int>(i) + 1); }
const std::string& surface_name(size_t k) { return NAMES_surface(static_cast<int>(k) + 1); }

// Function-local static, built on first use; SUMMARY_reset assigns a default state to it rather
// than replacing the object.
SummaryState& sm() {
  static SummaryState state;
  return state;
}

// Six significant digits: 0.000123456789 becomes 0.000123457 and 1234567 becomes 1.23457e+06.
std::string number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

std::string line(std::string_view key, std::string_view value) {
  return std::string(key) + " = " + std::string(value);
}

// Largest relative rate of change between the previous record and this one.
// `fastest` counts T as -1, the gas species from 0 and the coverages after them.
void track_rates(double dt, double T_prev) {
  SummaryState& s = sm();
  // Relative rate is the change divided by dt and the larger magnitude of the two values: x going
  // from 0.20 to 0.21 over 2 s gives 0.01 / (2 * 0.21) = 0.0238 per s. A zero scale is skipped, so
  // nothing divides by zero.
  const auto consider = [&](double before, double after, double floor, int what) {
    const double scale = std::max(std::fabs(before), std::fabs(after));
    if (scale < floor || scale == 0.0) return;
    const double rate = std::fabs(after - before) / (dt * scale);
    // The first quantity taken is kept even at rate 0, since fastest starts at kNone; on equal
    // rates the earlier one stays, T before the gas species before the coverages.
    if (rate > s.max_rate || s.fastest == kNone) {
      s.max_rate = rate;
      s.fastest = what;
    }
  };
  // T has no floor, so it counts unless both temperatures are exactly zero.
  consider(T_prev, s.T, 0.0, -1);
  const int ng = static_cast<int>(s.x.size());
  // Mole fractions and coverages below 1e-6 at both records are left out, so traces cannot win
  // with large relative rates.
  for (int i = 0; i < ng; ++i) consider(s.x_prev[sz(i)], s.x[sz(i)], kSteadyFloor, i);
  for (int k = 0; k < static_cast<int>(s.cov.size()); ++k) {
    consider(s.cov_prev[sz(k)], s.cov[sz(k)], kSteadyFloor, ng + k);
  }
}

std::string fastest_name() {
  const SummaryState& s = sm();
  const int ng = static_cast<int>(s.x.size());
  // Negative codes name T; gas species follow from 0, coverages from ng.
  if (s.fastest < 0) return "T";
  if (s.fastest < ng) return "x_" + gas_name(sz(s.fastest));
  return "cov_" + surface_name(sz(s.fastest - ng));
}

}  // namespace

std::string OSKA_error_meaning(int code) {
  // Codes -4 to -21 map onto options 1 to 18: -4 gives Iopt(1), -21 gives Iopt(18).
  if (code <= -4 && code >= -21) {
    return "integrator option Iopt(" + std::to_string(-code - 3) + ") out of range";
  }
  switch (code) {
    case -1: return "number of unknowns out of range";
    case -2: return "a relative tolerance (rtol) is not positive";
    case -3: return "an absolute tolerance (atol) is negative";
    case -27: return "the maximum step size (h_max) is out of range";
    case -28: return "integrator option Ropt(2) out of range";
    case -32: return "a component that must stay positive is negative at the start";
    case -33: return "the model returned an infinite or undefined value at the start of a step";
    case -34: return "the model has more non-zero entries than the integrator allows";
    case -35: return "the model returned an infinite or undefined value while the Jacobian was formed";
    case -36: return "the Jacobian routine reported an error";
    case -39: return "the linear solver was called with an illegal argument";
    case -43: return "the system is not solvable by the integrator (probably of index above 1)";
    case -44: return "inconsistent initial values, or a system of index above 1";
    case -45: return "a component that must stay non-negative became negative";
    case -46: return "more than 20 step-size reductions in one step";
    case -47: return "singular iteration matrix";
    case -48: return "more than 10000 steps since the integrator last started";
    case -49: return "more than 10 Newton steps for consistent initial values";
    case -50: return "step size too small";
    default: return "unknown integrator error";
  }
}

void SUMMARY_reset() { sm() = SummaryState{}; }

void SUMMARY_begin(double t_end, bool forced) {
  SUMMARY_reset();
  SummaryState& s = sm();
  s.start = std::chrono::steady_clock::now();
  s.t_end = t_end;
  s.forced = forced;
}

void SUMMARY_record(double t, std::span<const double> y) {
  SummaryState& s = sm();
  const EvaState& e = EVA_state();
  // The solution vector holds ng gas amounts, nl liquid amounts and ns coverages, then H and T, so
  // T sits at ng + nl + ns + 1.
  const size_t ng = static_cast<size_t>(e.ng), nl = static_cast<size_t>(e.nl), ns = static_cast<size_t>(e.ns);
  const double t_prev = s.t, T_prev = s.T;
  // Swapping moves this record's previous values into x_prev and cov_prev without copying; the
  // stale contents now in x and cov are overwritten below.
  s.x.swap(s.x_prev);
  s.cov.swap(s.cov_prev);

  s.t = t;
  s.T = y[ng + nl + ns + 1];
  const double total = std::accumulate(y.begin(), y.begin() + static_cast<long>(ng), 0.0);
  s.x.resize(ng);
  // Gas amounts become mole fractions by their sum; a zero or negative sum gives all zeros.
  for (size_t i = 0; i < ng; ++i) s.x[i] = total > 0.0 ? y[i] / total : 0.0;
  s.cov.assign(y.begin() + static_cast<long>(ng + nl), y.begin() + static_cast<long>(ng + nl + ns));

  // The first record only fixes T0; rates and ignition need a pair.
  if (s.records++ == 0) {
    s.T0 = s.T;
    return;
  }
  const double dt = t - t_prev;
  // A pair at the same time, such as the steady-state record written again at the last time, or a
  // NaN step, adds nothing and avoids a division by zero.
  if (!(dt > 0.0)) return;
  const double T_ignition = s.T0 + kIgnitionRise;
  // Only the first upward crossing of T0 + 400 K is kept, since t_ignition stays set after it.
  if (std::isnan(s.t_ignition) && T_prev < T_ignition && s.T >= T_ignition) {
    // Linear interpolation within the pair: T0 = 300 K, T_prev = 650 K at 1.0 s and T = 750 K at
    // 1.2 s give 1.0 + 50 * 0.2 / 100 = 1.1 s.
    s.t_ignition = t_prev + (T_ignition - T_prev) * dt / (s.T - T_prev);
  }
  const double dTdt = (s.T - T_prev) / dt;
  if (dTdt > s.dTdt_max) {
    s.dTdt_max = dTdt;
    // The steepest rise is dated at the middle of its pair.
    s.t_steepest = 0.5 * (t_prev + t);
  }
  // A pair that reaches into the window counts: near a steady state the
  // integrator's steps may be longer than the window itself.
  if (t > (1.0 - kSteadyWindow) * s.t_end) {
    s.window_pairs = true;
    track_rates(dt, T_prev);
  }
}

void SUMMARY_failure(int error, std::string_view meaning) {
  sm().error = error;
  sm().meaning = meaning;
}

void SUMMARY_warning(std::string_view key, std::string_view text) { sm().warnings.push_back(line(key, text)); }

void SUMMARY_result(std::string_view key, std::string_view text) { sm().results.push_back(line(key, text)); }

std::vector<std::string> SUMMARY_lines(SummaryEnd end, const SummaryCounts& counts) {
  const SummaryState& s = sm();
  std::vector<std::string> lines;
  switch (end) {
    case SummaryEnd::completed:
      lines.push_back(line("end_state", "completed"));
      lines.push_back(line("end_reason", "reached the last time of <T-PROFILE>"));
      break;
    case SummaryEnd::stopped_abnormally:
      lines.push_back(line("end_state", "stopped_abnormally"));
      lines.push_back(line("end_reason", "integrator error " + std::to_string(s.error) + ": " +
                                             (s.meaning.empty() ? OSKA_error_meaning(s.error) : s.meaning)));
      break;
    case SummaryEnd::tank_empty:
      lines.push_back(line("end_state", "tank_empty"));
      lines.push_back(line("end_reason", "the outlet emptied the tank of gas"));
      break;
    case SummaryEnd::plot_not_written:
      lines.push_back(line("end_state", "plot_not_written"));
      lines.push_back(line("end_reason", "oska.plt could not be written"));
      break;
    case SummaryEnd::steady_not_converged:
      lines.push_back(line("end_state", "steady_not_converged"));
      lines.push_back(line("end_reason", "no steady state found from the state at the last time of <T-PROFILE>"));
      break;
  }
  lines.insert(lines.end(), s.warnings.begin(), s.warnings.end());
  // The time of the latest record, which falls short of the end time when the run stopped early.
  lines.push_back(line("t_end_s", number(s.t)));

  // Ignition: only when the temperature rose by 400 K on its own.
  if (s.forced) {
    lines.push_back(line("ignition", "none (the temperature follows <T-PROFILE>)"));
  } else if (std::isnan(s.t_ignition)) {
    lines.push_back(line("ignition", "none (T did not pass T0 + 400 K)"));
  } else {
    lines.push_back(line("ignition", "yes"));
    lines.push_back(line("ignition_time_T0_plus_400K_s", number(s.t_ignition)));
    lines.push_back(line("ignition_time_max_dTdt_s", number(s.t_steepest)));
    lines.push_back(line("max_dTdt_K_per_s", number(s.dTdt_max)));
  }

  lines.push_back(line("T_initial_K", number(s.T0)));
  lines.push_back(line("T_final_K", number(s.T)));
  std::vector<size_t> order(s.x.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Descending mole fractions; the stable sort keeps species order on ties, then the list is cut
  // to the five largest.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return s.x[a] > s.x[b]; });
  order.resize(std::min(order.size(), kLargest));
  for (size_t i : order) lines.push_back(line("x_" + gas_name(i), number(s.x[i])));
  if (EVA_state().surfchem) {
    for (size_t k = 0; k < s.cov.size(); ++k) {
      lines.push_back(line("cov_" + surface_name(k), number(s.cov[k])));
    }
  }

  if (!s.window_pairs) {
    lines.push_back(line("steady_last_10pct", "unknown (the run ended before the last 10 % of its time)"));
  } else {
    // The window runs from 90 % of t_end to the last record; steady when the largest rate times
    // that length is at most 1e-3. With t_end = 100 s and the last record at 100 s, a rate of 5e-5
    // per s gives 5e-4: yes.
    const double window = s.t - (1.0 - kSteadyWindow) * s.t_end;
    lines.push_back(line("steady_last_10pct", s.max_rate * window <= kSteadyChange ? "yes" : "no"));
    lines.push_back(line("max_relative_rate_last_10pct_per_s", number(s.max_rate)));
    lines.push_back(line("fastest_change_last_10pct", fastest_name()));
  }

  lines.insert(lines.end(), s.results.begin(), s.results.end());
  for (std::string& rop : ROP_summary_lines()) lines.push_back(std::move(rop));
  lines.push_back(line("records", std::to_string(s.records)));
  lines.push_back(line("steps", std::to_string(counts.steps)));
  lines.push_back(line("model_calls", std::to_string(counts.model_calls)));
  lines.push_back(line("jacobians", std::to_string(counts.jacobians)));
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - s.start;
  lines.push_back(line("wall_time_s", number(wall.count())));
  return lines;
}

void SUMMARY_finish(SummaryEnd end, const SummaryCounts& counts) {
  const auto lines = SUMMARY_lines(end, counts);
  // Flushing first lets pending standard output appear before the summary on a shared terminal.
  std::fflush(stdout);
  // When oska.summary cannot be opened, nothing is written to it, but the lines still go to
  // standard error.
  if (std::FILE* file = std::fopen("oska.summary", "w")) {
    for (const std::string& text : lines) std::fprintf(file, "%s\n", text.c_str());
    std::fclose(file);
  }
  for (const std::string& text : lines) std::fprintf(stderr, "%s\n", text.c_str());
}
