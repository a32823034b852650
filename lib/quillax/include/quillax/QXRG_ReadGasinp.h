// Gas-phase mechanisms: the fixed-column mechanism file and the storing of
// gas-phase reactions (Arrhenius and fall-off) in the gas-phase mechanism.
//
// The file has a header line ("MECH...": cm, mol, s, kJ/mol; "MOLE...":
// cm, molecule, s, Ea/R in K), reaction lines of five 8-column species
// fields with operators in columns 9, 18, 27, 36 and 45, A in columns
// 46-55, beta in 56-62 and Ea in 63-72, fall-off groups of a reaction line
// with LOW and TROE continuation lines, and an END line. What follows END
// (the collision-efficiency block) is left to the caller.
#pragma once

#include <functional>
#include <string>

#include "quillax/modQXR.h"

// Delivers the next raw line of an open file; false at its end.
using QXR_LineSource = std::function<bool(std::string& line)>;

// Reads a fixed-column gas-phase mechanism up to and including its END line.
void QXRG_ReadGasinp(const QXR_LineSource& next_line);

// Stores an Arrhenius reaction of six (sorted) species slots: listing with
// monitoring on, duplicate check, element balance, then appended to the
// gas-phase mechanism.
void QXRG_AddArrhenius(const QXR_Slots& slots, double A, double beta, double Ea, int reversible, char cflag);

// The same for a Troe fall-off reaction; the collision partner among the
// slots becomes the reaction's collision partner.
void QXRG_AddFalloff(const QXR_Slots& slots, double A_inf, double beta_inf, double Ea_inf, double A_0,
                     double beta_0, double Ea_0, double alpha, double T3, double T1, double T2, int reversible,
                     char cflag);
