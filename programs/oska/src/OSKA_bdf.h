// Time loop of the run on the BDF integrator (SUNDIALS IDA), chosen by
// "integrator bdf" in <OSKA>: the same records, recovery rule and counts as
// the default integrator's loop.
#pragma once

#include <string>

#include "EVA.h"

// Tanks with at least this many unknowns and an exact Jacobian use the
// sparse LU under "linear_solver auto"; smaller ones the dense LU. Measured
// with the reactor's sparse Jacobian: the two take the same time for
// GRI-Mech 3.0 (55 unknowns) and n-dodecane (102), the sparse LU 1.7 times
// less for n-heptane (633).
inline constexpr int OSKA_SPARSE_FROM = 100;

// The linear solver for this tank: the input's choice, or under auto dense
// or sparse by size. A choice the tank cannot take is refused: the message
// in `refusal` and false.
bool OSKA_bdf_linear_solver(EvaLinearSolver& solver, std::string& refusal);

// Integrates from the initial state (EVA_prepare_model and the initial
// state done) and ends the process: status 1 after a refused linear
// solver, otherwise as the default integrator's run.
[[noreturn]] void OSKA_run_bdf();
