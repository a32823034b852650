// Gas-phase species list: molecular data, mixture operations and transport.
//
// Gas index i is 1-based. Vectors in gas order hold element [i - 1] for gas
// species i; registry vectors hold element [k - 1] for registry index k.
// x are mole fractions, w mass fractions, T in K, P in Pa.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "quillax/mod_moldata.h"

// Appends and registers a gas species (its molecular and thermodynamic data
// are read). Returns the gas index, or 0 when it was not added.
int QXSG_add(std::string_view name);
int QXSG_count();
std::string QXSG_name(int i);
int QXSG_find(std::string_view name);
int QXSG_registry_index(int i);

double QXSG_molar_mass(int i);
double QXSG_cp(int i, double T);
double QXSG_h(int i, double T);
double QXSG_cp_mass(int i, double T);
double QXSG_h_mass(int i, double T);
double QXSG_s_mass(int i, double T);
// sum of n_i v_i over the first n.size() gas species, in their order, with
// v_i the value of the species' registry entry in `values`.
double QXSG_weighted(std::span<const double> n, std::span<const double> values);
// sum of n_i c_p,i(T) likewise: one pass instead of a call per species.
double QXSG_weighted_cp(std::span<const double> n, double T);

// Molecular data of gas species i in SI units.
struct QXSG_Molecular {
  int rot_f;
  double epsilon;  // J
  double sigma;    // m
  double mu;       // C m
  double alpha;    // m3
  double zrot298;
};
QXSG_Molecular QXSG_molecular(int i);

// Gas concentrations cg (gas order, mol/m3) into the registry vector cr,
// with the fugacity factors of Peng-Robinson species and the third-body
// concentrations.
void QXSG_scatter_conc(std::span<double> cr, std::span<const double> cg, double T, double P);
// The same without fugacity factors.
void QXSG_scatter(std::span<double> cr, std::span<const double> v);
void QXSG_gather(std::span<const double> cr, std::span<double> v);

void QXSG_mole_to_mass(std::span<const double> x, std::span<double> w);
void QXSG_mass_to_mole(std::span<const double> w, std::span<double> x);
void QXSG_normalize(std::span<const double> a, std::span<double> x);
double QXSG_mean_molar_mass_x(std::span<const double> x);
double QXSG_mean_molar_mass_w(std::span<const double> w);
void QXSG_conc_from_mole(std::span<const double> x, double T, double P, std::span<double> c);
double QXSG_mean_h_molar(std::span<const double> x, double T);
double QXSG_mean_cp_mass(std::span<const double> w, double T);
double QXSG_mean_h_mass(std::span<const double> w, double T);
double QXSG_mean_s_mass(std::span<const double> x, std::span<const double> w, double T);

// Newton iteration for the temperature whose mixture enthalpy (J/kg) is h,
// starting from T; T is set back to its start when no positive result.
void QXSG_T_from_h(std::span<const double> w, double h, double& T);

// Merges stream 2 (flow F2, velocity v2) into stream 1.
void QXSG_fluxsum(double& F1, double& v1, double F2, double v2);

// Mixture viscosity (Pa s), thermal conductivity (W/(m K)) and mixture
// diffusion coefficients D (gas order, m2/s). Ends the run if molecular
// data were faulty.
void QXSG_transport(std::span<const double> x, std::span<const double> w, double T, double P,
                    double& eta, double& lambda, std::span<double> D);

// Pure-species and binary properties used by QXSG_transport.
double QXSG_viscosity(int i, double T);
double QXSG_self_diffusion(int i, double T, double P);
double QXSG_conductivity(int i, double T, double P);
double QXSG_binary_diffusion(int j, int k, double T, double P);

// Reads a <GASPHASE> section: species names.
void QXSG_read_gasphase();
