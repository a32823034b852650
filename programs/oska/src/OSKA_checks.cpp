/*
 * Checks run before integration. OSKA_check_species_data stops at the first gas species, then the
 * first liquid species, that lacks thermodynamic records. The tolerance functions compare the
 * input's atol with a limit taken from the tank's initial amounts. OSKA_atol_limit and
 * OSKA_tolerance_warning each recount those amounts from EVA_state, so they see whatever the state
 * holds when they are called. OSKA_check_tolerance turns a non-empty warning into a standard-error
 * line and a summary entry.
 */
#include "OSKA_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "EVA.h"
#include "OSKA_summary.h"
#include "input/INP_basics.h"
#include "input/STR_proc.h"
#include "quillax/QXSG.h"
#include "quillax/QXSL.h"
#include "quillax/mod_thermdata.h"
#include "utils90/listout.h"

namespace {

// Share of the total amount, and of the smallest amount, that atol may be.
constexpr double kTotalShare = 1e-12;
constexpr double kSmallestShare = 1e-9;

// %.3g keeps three significant digits, so 1e-20 prints as 1e-20 and 2.5 as 2.5; 32 bytes hold any
// double in this format.
std::string amount(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3g", value);
  return buffer;
}

[[noreturn]] void missing(const char* kind, const std::string& name) {
  LIST_write("ERROR: ", kind, " species ", STR_trim(name), " has no record in ", INP_locate("thermdata"),
             ": its molar mass, enthalpy and heat capacity would count as 0 in the balances");
  INP_stop(1);
}

}  // namespace

// Gas species are checked before liquids and the run stops at the first one missing, so further
// gaps show only on later runs.
void OSKA_check_species_data() {
  for (int i = 1; i <= QXSG_count(); ++i) {
    if (!QXS_has_thermo(QXSG_registry_index(i))) missing("gas", QXSG_name(i));
  }
  for (int j = 1; j <= QXSL_count(); ++j) {
    if (!QXS_has_thermo(QXSL_registry_index(j))) missing("liquid", QXSL_name(j));
  }
}

namespace {

// Sum and smallest of the tank's non-zero initial amounts (0 and infinity
// for a tank that starts empty).
struct Amounts {
  double total = 0.0, smallest = std::numeric_limits<double>::infinity();
};

Amounts initial_amounts() {
  const EvaState& s = EVA_state();
  Amounts a;
  for (const auto* amounts : {&s.ngas, &s.nliq}) {
    for (double n : *amounts) {
      // The negated test skips zero, negative and NaN amounts, so none of them enters the sum or
      // lowers the smallest.
      if (!(n > 0.0)) continue;
      a.total += n;
      a.smallest = std::min(a.smallest, n);
    }
  }
  return a;
}

}  // namespace

double OSKA_atol_limit() {
  const Amounts a = initial_amounts();
  // A tank with no positive amount keeps total at 0; an infinite limit lets any atol pass without
  // a warning.
  if (!(a.total > 0.0)) return std::numeric_limits<double>::infinity();
  // Example: 2 mol in all with 1e-3 mol the smallest gives min(2e-12, 1e-12) = 1e-12 mol.
  return std::min(kTotalShare * a.total, kSmallestShare * a.smallest);
}

std::string OSKA_tolerance_warning() {
  const double atol = EVA_state().atol, limit = OSKA_atol_limit();
  if (!(atol > limit)) return {};
  const Amounts a = initial_amounts();
  // Rounding the limit down to a power of ten keeps the suggestion at or below it: a limit of
  // 3e-12 has log10 -11.52, whose floor -12 suggests 1e-12.
  const double enough = std::pow(10.0, std::floor(std::log10(limit)));
  return "atol " + amount(atol) + " mol is not small against the tank's initial amounts (" + amount(a.total) +
         " mol in all, " + amount(a.smallest) + " mol the smallest): the integration may not resolve them; atol " +
         amount(enough) + " [mol] or less would be small enough";
}

void OSKA_check_tolerance() {
  const std::string warning = OSKA_tolerance_warning();
  if (warning.empty()) return;
  // Flushing stdout first keeps the warning after any earlier output when both streams go to one
  // terminal.
  std::fflush(stdout);
  std::fprintf(stderr, " WARNING: %s\n", warning.c_str());
  SUMMARY_warning("warning_atol", warning);
}
