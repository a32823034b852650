// A picture of one summary column against a swept variable, drawn by
// gnuplot into a PNG file: one line per combination of the values of the
// other variables that the table varies, so that no line joins points that
// differ in anything but the variable on the horizontal axis.
#pragma once

#include <string>
#include <vector>

#include "SWEEP_table.h"

struct PlotRequest {
  std::string y;          // summary column plotted, e.g. "ignition_time_T0_plus_400K_s"
  std::string x;          // swept variable on the horizontal axis
  double x_scale = 0.0;   // nonzero: the axis shows x_scale / x (1000/T)
  std::string series;     // optional: the variable named first in the lines' titles
  bool log_y = false;
  std::string png;        // output file
};

// Reads a request "Y,X[,SERIES]" in which X may be written "1000/NAME";
// false with a message when it does not have this form.
bool SWEEP_parse_plot(const std::string& text, PlotRequest& request, std::string& error);

// Columns of `table` other than `x` that take more than one value (numbers
// compared as numbers): the series the lines stand for, `first` (when one
// of them) named first.
std::vector<std::string> SWEEP_line_columns(const SweepTable& table, const std::string& x, const std::string& first);

// Draws the runs of SWEEP/summary.csv that have a value of the plotted
// column, one line per combination of the line columns. False with a
// message (unknown column, nothing to draw, gnuplot missing or failing).
bool SWEEP_plot(const std::string& sweep, const SweepTable& table, const PlotRequest& request, std::string& error);
