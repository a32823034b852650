/*
 * Manages third-body pseudo-species. Each one is registered in the species registry and carries a
 * list of gas species with their collision efficiencies, stored as efficiency minus one.
 * `QXSM_fill` turns a gas concentration vector and its total into third-body concentrations. The
 * efficiencies it uses come from `QXSM_read_section` or `QXSM_read_coll_block`, which look up gas
 * species by name, so those species must be defined first. Names are compared after padding with
 * `qxs::pad8`.
 */
#include "quillax/QXSM.h"

#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "quillax/QXSG.h"
#include "quillax/mod_thermdata.h"

#include <algorithm>

#include "qxs_state.h"
#include "quillax/QXS.h"
#include "utils90/listout.h"

using qxs::state;

void QXSM_add(std::string_view name) {
  auto& s = state();
  // A name already present in the registry, of any type, is skipped without a message.
  if (QXS_find(name) > 0) return;
  if (static_cast<int>(s.third.size()) >= s.qxsmmax) {
    LIST_write("ERROR: more than ", s.qxsmmax, " third-body species defined");
    LIST_write("increase QXSMMAX in <PARAMETERS>");
    COND_raise(s.err_species, "more than QXSMMAX third-body species defined");
    return;
  }
  // Registered through `QXS_register`, not `QXS_add`; index 0 means rejection and nothing is
  // stored.
  const QXS_Registered r = QXS_register(name, static_cast<int>(s.third.size()) + 1, QXS_TYPE_THIRD_BODY);
  if (r.index == 0) return;
  qxs::ThirdBody tb;
  tb.ref = r.index;
  tb.gas.reserve(static_cast<size_t>(s.qxsgmax));
  tb.ceff.reserve(static_cast<size_t>(s.qxsgmax));
  s.third.push_back(std::move(tb));
}

int QXSM_count() { return static_cast<int>(state().third.size()); }

// Unlike the other species finders, an unknown name is raised as an error and returns 0 rather
// than -1.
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

// Out-of-range third-body or gas numbers are ignored without a message; a gas already listed for
// `m` is an error. The efficiency is stored minus one, so the default efficiency 1 adds nothing
// beyond the total.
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
  // Adds the 1 back that `QXSM_set_efficiency` removed.
  return state().third[static_cast<size_t>(m - 1)].ceff[static_cast<size_t>(j - 1)] + 1.0;
}

void QXSM_fill(std::span<double> cr, std::span<const double> cg, double total) {
  for (const auto& tb : state().third) {
    double c = total;
    // `c = total + sum (eps-1) c_k`, e.g. total 10 with gas `k` at 2 and eps 3 gives 14, the same
    // as 8·1 + 2·3; `cg` is indexed by gas number.
    for (size_t j = 0; j < tb.gas.size(); ++j) c += tb.ceff[j] * cg[static_cast<size_t>(tb.gas[j] - 1)];
    cr[static_cast<size_t>(tb.ref - 1)] = c;
  }
}

void QXSM_read_section() {
  // The third-body name, then terms "[factor] species" joined by "+".
  enum class Expect { name, term, plus };
  // Line-by-line state machine: after the name it alternates between a term and a `+`. If the name
  // lookup fails, `m` stays 0 and later efficiencies are ignored by `QXSM_set_efficiency`.
  Expect expect = Expect::name;
  int m = 0;
  double factor = 1.0;
  bool has_factor = false;
  const INP_Lookup gas_lookup = [](std::string_view item) { return QXSG_find(item); };
  INP_section_begin("");
  do {
    INP_next();
    switch (expect) {
      case Expect::name: {
        std::string name;
        if (INP_val_word("species name", 1, 1, name)) {
          QXSM_add(name);
          m = QXSM_find(name);
          expect = Expect::term;
        }
        break;
      }
      case Expect::term: {
        double value = 0.0;
        // A factor is taken only once per term and is reset to 1 after its species, so a species
        // without a factor gets efficiency 1.
        if (!has_factor && INP_val_quantity("collision efficiency factor", "1", 0, -1, value)) {
          factor = value;
          has_factor = true;
        }
        int k = 0;
        if (INP_lookup("gas-phase species", 0, -1, gas_lookup, k)) {
          QXSM_set_efficiency(m, k, factor);
          factor = 1.0;
          has_factor = false;
          expect = Expect::plus;
        }
        break;
      }
      case Expect::plus:
        if (INP_key("+", 0, -1)) expect = Expect::term;
        break;
    }
  } while (!INP_check_end());
  INP_section_end();
}

namespace {

bool starts_with_nocase(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && qxs::same_symbol(line.substr(0, prefix.size()), prefix);
}

void coll_block_error(std::string_view what, std::string_view line) {
  LIST_write("GASINP ERROR: ", what);
  LIST_write(qxs::trim_right(line));
  COND_raise(state().err_mechanism, "GASINP ERROR: " + std::string(what));
}

void no_efficiencies_warning() { LIST_write("WARNING: no collision efficiencies defined - using default"); }

}  // namespace

// Skips lines up to one starting with `COLL`; running out of data first only gives a warning. Then
// it reads pairs of lines: a names line and a values line, both padded to 80 characters.
void QXSM_read_coll_block(int handle, bool monitor) {
  std::string line;
  do {
    if (!INP_data_line(handle, line)) {
      no_efficiencies_warning();
      return;
    }
  } while (!starts_with_nocase(line, "COLL"));
  for (;;) {
    std::string names;
    if (!INP_data_line(handle, names)) {
      coll_block_error("Unexpected end of file", line);
      no_efficiencies_warning();
      return;
    }
    names = qxs::pad(names, 80);
    line = names;
    const std::string_view head = std::string_view(names).substr(0, 4);
    // Separator lines are skipped without consuming a values line.
    if (head == "****" || head == "----") continue;
    // `names[3] == ' '` accepts `END` only as a whole word; the padding guarantees the index
    // exists.
    if (starts_with_nocase(names, "END") && names[3] == ' ') return;
    std::string values;
    if (!INP_data_line(handle, values)) {
      coll_block_error("Unexpected end of file", names);
      no_efficiencies_warning();
      return;
    }
    values = qxs::pad(values, 80);
    line = values;
    // The third-body name is in columns 1-8.
    const std::string third = names.substr(0, 8);
    const int m = QXSM_find(third);
    if (m == 0) continue;  // reported; the pair is not stored
    for (size_t cell = 0; cell < 7; ++cell) {
      // Seven 9-column cells start at column 10. Cell 2, for example, starts at offset 27 (columns
      // 28-36), with the species in its first 8 columns and the value in all 9 columns of the same
      // cell on the values line.
      const size_t col = 9 + 9 * cell;  // 0-based start of columns 10.. of the cell
      const std::string species = names.substr(col, 8);
      if (qxs::trim(species).empty()) continue;
      double eps = 0.0;
      // A bad number abandons the rest of the block.
      if (!THERMDATA_free_real(std::string_view(values).substr(col, 9), eps)) {
        coll_block_error("Wrong numerical expression", values);
        return;
      }
      const int k = QXSG_find(species);
      // An unknown species is reported and only that cell is skipped.
      if (k < 1) {
        coll_block_error("Unknown gas-phase species " + std::string(qxs::trim_right(species)) +
                             " in collision efficiencies",
                         names);
        continue;
      }
      if (monitor) LIST_write("Collision efficiency: ", third, species, eps);
      QXSM_set_efficiency(m, k, eps);
    }
  }
}
