// Third-body species and their collision efficiencies.
//
// The concentration of third body m is the total gas concentration plus
// (efficiency - 1) times the concentration of every gas species given an
// efficiency; all other gas species count with efficiency 1.
#pragma once

#include <span>
#include <string_view>

// Appends and registers a third-body species (no data reading). A name that
// is registered already is silently accepted and nothing is appended.
void QXSM_add(std::string_view name);
int QXSM_count();
// Third-body index; an unknown name is reported (QXS_ERR_SPECIES) and
// yields 0.
int QXSM_find(std::string_view name);
int QXSM_registry_index(int m);
// Gives gas species k (gas index) the efficiency eps for third body m; a
// repeated species is reported and not stored.
void QXSM_set_efficiency(int m, int k, double eps);
// Number of efficiencies of m; gas index and efficiency of entry j (1-based).
int QXSM_efficiency_count(int m);
int QXSM_efficiency_species(int m, int j);
double QXSM_efficiency(int m, int j);

// cr(ref(m)) = total + sum of (eps - 1) * cg over the given efficiencies.
void QXSM_fill(std::span<double> cr, std::span<const double> cg, double total);

// Reads a <THIRD-BODY> section.
void QXSM_read_section();
// Reads the collision-efficiency block that follows the reactions of the
// fixed-column gas-phase mechanism file open with `handle`: from a line
// starting "COLL" up to "END", pairs of lines with a third body and up to
// seven gas species, and their efficiencies. With `monitor` every
// efficiency is listed.
void QXSM_read_coll_block(int handle, bool monitor);
