// Gas-phase rate evaluation: the rate laws of the gas-phase reaction kinds
// (modified Arrhenius, Lindemann, Troe, SRI, PLOG, reverse rates from
// equilibrium constants) and the production rates of the gas-phase
// mechanism.
#pragma once

#include <span>

// Production rates of the gas-phase mechanism (mol/m3/s) at the registry
// concentrations c and T (K) into the registry vector w, which is set to
// zero first.
void QXRG_ProductionRates(std::span<const double> c, double T, std::span<double> w);
