// What the model function shares with the assembly of its Jacobian
// (EVA_jacobian.cpp): the inlet and outlet flows, the caloric relation's
// slope, the check of a result for values out of range, and the reset of
// the sparse structure when the model is prepared.
#pragma once

// Inlet molar flows (ndot_in) and their enthalpy flow at the inlet
// temperature T_in.
double EVA_inlet_flows(double T_in);
// Outlet molar flows (ndot_out) with the composition of the tank gas
// (amounts of the trial vector, so that f depends on t and y only) and
// their enthalpy flow.
double EVA_outlet_flows();
// d/dT of the caloric relation H - sum n h(T) at T, given the exact sum n cp
// C. The two NASA fits of a species meet at their common temperature with
// a small jump in h, where the derivative does not exist. While the relation
// changes sign across such a jump within the integrator's difference step
// of T (it has no root there, only the jump), the secant over +-step takes
// the place of C: its large slope holds T at the jump as the difference
// quotients do, where C would throw T from side to side. Elsewhere the
// secant agrees with C to rounding, or the root lies away from the jump.
// Without such a switch within +-step every h is a polynomial there, the
// secant is C to rounding, and no enthalpy need be formed.
double EVA_caloric_slope(double T, double H, double C);
// Whether every entry of f times `scale` is within +-1e100 (no NaN);
// EVA_finite_result with scale 1.
bool EVA_finite_scaled(const double* f, int n, double scale);
bool EVA_finite_result(const double* f, int n);
// Drops the sparse Jacobian's structure: the next call builds it for the run.
void EVA_forget_sparse_jacobian();
