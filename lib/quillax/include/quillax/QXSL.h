// Liquid phases and liquid species.
//
// Liquid index i and phase number p are 1-based. Liquid support is off
// until the program switches it on with QXSL_enable.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr int QXSL_PHASES_MAX = 20;

void QXSL_enable();
// Allocates the liquid tables with the given capacity (or the current one).
// Without liquid support, or when the tables exist already, the run ends.
void QXSL_init(std::optional<int> capacity = std::nullopt);

// Appends a phase (name of up to 16 characters) and makes it current.
void QXSL_add_phase(std::string_view name);
// Appends a liquid species of density rho (kg/m3) to the current phase and
// registers it. Returns the liquid index, or 0 when it was not added.
int QXSL_add(std::string_view name, double rho);

int QXSL_count();
std::string QXSL_name(int i);
int QXSL_find(std::string_view name);
int QXSL_registry_index(int i);
int QXSL_phase_count();
std::string QXSL_phase_name(int p);
int QXSL_phase_of(int i);

double QXSL_molar_mass(int i);
double QXSL_density(int i);
double QXSL_c0(int i);
double QXSL_cp(int i, double T);
double QXSL_h(int i, double T);

// Liquid values between liquid order (v) and registry order (cr); with a
// phase number only the species of that phase.
void QXSL_gather(std::span<const double> cr, std::span<double> v, std::optional<int> phase = std::nullopt);
void QXSL_scatter(std::span<double> cr, std::span<const double> v, std::optional<int> phase = std::nullopt);

// Reads a <LIQUID> (phase "LIQUID") or <PHASE> section; `tag` names which.
void QXSL_read_phase(std::string_view tag);
