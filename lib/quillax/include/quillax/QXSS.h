// Surface species, surface types and the conversion between coverages and
// surface concentrations (mol/m2): c = theta * Gamma_t / sigma_i, where the
// occupancy sigma_i is left out when it is 0.
//
// Surface index i and surface type t are 1-based; vectors in surface order
// hold element [i - 1]; registry vectors hold element [k - 1].
#pragma once

#include <span>
#include <string>
#include <string_view>

// Registers a surface species (its thermodynamic data are read unless
// autoread is off) and appends it with occupancy sigma on type t. Returns
// the surface index, or 0 when it was not added.
int QXSS_add(std::string_view name, int sigma, int t);
int QXSS_count();
std::string QXSS_name(int i);
int QXSS_find(std::string_view name);
int QXSS_registry_index(int i);
int QXSS_type(int i);
int QXSS_sigma(int i);
void QXSS_set_sigma(int i, int sigma);
double QXSS_c0(int i);
double QXSS_coverage_from_conc(int i, double c);

// Surface types: site density Gamma (mol/m2), name, catalytic/geometric area
// ratio (1 unless set). Defining type t makes the type count at least t.
void QXSS_define_type(int t, std::string_view name, double gamma);
int QXSS_type_count();
double QXSS_site_density(int t);
std::string QXSS_type_name(int t);

// Initial coverages.
void QXSS_set_initial_coverage(int i, double theta);
void QXSS_initial_coverages(std::span<double> theta);

void QXSS_coverages_to_conc(std::span<double> cr, std::span<const double> theta);
void QXSS_conc_to_coverages(std::span<const double> cr, std::span<double> theta);

// Inert species (registry flags) and the exchange of non-inert values.
void QXSS_set_noninert(std::span<const bool> inert);
bool QXSS_noninert(int i);
void QXSS_scatter_noninert(std::span<double> cr, std::span<const double> x);
void QXSS_gather_noninert(std::span<const double> cr, std::span<double> x, int& n);

void QXSS_set_area_factor_all(double f);
// Sets fcatgeo of surface type t.
void QXSS_set_area_factor(int t, double f);
double QXSS_area_factor(int t);

// Registry-level operations.
// Surface type of species k; t is left unchanged for other species.
void QXS_surface_type(int k, int& t);
// Occupancy of a surface species, 0 for other species.
int QXS_site_occupancy(int k);
// fcatgeo(t) for a gas species, 1 otherwise.
double QXS_area_factor(int k, int t);
// Coverage from concentration c, limited to [0, 1] (NaN gives 0).
double QXS_coverage(int k, double c);

// Readers of a <SURFACE> or <INTRINSIC_SURFACE> section (type t), its
// <INITIAL> child, and of the area factors named by the types' names.
void QXSS_read_surface(int t);
void QXSS_read_initial(int t);
void QXSS_read_area_factors();
