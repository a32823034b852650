// Surface mechanisms: the registry of table surface reactions, the three
// surface mechanisms with their names and locus dimensions, the current
// mechanism with its inert-species marks, and the production rates of the
// current mechanism.
#pragma once

#include <span>
#include <string>
#include <string_view>

// Kind codes of the registry.
inline constexpr int QXRS_KIND_ARRHENIUS = 1;
inline constexpr int QXRS_KIND_STICK = 3;
inline constexpr int QXRS_KIND_GLOBAL = 99;

// Enters a table reaction (kind code, row in its table) for the current
// mechanism. Returns the registry row, or 0 when the registry is full
// (reported with the QXRSMAX messages and recorded).
int QXRS_Register(int kind, int row);
int QXRS_RegistryCount();
int QXRS_RegistryKind(int i);
int QXRS_RegistryRow(int i);
int QXRS_RegistryMechanism(int i);

// Starts reading surface mechanism `id` (1-3) from the section `tag`
// ("SURFACE", "INTERPHASE", "ANODE" or "CATHODE"): it becomes current, its
// name is blanked ("anode", "cathode" for the electrode sections) and its
// locus dimension is 2 (1 for the electrode sections).
void QXRS_BeginSection(int id, std::string_view tag);
int QXRS_Current();
void QXRS_SetMechanismName(int id, std::string_view name);
std::string QXRS_MechanismName(int id);
int QXRS_MechanismDim(int id);
// Whether surface mechanism `id` holds no reaction (its rates are all 0).
bool QXRS_MechanismEmpty(int id);

// 1, 2 or 3 for the mechanism named `name` (8 characters), 0 for none.
int QXRS_MechanismIndex(std::string_view name);

// Makes mechanism `id` current for evaluation and hands the marks of the
// species that take part in none of its reactions to the species library.
void QXRS_SetMechanism(int id);

// Motz-Wise correction of all sticking reactions.
void QXRS_SetMotzWise(bool on);
bool QXRS_MotzWise();

// Production rates of the current surface mechanism at the registry
// concentrations c and T into the registry vector w (set to zero first):
// mol/(m2 s) of catalytic surface, gas-phase entries times the area factor
// of the reaction's surface type.
void QXRS_ProductionRates(std::span<const double> c, double T, std::span<double> w);
