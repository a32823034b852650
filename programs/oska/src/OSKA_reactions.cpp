// Reaction-by-reaction rates of the reaction library's mechanisms.
//
// Object reactions (every gas reaction, and the surface mechanisms' own
// lists) give their net rate q_j; their contributions follow from their
// species lists. The surface tables are evaluated by the library one row at
// a time: the other rows of the mechanism are switched off for the call, so
// that every rate law and its area factor are the library's own.
#include "OSKA_reactions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "quillax/QXRGT.h"
#include "quillax/QXRS.h"
#include "quillax/QXS.h"
#include "quillax/QXSS.h"
#include "quillax/modQXR.h"
#include "qxr_state.h"

namespace {

size_t sz(int n) { return static_cast<size_t>(n); }

QXR_Mechanism& mechanism_of(ReactionMechanism m) {
  return m == ReactionMechanism::bulk ? QXR_GasMechanism() : QXR_SurfaceMechanism(static_cast<int>(m));
}

// The registry rows of surface mechanism `id`, in reading order.
std::vector<int> table_rows(int id) {
  std::vector<int> rows;
  for (int i = 1; i <= QXRS_RegistryCount(); ++i) {
    if (QXRS_RegistryMechanism(i) == id) rows.push_back(i);
  }
  return rows;
}

// The mechanism id of a table row, by registry index (a reference, so that
// the row can be switched off and on).
int& row_mechanism(int registry) {
  auto& s = qxr::state();
  const size_t row = sz(QXRS_RegistryRow(registry) - 1);
  switch (QXRS_RegistryKind(registry)) {
    case QXRS_KIND_ARRHENIUS: return s.arrhenius[row].mechid;
    case QXRS_KIND_STICK: return s.stick[row].mechid;
    default: return s.global[row].mechid;
  }
}

std::string global_equation(const qxr::GlobalRow& row) {
  std::string left, right;
  for (size_t i = 0; i < row.species.size(); ++i) {
    const int nu = row.stoic[i];
    if (nu == 0) continue;
    std::string& side = nu < 0 ? left : right;
    if (!side.empty()) side += " + ";
    if (std::abs(nu) != 1) side += std::to_string(std::abs(nu)) + " ";
    side += std::string(QXS_symbol(row.species[i]));
    while (side.back() == ' ') side.pop_back();
  }
  return left + (row.reversible ? " = " : " > ") + right;
}

std::string table_equation(int registry) {
  const auto& s = qxr::state();
  const size_t row = sz(QXRS_RegistryRow(registry) - 1);
  switch (QXRS_RegistryKind(registry)) {
    case QXRS_KIND_ARRHENIUS: return qxr::slots_equation(s.arrhenius[row].matrix, s.arrhenius[row].reversible);
    case QXRS_KIND_STICK: return qxr::slots_equation(s.stick[row].matrix, s.stick[row].reversible);
    default: return global_equation(s.global[row]);
  }
}

// Contributions of the object reactions of `mech`, numbered from `first`;
// gas species of a surface mechanism take its area factor `fcat`.
void object_terms(const QXR_Mechanism& mech, std::span<const double> c, double T, double fcat, int first,
                  std::vector<ReactionTerm>& terms) {
  if (mech.has_udf()) QXR_EvalUdf(mech, c, T);
  const QXR_Env env = QXR_MakeEnv(c, T);
  std::map<int, double> nu;
  for (int j = 1; j <= mech.size(); ++j) {
    const QXR_Reaction& r = const_cast<QXR_Mechanism&>(mech).at(j);
    const double q = r.net_rate(env);
    nu.clear();
    for (const QXR_Term& t : r.reactants) {
      if (r.takes_part(t.species)) nu[t.species] -= t.coefficient;
    }
    for (const QXR_Term& t : r.products) {
      if (r.takes_part(t.species)) nu[t.species] += t.coefficient;
    }
    for (const auto& [k, n] : nu) {
      const double rate = n * q * (QXS_is_gas(k) ? fcat : 1.0);
      if (rate != 0.0 && !QXS_is_third_body(k)) terms.push_back({first + j - 1, k, rate});
    }
  }
}

}  // namespace

std::vector<std::string> REACTIONS_equations(ReactionMechanism m) {
  std::vector<std::string> equations;
  if (m != ReactionMechanism::bulk) {
    for (int i : table_rows(static_cast<int>(m))) equations.push_back(table_equation(i));
  }
  QXR_Mechanism& mech = mechanism_of(m);
  for (int j = 1; j <= mech.size(); ++j) equations.push_back(qxr::reaction_equation(mech.at(j)));
  return equations;
}

void REACTIONS_terms(ReactionMechanism m, std::span<const double> c, double T, std::vector<ReactionTerm>& terms) {
  if (m == ReactionMechanism::bulk) {
    QXRG_UserRates(c, T, QXR_UserRates());
    object_terms(QXR_GasMechanism(), c, T, 1.0, 1, terms);
    return;
  }
  const int id = static_cast<int>(m);
  QXRS_SetMechanism(id);
  const std::vector<int> rows = table_rows(id);
  std::vector<int> saved(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) saved[r] = std::exchange(row_mechanism(rows[r]), 0);
  // The mechanism's own reactions alone, then each table row with them.
  std::vector<double> alone(c.size()), with(c.size());
  QXRS_ProductionRates(c, T, alone);
  for (size_t r = 0; r < rows.size(); ++r) {
    row_mechanism(rows[r]) = id;
    QXRS_ProductionRates(c, T, with);
    row_mechanism(rows[r]) = 0;
    for (size_t k = 0; k < c.size(); ++k) {
      const double rate = with[k] - alone[k];
      if (rate != 0.0) terms.push_back({static_cast<int>(r) + 1, static_cast<int>(k) + 1, rate});
    }
  }
  for (size_t r = 0; r < rows.size(); ++r) row_mechanism(rows[r]) = saved[r];
  const QXR_Mechanism& mech = QXR_SurfaceMechanism(id);
  const double fcat = mech.surface_type > 0 ? QXSS_area_factor(mech.surface_type) : 1.0;
  object_terms(mech, c, T, fcat, static_cast<int>(rows.size()) + 1, terms);
}
