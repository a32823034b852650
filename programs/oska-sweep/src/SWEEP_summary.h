// The summary of a sweep: one CSV line per row with its values, the state
// of its run and the results taken from its oska.plt; and the list of the
// runs that failed, with the last lines of their output.
#pragma once

#include <string>
#include <vector>

#include "SWEEP_folder.h"
#include "SWEEP_table.h"
#include "plotfile/PLT_species_map.h"

// Rise of the temperature over its initial value that marks ignition, K.
inline constexpr double kIgnitionRise = 400.0;

// Columns after the table's: state and exit status, the time at which T
// passes T0 + 400 K, the time of the largest dT/dt, final time and T, one
// "X_<species>" column per named species, steps and wall time. With the
// species map of an imported mechanism a species, given by either name, is
// named by its original name.
std::vector<std::string> SWEEP_summary_header(const SweepTable& table, const std::vector<std::string>& species,
                                              const SpeciesMap& names = {});

// Result column names a table column may not take.
bool SWEEP_is_result_name(const std::string& name);

struct SummaryCounts {
  size_t done = 0, failed = 0, left = 0;
};

// Writes SWEEP/summary.csv and SWEEP/failures.txt from the case folders.
// A species.map in the case folders (copied from the template) names the
// species columns; a malformed one is an error.
// Results are filled in for runs that ended with status 0; a plot file
// that cannot be read leaves them empty and is named in failures.txt.
bool SWEEP_collect(const std::string& sweep, const SweepTable& table, const std::vector<std::string>& species,
                   SummaryCounts& counts, std::string& error);
