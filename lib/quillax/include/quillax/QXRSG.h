// Global reactions: the <GLOBAL> element of gas-phase and surface sections,
// and the table of global surface reactions (kind code 99) with their rates.
//
// A global reaction is a list of species with signed integer stoichiometric
// coefficients (negative for reactants) and free reaction orders. Its rate
// is k * prod c_i^order_i with a modified Arrhenius k, which an inhibition
// factor may divide (surface only), or a user rate value instead.
#pragma once

#include <span>
#include <vector>

// Receives a complete global reaction: terms merged, orders final, A in SI.
using QXR_GlobalAdd = void (*)(int n, std::span<const int> species, std::span<const int> stoic,
                               std::span<const double> order, double A, double beta, double Ea, int reversible,
                               int userid, int inhibitionid);

// A <GLOBAL> element as written, before its terms are merged.
struct QXR_GlobalElement {
  struct Term {
    int species = 0;
    int stoic = 0;       // -n on the left-hand side, +n on the right
    double order = 0.0;  // n on the left-hand side, 0 on the right
  };
  struct Order {
    int species = 0;
    double order = 0.0;
  };
  std::vector<Term> terms;
  std::vector<Order> orders;  // <Arrhenius> orders, in the order given
  double A_si = 0.0, A_cm = 0.0, A_molefracs = 0.0;
  bool has_cm = false, has_molefracs = false;
  double beta = 0.0, Ea = 0.0;  // Ea in J/mol
  int reversible = 0;
  int userid = 0;
  int inhibitionid = 0;

  // Merges terms of the same species (coefficients and orders added), lets
  // the <Arrhenius> orders replace those of their species (a species that
  // is no term becomes a term with coefficient 0), converts A for a rate
  // per m^dimension, and hands the reaction to `add`. "A/molefracs" wins
  // over "A/cm_units", which wins over "A/SIunits" when not zero.
  void finish(QXR_GlobalAdd add, int dimension) const;
};

// Reads one <GLOBAL> element (its tag already taken) and hands it to `add`
// (QXRG_AddGlobal with dimension 3, QXRSG_Add with the current surface
// mechanism's locus dimension).
void QXR_ReadGlobal(QXR_GlobalAdd add, int dimension);

// Stores a global surface reaction of the current surface mechanism:
// listing with monitoring on, element balance, order warning, capacity
// QXRSGMAX and registry row.
void QXRSG_Add(int n, std::span<const int> species, std::span<const int> stoic, std::span<const double> order,
               double A, double beta, double Ea, int reversible, int userid, int inhibitionid);
int QXRSG_Count();
// After the mechanism has been read: every inhibition factor that a global
// surface reaction names must have been defined; each one that was not is
// reported and recorded.
void QXRSG_CheckInhibitionIds();

// Net rate of global surface reaction r (1-based row), mol/(m2 s), at the
// registry concentrations c and T.
double QXRSG_NetRate(int r, std::span<const double> c, double T);

// User rate routine of surface reactions: the value of user rate n at
// (c, T). This system supplies no user rates: the value is 0.
double QXRSG_UserRate(int n, std::span<const double> c, double T);

// Whether any global reaction (gas or surface) uses a user rate.
bool QXR_UsesUserRates();
