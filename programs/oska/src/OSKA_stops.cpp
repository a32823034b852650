/*
 * Gathers the times at which inputs may jump, from <T-PROFILE> and ROP_times, into a sorted list
 * without repeats, bounded strictly by 0 and the last profile time and closed by that time;
 * lookups then search it.
 */
#include "OSKA_stops.h"

#include <algorithm>

#include "EVA.h"
#include "OSKA_rop.h"

void OskaStops::add(double t) { times_.push_back(t); }

void OskaStops::close(double t_start, double t_end) {
  std::erase_if(times_, [&](double t) { return !(t > t_start && t < t_end); });
  std::sort(times_.begin(), times_.end());
  times_.erase(std::unique(times_.begin(), times_.end()), times_.end());
  times_.push_back(t_end);
}

double OskaStops::segment_end(double t) const {
  const auto next = std::upper_bound(times_.begin(), times_.end(), t);
  // With stops {2, 10}: t = 2 gives 10, t = 10 gives 10, t = 12 gives 12.
  return next == times_.end() ? std::max(t, times_.empty() ? t : times_.back()) : *next;
}

bool OskaStops::starts_segment(double t) const {
  return times_.size() > 1 && std::binary_search(times_.begin(), times_.end() - 1, t);
}

OskaStops OSKA_run_stops() {
  const EvaState& s = EVA_state();
  OskaStops stops;
  for (double t : s.profile_t) stops.add(t);
  for (double t : ROP_times()) stops.add(t);
  stops.close(0.0, s.profile_t.empty() ? 0.0 : s.profile_t.back());
  return stops;
}
