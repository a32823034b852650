// Inhibition factors: Langmuir-Hinshelwood denominators of global surface
// reactions. Factor ID (1..QXRI1MAX) is
//
//   I = T^beta1 * prod_f (1 + sum_k term_k)^beta2_f,
//   term_k = ka exp(-kea/(R T)) * prod_j x_j^nu_j  (up to two species j),
//
// with x_j the concentration (at least 1e-30) or c/c0 (between 1e-30 and
// 0.9999999999). An ID without a definition has beta1 = 1 and no factors.
#pragma once

#include <span>

// Reads one <INHIBITION-FACTOR> element (its tag already taken): "ID",
// "T-Exponent" and <Factor> elements with "exponent" and <Summand> elements.
// An ID outside 1..QXRI1MAX and the QXRI2MAX, QXRI3MAX and two-species
// limits end the run.
void QXRI_ReadSection();

// Value of inhibition factor `id` at the registry concentrations c and T.
// Does not allocate.
double QXRI_Factor(int id, std::span<const double> c, double T);
double QXRI_Factor(int id, const double* c, double T);

// Whether `id` was defined by an <INHIBITION-FACTOR> element.
bool QXRI_Defined(int id);
