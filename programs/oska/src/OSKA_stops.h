// Where the integration stops and starts afresh: the times at which an
// input of the model may change abruptly, in value or in slope (a jump or a
// kink of <T-PROFILE>, and whatever time-dependent input is added later).
// The run integrates segment by segment between these times, so that no
// step reaches across one, and restarts at each from consistent values.
// Any input adds its times; the list sorts and bounds them.
#pragma once

#include <vector>

class OskaStops {
 public:
  // A time at which an input may change abruptly.
  void add(double t);
  // Sorts the times, drops repeats and those not strictly between t_start
  // and t_end, and closes the list with t_end.
  void close(double t_start, double t_end);
  // End of the segment that begins at t: the first stop after t (the end
  // time at the latest; t itself at or after the end time).
  double segment_end(double t) const;
  // Whether t is a stop before the end time, where a segment begins after a
  // possible jump of the inputs.
  bool starts_segment(double t) const;
  const std::vector<double>& times() const { return times_; }

 private:
  std::vector<double> times_;
};

// The stops of this run, from every time-dependent input: the times of
// <T-PROFILE> between the start and its last time, and the times of
// rop_times (so that oska.plt holds a record at each).
OskaStops OSKA_run_stops();
