// Derivatives of the production rates of the current surface mechanism.
#pragma once

#include <span>

// Derivatives of QXRS_ProductionRates at (c, T): J (n x n, column-major,
// n = c.size()) receives dw_i/dc_k of the registry concentrations (gas,
// liquid and surface species) and dwdT (n) dw_i/dT, the latter from a
// central difference in T alone.
//
// Surface Arrhenius and sticking reactions are derived exactly: the
// concentration products, the coverages of sticking reactions, the coverage
// dependencies (theta^mu and the activation energy lowered by epsilon
// theta) and the Motz-Wise correction. Coverages are held within [0, 1];
// beyond those bounds their derivative is 0. Global reactions are derived
// exactly apart from their inhibition factors, which are differenced over
// the species they name, and user rates, which are differenced over every
// column. Reactions of the mechanism's own list (UDF reactions) are
// differenced by the mechanism.
//
// Does not allocate once the work storage is sized for n.
void QXRS_Jacobian(std::span<const double> c, double T, std::span<double> J, std::span<double> dwdT);
