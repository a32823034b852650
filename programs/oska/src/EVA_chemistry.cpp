// The reaction library's rate evaluations as used by the model.
#include "EVA.h"

#if __has_include("quillax/QXRGT.h")
#include "quillax/QXRGT.h"
#define OSKA_HAVE_GAS_RATES 1
#endif
#if __has_include("quillax/QXRS.h")
#include "quillax/QXRS.h"
#define OSKA_HAVE_SURFACE_RATES 1
#endif

EvaRates EVA_library_rates() {
  EvaRates r;
#ifdef OSKA_HAVE_GAS_RATES
  r.bulk = QXRG_ProductionRates;
#endif
#ifdef OSKA_HAVE_SURFACE_RATES
  r.select_surface = QXRS_SetMechanism;
  r.surface = QXRS_ProductionRates;
  r.surface_index = QXRS_MechanismIndex;
#endif
  return r;
}
