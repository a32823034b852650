// Peng-Robinson species: gas species whose concentrations enter the source
// terms multiplied by their fugacity coefficient.
#pragma once

#include <span>
#include <string_view>

// Adds the species as a gas species and records its critical temperature
// Tc (K), critical pressure pc (Pa) and acentric factor omega. Returns the
// gas index, or 0 when it was not added.
int QXSPR_add(std::string_view name, double Tc, double pc, double omega);
int QXSPR_count();
// Gas index of Peng-Robinson record n (1-based).
int QXSPR_gas_index(int n);
// Fugacity coefficient of record n at T (K) and P (Pa).
double QXSPR_fugacity(int n, double T, double P);
// phi (gas order) of every gas species at (T, P) and its derivative dphi_dT
// at constant P: 1 and 0 for the species that are no Peng-Robinson species.
// For exact derivatives of the concentrations QXSG_scatter_conc forms.
void QXSPR_fugacity_slopes(std::span<double> phi, std::span<double> dphi_dT, double T, double P);
// cg(gas index) *= phi(T, P) for every record, in list order.
void QXSPR_apply_fugacity(std::span<double> cg, double T, double P);

// Reads a <PENG-ROBINSON> section.
void QXSPR_read_section();
