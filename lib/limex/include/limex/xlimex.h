// One call of the linearly implicit extrapolation integrator for
// B(t, y) * y' = f(t, y), B possibly singular (index-1 systems).
#pragma once

#include "limex/limex_class.h"

// Integrates the record from t towards t_End. A first call (Iopt(16) = 0)
// checks the options, prints the option box when the monitor is on and
// initialises the order and step-size control; a continuation call
// (Iopt(16) = 1) resumes from the kept state. Returns at t_End, after one
// accepted step in one-step mode, or with an error code in status(1)
// (then h = 0). Statistics go to Iopt(24) .. Iopt(29).
// -48 (more than 10000 steps) comes after an accepted step, which is kept:
// a continuation call resumes with the kept order, step size and Jacobian
// and counts the next 10000 steps, a first call starts afresh.
void xlimex(LimexSolver& s, LimexFcn fcn, LimexJac jac);
