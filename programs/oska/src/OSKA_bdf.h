// Time loop of the run on the BDF integrator (SUNDIALS IDA), chosen by
// "integrator bdf" in <OSKA>: the same records, recovery rule and counts as
// the default integrator's loop.
#pragma once

#include <string>

#include "EVA.h"

// Tanks with at least this many unknowns and an exact Jacobian use the
// sparse LU under "linear_solver auto"; smaller ones the dense LU. Measured
// with every entry in the sparse pattern: the sparse LU was as fast as the
// dense one for GRI-Mech 3.0 (55 unknowns) and faster for n-dodecane (102);
// the pattern of the model's true non-zeros only widens its lead.
inline constexpr int OSKA_SPARSE_FROM = 50;

// The linear solver for this tank: the input's choice, or under auto dense
// or sparse by size. A choice the tank cannot take is refused: the message
// in `refusal` and false.
bool OSKA_bdf_linear_solver(EvaLinearSolver& solver, std::string& refusal);

// Integrates from the initial state (EVA_prepare_model and the initial
// state done) and ends the process: status 1 after a refused linear
// solver, otherwise as the default integrator's run.
[[noreturn]] void OSKA_run_bdf();
