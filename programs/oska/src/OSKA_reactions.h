// Reaction by reaction: what each reaction of a mechanism adds to the
// production rates at a state, for the rate-of-production output. The
// model itself takes the summed rates of the reaction library; this module
// takes the same library evaluations apart, one reaction at a time, so that
// the parts add up to the model's rates.
#pragma once

#include <span>
#include <string>
#include <vector>

// The mechanisms of a tank: the bulk mechanism (gas and liquid reactions)
// and the surface mechanisms 1 (interface) and 2 (wall).
enum class ReactionMechanism { bulk = 0, interface = 1, wall = 2 };

// One reaction's contribution to one species: nu_kj q_j, in the units of the
// mechanism's rates (mol/(m3 s) for the bulk, mol/(m2 s) for a surface).
struct ReactionTerm {
  int reaction = 0;  // 1-based, in reading order within its mechanism
  int species = 0;   // registry index (1-based)
  double rate = 0.0;
};

// Equations of the mechanism's reactions in reading order, as the program
// prints them. A surface mechanism lists its table reactions (Arrhenius,
// sticking and global) in the order they were read, then the reactions of
// its own list (user-defined-function reactions).
std::vector<std::string> REACTIONS_equations(ReactionMechanism mechanism);
// Appends to `terms` every nonzero contribution of the mechanism's reactions
// at the registry concentrations c and T, reaction by reaction in reading
// order. The contributions of each species add up to the rates of the
// library's evaluation of the mechanism at (c, T), to rounding.
void REACTIONS_terms(ReactionMechanism mechanism, std::span<const double> c, double T,
                     std::vector<ReactionTerm>& terms);
