// The reaction library's rate evaluations as used by the model.
#include "EVA.h"
#include "quillax/QXRGT.h"
#include "quillax/QXRS.h"

EvaRates EVA_library_rates() {
  EvaRates r;
  r.bulk = QXRG_ProductionRates;
  r.select_surface = QXRS_SetMechanism;
  r.surface = QXRS_ProductionRates;
  r.surface_index = QXRS_MechanismIndex;
  return r;
}
