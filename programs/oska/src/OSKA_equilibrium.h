// Chemical equilibrium of the tank's gas: an ideal-gas mixture of the gas
// species of the run, at given temperature and pressure (TP) or at given
// enthalpy and pressure (HP, the adiabatic equilibrium of a mixture at T0).
//
// Element-potential method: at equilibrium every species has the mole
// fraction x_i = exp(sum_j a_ij lambda_j - g_i/(R T)) (p0/p), with a_ij its
// atoms of element j and g_i its standard molar Gibbs energy at p0 = 1 atm
// (the reference pressure of the species data). The element potentials
// lambda_j for a given total amount N minimise the convex function
// N sum_i x_i - sum_j b_j lambda_j (b_j: the mixture's atoms of element j),
// which damped Newton steps do from any start; N itself follows from
// sum_i x_i = 1 by a secant iteration on ln N, and T for HP from the
// enthalpy balance by a safeguarded secant iteration.
#pragma once

#include <span>
#include <string>

enum class EquilibriumKind { none, TP, HP };

// The equilibrium of the mixture of gas mole fractions x at pressure p (Pa).
// In: x (gas order, summing to 1) and T, the mixture's temperature. Out:
// the equilibrium mole fractions in x and, for HP, the equilibrium
// temperature in T. Species whose elements the mixture does not hold stay
// at 0. False with a message (x and T unchanged) when it does not converge.
bool EQUIL_solve(EquilibriumKind kind, double p, double& T, std::span<double> x, std::string& message);

// The word of the kind ("HP", "TP"), and the kind of a word (none when the
// word is neither, in any case).
const char* EQUIL_name(EquilibriumKind kind);
EquilibriumKind EQUIL_kind(std::string_view word);
