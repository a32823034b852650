// Sticking reactions: adsorption of one gas-phase species with a sticking
// coefficient, coverage dependencies and the optional Motz-Wise correction.
#pragma once

#include "quillax/modQXR.h"

// Stores a sticking reaction of the current surface mechanism (slots
// sorted); its gas-phase species is moved to reactant slot 1.
void QXRSS_Add(const QXR_Slots& slots, double S0, double beta, double Ea, int reversible, char cflag);
void QXRSS_AddDependency(int species, double mu, double epsilon);

int QXRSS_Count();
// The stored slots of row r.
QXR_Slots QXRSS_Slots(int r);
