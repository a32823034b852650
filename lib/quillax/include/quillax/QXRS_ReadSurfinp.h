// The fixed-column surface mechanism file: a "SURF..." header, reaction
// lines in the columns of the gas-phase file (A in cm, mol, s; Ea in
// kJ/mol), "STIC" lines that make the next reaction a sticking reaction,
// "$" lines with coverage dependencies of the last reaction, and END.
#pragma once

#include "quillax/QXRG_ReadGasinp.h"

// Reads the file into the current surface mechanism.
void QXRS_ReadSurfinp(const QXR_LineSource& next_line);
