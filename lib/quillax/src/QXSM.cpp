#include "quillax/QXSM.h"

#include <algorithm>

#include "qxs_state.h"
#include "quillax/QXS.h"
#include "utils90/listout.h"

using qxs::state;

void QXSM_add(std::string_view name) {
  auto& s = state();
  if (QXS_find(name) > 0) return;
  if (static_cast<int>(s.third.size()) >= s.qxsmmax) {
    LIST_write("ERROR: more than ", s.qxsmmax, " third-body species defined");
    LIST_write("increase QXSMMAX in <PARAMETERS>");
    COND_raise(s.err_species, "more than QXSMMAX third-body species defined");
    return;
  }
  const QXS_Registered r = QXS_register(name, static_cast<int>(s.third.size()) + 1, QXS_TYPE_THIRD_BODY);
  if (r.index == 0) return;
  qxs::ThirdBody tb;
  tb.ref = r.index;
  tb.gas.reserve(static_cast<size_t>(s.qxsgmax));
  tb.ceff.reserve(static_cast<size_t>(s.qxsgmax));
  s.third.push_back(std::move(tb));
}

int QXSM_count() { return static_cast<int>(state().third.size()); }

int QXSM_find(std::string_view name) {
  const std::string key = qxs::pad8(name);
  const auto& third = state().third;
  for (size_t m = 0; m < third.size(); ++m) {
    if (qxs::rec(third[m].ref).symbol == key) return static_cast<int>(m) + 1;
  }
  LIST_write("ERROR: third-body species ", key, " unknown");
  COND_raise(state().err_species, "third-body species " + key + " unknown");
  return 0;
}

int QXSM_registry_index(int m) { return state().third[static_cast<size_t>(m - 1)].ref; }

void QXSM_set_efficiency(int m, int k, double eps) {
  auto& s = state();
  if (m < 1 || m > QXSM_count() || k < 1 || k > static_cast<int>(s.gas.size())) return;
  auto& tb = s.third[static_cast<size_t>(m - 1)];
  if (std::find(tb.gas.begin(), tb.gas.end(), k) != tb.gas.end()) {
    LIST_write("ERROR: multiple definition of collision efficiency");
    COND_raise(s.err_species, "multiple definition of collision efficiency");
    return;
  }
  tb.gas.push_back(k);
  tb.ceff.push_back(eps - 1.0);
}

int QXSM_efficiency_count(int m) { return static_cast<int>(state().third[static_cast<size_t>(m - 1)].gas.size()); }
int QXSM_efficiency_species(int m, int j) {
  return state().third[static_cast<size_t>(m - 1)].gas[static_cast<size_t>(j - 1)];
}
double QXSM_efficiency(int m, int j) {
  return state().third[static_cast<size_t>(m - 1)].ceff[static_cast<size_t>(j - 1)] + 1.0;
}

void QXSM_fill(std::span<double> cr, std::span<const double> cg, double total) {
  for (const auto& tb : state().third) {
    double c = total;
    for (size_t j = 0; j < tb.gas.size(); ++j) c += tb.ceff[j] * cg[static_cast<size_t>(tb.gas[j] - 1)];
    cr[static_cast<size_t>(tb.ref - 1)] = c;
  }
}
