// Gas-phase rate evaluation: the rate laws of the gas-phase reaction kinds
// (modified Arrhenius, Lindemann, Troe, SRI, PLOG, reverse rates from
// equilibrium constants) and the production rates of the gas-phase
// mechanism; global gas-phase reactions and user rates.
#pragma once

#include <span>

struct QXR_JacobianLayout;

// Production rates of the gas-phase mechanism (mol/m3/s) at the registry
// concentrations c and T (K) into the registry vector w, which is set to
// zero first.
void QXRG_ProductionRates(std::span<const double> c, double T, std::span<double> w);

// Adds a global gas-phase reaction (terms merged, A in SI): an Arrhenius
// reaction, or a user-rate reaction when `userid` > 0. A term with
// coefficient >= 0 and order 0 is a product; every other term is a reactant
// with coefficient -stoic, so that a product with an order of its own
// enters the concentration product and is still produced. A reversible
// reaction needs order = |coefficient| for every term and is then stored
// as an elementary reversible reaction (reactants: negative coefficients,
// products: positive ones). An inhibition factor ends the run.
void QXRG_AddGlobal(int n, std::span<const int> species, std::span<const int> stoic, std::span<const double> order,
                    double A, double beta, double Ea, int reversible, int userid, int inhibitionid);

// User rate routine of the gas phase: fills the table rf (QXRGUMAX values)
// from (c, T). This system supplies no user rates: rf is set to 0.
void QXRG_UserRates(std::span<const double> c, double T, std::span<double> rf);

// Derivatives of the gas-phase production rates at (c, T): J (n x n,
// column-major, n = c.size()) receives dw_i/dc_k of the registry
// concentrations (collision partners as concentrations of their own) and
// dwdT (n) dw_i/dT at fixed concentrations (QXR_Mechanism::
// temperature_derivative).
void QXRG_Jacobian(std::span<const double> c, double T, std::span<double> J, std::span<double> dwdT);
// Sparse layout of the gas-phase Jacobian dw/dc for a registry of n
// species (see QXR_Mechanism::concentration_layout); build it after the
// mechanism is read, once per run.
void QXRG_JacobianPattern(int n, QXR_JacobianLayout& layout);
// The derivatives of QXRG_Jacobian with dw/dc into the layout's values
// (layout.nnz()) instead of a dense array; with a non-empty `w` also the
// production rates of QXRG_ProductionRates, from the same rate constants.
void QXRG_SparseJacobian(std::span<const double> c, double T, const QXR_JacobianLayout& layout,
                         std::span<double> values, std::span<double> dwdT, std::span<double> w = {});
