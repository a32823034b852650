// Reaction library: reaction equations, reaction kinds, mechanisms, the
// capacity parameters and the checks made on every reaction.
//
// Species are addressed by their 1-based registry index (0 = empty slot).
// Concentration and production-rate vectors are registry vectors: entry k is
// element [k - 1]. All values are SI (mol, m, s, K, J).
//
// Object reactions are instances of the kinds below, owned by a mechanism in
// the order read. Their rates are evaluated through an evaluation
// environment (QXR_Env) that holds the quantities of one state (c, T) which
// are shared by all reactions: ln T, 1/(R T), the Gibbs energy h - T s and
// ln c0 of every species, and the gas pressure. QXR_MakeEnv forms it once
// per call, so that no reaction evaluates species thermodynamics itself.
//
// The library's parts, each with its own header included here:
//   QXR_env.h        the evaluation environment and the Arrhenius expression
//   QXR_reaction.h   reaction terms, slots and the reaction kinds
//   QXR_mechanism.h  mechanisms, their plan, rates and derivatives
//   QXR_jacobian.h   sparse layouts of the concentration Jacobian
//   QXR_equation.h   reaction equations and their parsing
//   QXR_udf.h        user-defined function blocks and UDF reactions
//   QXR_read.h       reading <MECHANISM> from the tagged input
// This header adds the library's tables: capacities, set-up, the
// mechanisms themselves.
#pragma once

#include <span>
#include <string_view>

#include "quillax/QXR_env.h"
#include "quillax/QXR_equation.h"
#include "quillax/QXR_jacobian.h"
#include "quillax/QXR_mechanism.h"
#include "quillax/QXR_reaction.h"
#include "quillax/QXR_read.h"
#include "quillax/QXR_udf.h"

struct QXR_Capacities {
  int qxrgmax = 200, qxrgtmax = 50, qxrggmax = 20, qxrgumax = 10;
  int qxrstypesmax = 3, qxrsmax = 200, qxrsdepmax = 100, qxrssmax = 50, qxrsgmax = 20;
  int qxri1max = 10, qxri2max = 20, qxri3max = 20;
};
QXR_Capacities& QXR_capacities();

// Allocates the tables from the capacities and registers QXR_Free in the
// clean-exit chain.
void QXR_Init();
// Destroys the mechanisms and frees the tables.
void QXR_Free();
// Fresh state (default capacities, no tables, monitoring off). For tests.
void QXR_Reset();

// Monitoring level ("monitor" option): listings when above 0.
void QXR_SetMonitor(int level);
int QXR_Monitor();

// The gas-phase mechanism and surface mechanisms 1 to 3.
QXR_Mechanism& QXR_GasMechanism();
QXR_Mechanism& QXR_SurfaceMechanism(int id);

// Gas-phase user rate values rf (QXRGUMAX entries, 0 unless filled).
std::span<double> QXR_UserRates();

// Records a mechanism error: raises QXS_ERR_MECHANISM with `message`.
void QXR_RecordError(std::string_view message);
