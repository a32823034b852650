// The summary of a sweep: one CSV line per row with its values, the state
// of its run and the results that the run wrote into its own oska.summary;
// and the list of the runs that failed, with the last lines of their output.
#pragma once

#include <string>
#include <vector>

#include "SWEEP_folder.h"
#include "SWEEP_table.h"
#include "plotfile/PLT_name_map.h"

// Column of the final mole fraction of a gas species: "x_" and the name, the
// key under which oska.summary lists it.
std::string SWEEP_species_column(const std::string& species);

// Columns after the table's: state and exit status; the ignition times, the
// largest dT/dt, final time and temperature, one species column per named
// species, steps and wall time, each named as the key of oska.summary it
// comes from; last the wall time of the whole run measured by the sweep.
// With the species map of an imported mechanism a species, given by either
// name, is named by its original name.
std::vector<std::string> SWEEP_summary_header(const SweepTable& table, const std::vector<std::string>& species,
                                              const SpeciesMap& names = {});

// Result column names a table column may not take (letter case ignored).
bool SWEEP_is_result_name(const std::string& name);

// Label of a row's run in the state column: the state of a run that has
// ended or is under way ("ok", "failed", "killed", "running",
// "interrupted"), "not run" when it has not been started.
std::string SWEEP_state_label(const std::optional<RunStatus>& status);

struct SummaryCounts {
  size_t done = 0, failed = 0, left = 0;
};

// Writes SWEEP/summary.csv and SWEEP/failures.txt from the case folders.
// Results are filled in for runs that ended with status 0, from their
// oska.summary; the mole fraction of a species that oska.summary does not
// list (it lists the largest five) comes from the last record of oska.plt.
// A file that cannot be read leaves its fields empty and is named in
// failures.txt. A run killed at the time limit of its Slurm task is listed
// with that reason.
// A species.map in the case folders (copied from the template) names the
// species columns; a malformed one is an error.
bool SWEEP_collect(const std::string& sweep, const SweepTable& table, const std::vector<std::string>& species,
                   SummaryCounts& counts, std::string& error);
