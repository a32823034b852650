#include "quillax/QXR_equation.h"

#include <span>
#include <vector>

#include "qxr_state.h"

using qxr::state;

QXR_rclist QXR_BuildList(std::span<const QXR_ParsedTerm> terms) {
  QXR_rclist list;
  list.reserve(terms.size());
  for (const auto& t : terms) list.push_back({t.species, t.coefficient, t.coefficient});
  return list;
}

namespace {

enum class Side { left, right };

// Reads the terms of one side. Returns false after a report; `empty` is set
// when nothing at all was read on the left-hand side.
bool read_side(QXR_ItemSource& source, Side side, std::vector<QXR_ParsedTerm>& terms, bool& empty) {
  bool anything = false;
  empty = false;
  while (true) {
    double coefficient = 1.0;
    if (source.number(coefficient)) anything = true;
    int species = 0;
    if (!source.species(species)) {
      if (side == Side::left && !anything) {
        empty = true;
        return false;
      }
      source.report("Species name expected");
      QXR_RecordError("Species name expected");
      return false;
    }
    anything = true;
    terms.push_back({species, coefficient});
    if (!source.plus()) return true;
  }
}

}  // namespace

bool QXR_ParseEquation(QXR_ItemSource& source, QXR_Reaction& reaction) {
  std::vector<QXR_ParsedTerm> left, right;
  bool empty = false;
  if (!read_side(source, Side::left, left, empty)) return false;
  const char separator = source.take_separator();
  if (separator != '>' && separator != '=') {
    source.report("No valid reaction equation");
    QXR_RecordError("No valid reaction equation");
    return false;
  }
  reaction.reversible = separator == '=' ? 1 : 0;
  reaction.reactants = QXR_BuildList(left);
  if (!read_side(source, Side::right, right, empty)) return false;
  reaction.products = QXR_BuildList(right);
  reaction.n_reactants = static_cast<int>(reaction.reactants.size());
  reaction.n_products = static_cast<int>(reaction.products.size());
  reaction.check_balance();
  return true;
}

void QXR_SetSpecies(QXR_Reaction& reaction, const QXR_Slots& slots) { reaction.set_species(slots); }
