#include "quillax/QXRS_ReadSurfinp.h"

#include <cmath>
#include <cstdio>

#include "quillax/QXRS.h"
#include "quillax/QXRSA.h"
#include "quillax/QXRSS.h"
#include "quillax/QXS.h"
#include "qxr_state.h"
#include "utils90/listout.h"

using qxr::blank;
using qxr::cols;
using qxr::field_real;
using qxr::keyword;

namespace {

void surfinp_error(std::string_view message, std::string_view card) {
  LIST_write("SURFINP ERROR: ", message);
  LIST_write(card);
  QXR_RecordError(message);
}

std::string_view name_of(std::string_view field) {
  const size_t end = field.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : field.substr(0, end + 1);
}

// Looks up a species field; reports an unknown name. 0 for a blank field,
// -1 for an unknown one.
int species_of(std::string_view field, std::string_view card) {
  if (blank(field)) return 0;
  const int k = QXS_find(name_of(field));
  if (k < 1) {
    surfinp_error("Species " + std::string(name_of(field)) + " unknown", card);
    return -1;
  }
  return k;
}

// Reads and stores one reaction line; false when nothing was stored.
bool reaction_line(const std::string& card, bool stick) {
  QXR_Slots slots{};
  int reversible = 0, nr = 0, np = 0;
  bool products = false, ok = true;
  for (size_t f = 0; f < 5; ++f) {
    const int k = species_of(cols(card, 9 * f + 1, 9 * f + 8), card);
    if (k < 0) ok = false;
    if (k > 0) {
      if (!products && nr < 3) {
        slots[static_cast<size_t>(nr++)] = k;
      } else if (products && np < 3) {
        slots[static_cast<size_t>(3 + np++)] = k;
      } else {
        surfinp_error("more than three species on one side", card);
        ok = false;
      }
    }
    const char op = card[9 * f + 8];
    if (!products && (op == '>' || op == '=')) {
      products = true;
      if (op == '=') reversible = 1;
    }
  }
  const char cflag = card[44];
  if (cflag == '=') reversible = 1;
  double A = 0.0, beta = 0.0, Ea = 0.0;
  if (!field_real(cols(card, 46, 55), A) || !field_real(cols(card, 56, 62), beta) ||
      !field_real(cols(card, 63, 72), Ea)) {
    surfinp_error("Missing or wrong parameter", card);
    return false;
  }
  if (!ok) return false;
  Ea *= 1000.0;
  QXR_SortSlots(slots);
  if (stick) {
    const int before = QXRSS_Count();
    QXRSS_Add(slots, A, beta, Ea, reversible, cflag);
    return QXRSS_Count() > before;
  }
  int m = -QXRS_MechanismDim(QXRS_Current());
  for (size_t i = 0; i < 3; ++i) {
    if (slots[i] > 0) m += QXS_ConcDimension(slots[i]);
  }
  A *= std::pow(0.01, m);
  const int before = QXRSA_Count();
  QXRSA_Add(slots, A, beta, Ea, reversible, cflag);
  return QXRSA_Count() > before;
}

void coverage_line(const std::string& card, bool stick) {
  const int k = species_of(cols(card, 2, 9), card);
  double mu = 0.0, epsilon = 0.0;
  if (!field_real(cols(card, 56, 62), mu) || !field_real(cols(card, 63, 72), epsilon) || k == 0) {
    surfinp_error("Missing or wrong parameter", card);
    return;
  }
  if (k < 0) return;
  epsilon *= 1000.0;
  if (stick) {
    QXRSS_AddDependency(k, mu, epsilon);
  } else {
    QXRSA_AddDependency(k, mu, epsilon);
  }
}

}  // namespace

void QXRS_ReadSurfinp(const QXR_LineSource& next_line) {
  std::string raw, card;
  bool found = false;
  while (next_line(raw)) {
    card = qxr::card80(raw);
    if (keyword(card, "SURF")) {
      found = true;
      break;
    }
  }
  if (!found) {
    LIST_write("SURFINP ERROR: ", "no mechanism found");
    LIST_write("File must start with \"SURFACE MECHANISM\"");
    QXR_RecordError("no mechanism found");
    return;
  }
  if (QXR_Monitor() > 0) LIST_write("SURFACE MECHANISM:");
  bool next_is_stick = false;
  bool last_was_stick = false;  // kind of the last reaction line
  bool last_stored = false;     // whether it was stored
  while (true) {
    if (!next_line(raw)) {
      LIST_write("SURFINP ERROR: ", "Unexpected end of mechanism file");
      LIST_write(card);
      QXR_RecordError("Unexpected end of mechanism file");
      return;
    }
    card = qxr::card80(raw);
    const std::string_view c4 = cols(card, 1, 4);
    if (c4 == "****") {
      if (QXR_Monitor() > 0) std::printf("%s\n", std::string(cols(card, 1, 72)).c_str());
    } else if (c4 == "----" || blank(card)) {
      // separator or empty line
    } else if (keyword(c4, "STIC")) {
      next_is_stick = true;
    } else if (keyword(c4, "END") && card[3] == ' ') {
      return;
    } else if (card[0] == '$') {
      // A dependency belongs to the last reaction line; none is added when
      // that reaction was rejected.
      if (last_stored) coverage_line(card, last_was_stick);
    } else {
      last_was_stick = next_is_stick;
      next_is_stick = false;
      last_stored = reaction_line(card, last_was_stick);
    }
  }
}
