// Restart from a record of an earlier run: the full state of the tank
// (gas and liquid amounts, temperature, coverages and wall-side gas
// concentrations) at one record of its plot file, or of the oska.csv
// beside it, which holds the same records with more digits.
#pragma once

#include <string>
#include <vector>

#include "plotfile/PLT_reader.h"

struct RestartRecord {
  std::string source;  // the file read, and why that one (for the message)
  double time = 0.0;   // of the record taken
  double T = 0.0;
  std::vector<double> ngas, nliq, cov, c_s;  // the state's arrays, clipped at 0
};

// The record of the plot file `plot_path` at `time` (the last record when
// !time_given) for this run's species, phases and wall: the nearest record
// (the later one of records at one time), when the time lies within the
// file's times. From oska.csv in the plot file's folder when it exists and
// holds the same records (the same count and last time), else from the
// plot file. False with a message naming the file and what is wrong: a
// missing or unreadable file, no records, a time outside the records, a
// record that does not fit this input (the columns that differ) or a value
// that is not a number.
bool RESTART_load(const std::string& plot_path, bool time_given, double time, RestartRecord& record,
                  std::string& error);

// The column names the plot file and oska.csv of this run have (the
// writers' own layouts).
std::vector<std::string> RESTART_plot_columns();
std::vector<std::string> RESTART_csv_columns();
