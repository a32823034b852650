// Stirred-tank operation beyond fixed outlet flows: an outlet given by a
// residence time tau (every gas species leaves at n_i / tau) or one that
// holds the gas volume constant (the outflow takes what flows in, what the
// reactions produce and what heating expands). Also the checks of a tank's
// flows: an inlet without an outlet, and a tank that the outlet empties.
#pragma once

#include <span>
#include <vector>

struct FlowOptions {
  double tau = 0.0;              // residence time of the outlet, s; 0: not used
  bool tau_given = false;
  bool constant_volume = false;  // outlet holds the gas volume
  double initial_gas = 0.0;      // gas amount at t = 0, mol
  std::vector<double> h;         // work: molar enthalpies of the gas species
  std::vector<double> h_liquid;  // work: molar enthalpies of the liquid species
};

// The process-wide options, and their reset.
const FlowOptions& FLOW_options();
void FLOW_reset();

// Offers the current item of <OUTLET> <GASPHASE> to the outlet modes
// "tau" and "constant_volume"; true when one took it.
bool FLOW_read_outlet_option();
// Whether an outlet mode of this module is set.
bool FLOW_outlet_mode();
// After <OUTLET> <GASPHASE>: refuses two outlet modes at once.
void FLOW_check_outlet();
// After <OSKA>: warns on standard error about an inlet without an outlet.
void FLOW_check_flows();

// Before the integration: the start amount of gas, the work array.
void FLOW_begin();
// Outflow with the residence time: fills ndot_out from the amounts of the
// state and returns its enthalpy flow at T.
double FLOW_residence_outflow(double T);
// Outflow that holds the gas volume: f holds the gas and liquid rows with
// inflow and reactions; the outflow is subtracted from the gas rows and its
// enthalpy flow returned. heat is the heat that enters the contents from
// the wall, Qconst and the inlet (W); slope the profile's dT/dt when the
// temperature is forced, used then instead of the energy balance.
double FLOW_constant_volume_outflow(double* f, double T, double heat, bool forced, double slope);
// Derivatives of the outflow rate F of FLOW_constant_volume_outflow (the
// outflow is out_i = F n_i / N) for a tank of one gas phase: f, T, heat,
// forced and slope as there; g_k and e_k the sums over the gas rows of
// df_j/dn_k and h_j df_j/dn_k (h_j the molar enthalpies at T), gT and eT the
// same for dT; dheat_dT the derivative of heat. Returns F and fills
// dF_dn (ng) and dF_dT.
double FLOW_constant_volume_derivatives(const double* f, double T, double heat, double dheat_dT, bool forced,
                                        double slope, const double* g, const double* e, double gT, double eT,
                                        double* dF_dn, double& dF_dT);
// The same for a tank with liquids or surfaces, whose Jacobian is dense: f
// the gas and liquid rows with inflow, reactions and surface terms, Jf their
// derivatives (column-major, leading dimension ld, n columns; only the gas
// and liquid rows are read), iT the column of T. Returns F and fills dF (n);
// dF = 0 where F is held at 0.
double FLOW_constant_volume_dense_derivatives(const double* f, const double* Jf, int ld, int n, int iT, double T,
                                              double heat, double dheat_dT, bool forced, double slope, double* dF);
// True when a tank with an outlet has lost its gas: its amount has fallen
// below 1e-6 of the start amount.
bool FLOW_tank_emptied(std::span<const double> y);
// dT/dt of the temperature profile at t (EVA_profile_slope).
double FLOW_profile_slope(double t);
