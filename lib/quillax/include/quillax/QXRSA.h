// Surface Arrhenius reactions: a table of reactions of six species slots
// with their coverage dependencies.
#pragma once

#include <span>

#include "quillax/modQXR.h"

// Stores a reaction of the current surface mechanism (slots sorted): listing
// with monitoring on, duplicate check, thermodynamic data of reversible
// reactions, element and site balance, capacity and registry row.
void QXRSA_Add(const QXR_Slots& slots, double A, double beta, double Ea, int reversible, char cflag);
// Charge-transfer data of the last reaction stored (kept, no effect on rates).
void QXRSA_SetChargeTransfer(double ctc, int ctc_z);
// Adds a coverage dependency (species, mu, epsilon in J/mol) to the last
// reaction stored.
void QXRSA_AddDependency(int species, double mu, double epsilon);

int QXRSA_Count();
// Forward rate constant of row r at (c, T), coverage dependencies included.
double QXRSA_RateConstant(int r, std::span<const double> c, double T);

// Unit conversion of a tagged surface reaction: A given in mole fractions
// and coverages (molefracs) or cm-based units, for the reactant slots and the
// current mechanism's locus dimension.
void QXRSA_ConvertTagged(const QXR_Slots& slots, bool molefracs, bool cm_units, double& A, double& beta);
