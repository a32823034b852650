// Rates of production: which reactions make and destroy each species, at
// times the user lists ("rop_times" in <OSKA>). The times are stops of the
// integration, so that oska.plt holds a record at each; at each the state of
// that record is taken apart reaction by reaction into "oska.rop.csv":
//
//   time_s,mechanism,reaction,equation,species,rate
//
// one row per (reaction, species) pair with a nonzero contribution nu_kj q_j
// (mol/(m3 s) of the phase's volume for the bulk mechanism, mol/(m2 s) for
// the interface and the wall). "oska.elements.csv" gives the element counts
// of every species (for reaction-path pictures), and oska.summary the three
// largest producing and consuming reactions of the species named by
// "rop_species" (by default the five of largest net rate) at each time.
#pragma once

#include <span>
#include <string>
#include <vector>

// Offers the current item of <OSKA> to the options "rop_times" (followed by
// one or more times) and "rop_species" (followed by one or more species
// names); true when taken. Times must ascend strictly and lie within the run.
bool ROP_read_option();
// After <OSKA>: refuses times beyond the last time of <T-PROFILE>.
void ROP_check();
// The listed times (empty when the output is off).
const std::vector<double>& ROP_times();
// Opens the output files (only when times are listed).
void ROP_open();
// One record at t with the solution vector y: at a listed time (or the
// first record after it) its rates are written.
void ROP_record(double t, std::span<const double> y);
// The summary lines of the times written so far.
std::vector<std::string> ROP_summary_lines();
void ROP_close();
void ROP_reset();
