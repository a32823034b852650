// oska.rop.csv, oska.elements.csv and the rate-of-production lines of the summary.
#include "OSKA_rop.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "EVA.h"
#include "OSKA_names.h"
#include "OSKA_reactions.h"
#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "input/STR_proc.h"
#include "quillax/QXS.h"
#include "quillax/QXSG.h"
#include "quillax/QXSL.h"
#include "quillax/QXSS.h"

namespace {

// Reactions listed per species and direction in the summary.
constexpr size_t kListed = 3;
// Species listed when rop_species names none.
constexpr size_t kDefaultSpecies = 5;

size_t sz(int n) { return static_cast<size_t>(n); }

// A row of one time: the term, its mechanism and its rate in mol/s of the
// tank (the phase's volume or the area times the rate), which ranks the
// terms of a species across mechanisms.
struct Row {
  ReactionMechanism mechanism;
  ReactionTerm term;
  double tank_rate;
};

struct RopState {
  std::vector<double> times;
  std::vector<int> species;  // registry indexes named by rop_species
  size_t next = 0;           // first time not yet written
  std::FILE* file = nullptr;
  std::array<std::vector<std::string>, 3> equations;
  std::vector<std::string> summary;
  std::vector<ReactionTerm> terms;  // work
  std::vector<Row> rows;            // work
};

RopState& rs() {
  static RopState state;
  return state;
}

const char* mechanism_name(ReactionMechanism m) {
  switch (m) {
    case ReactionMechanism::bulk: return "gas";
    case ReactionMechanism::interface: return "interface";
    default: return "wall";
  }
}

// The name users read: the mechanism's own (species.map) for gas and
// surface species, the native name otherwise.
std::string species_name(int k) {
  const std::string native(STR_trim(QXS_name(k)));
  if (const int i = QXS_is_gas(k) ? QXSG_find(native) : 0; i > 0) return NAMES_gas(i);
  if (const int j = QXSS_find(native); j > 0) return NAMES_surface(j);
  return native;
}

// Shortest text that reads back as the same double.
std::string exact(double x) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

std::string number(double x) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", x);
  return buffer;
}

// A CSV field: quoted when it holds a comma or a quote.
std::string field(const std::string& text) {
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char ch : text) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + '"';
}

double end_time() {
  const EvaState& s = EVA_state();
  return s.profile_t.empty() ? NAN : s.profile_t.back();
}

void refuse_beyond_end(double t) {
  const double t_end = end_time();
  if (t > t_end) {
    INP_error("rop_times: " + number(t) + " s lies after the end of the run (" + number(t_end) +
              " s, the last time of <T-PROFILE>)");
  }
}

void add_time(double t) {
  RopState& r = rs();
  if (!std::isfinite(t) || t < 0.0) INP_error("rop_times: " + number(t) + " s is not a time of the run");
  if (!r.times.empty() && !(t > r.times.back())) {
    INP_error("rop_times must ascend: " + number(t) + " s does not come after " + number(r.times.back()) + " s");
  }
  if (!EVA_state().profile_t.empty()) refuse_beyond_end(t);
  r.times.push_back(t);
}

void add_species(const std::string& name) {
  // A gas species may be named by its original name too.
  const int gas = NAMES_gas_find(STR_trim(name));
  const int k = gas > 0 ? QXS_find(STR_trim(QXSG_name(gas))) : QXS_find(STR_trim(name));
  if (k < 1 || QXS_is_third_body(k)) INP_error("rop_species: unknown species " + std::string(STR_trim(name)));
  rs().species.push_back(k);
}

// The rows of one mechanism at (c, T), each with its rate per tank.
void collect(ReactionMechanism m, std::span<const double> c, double T, double scale) {
  RopState& r = rs();
  r.terms.clear();
  REACTIONS_terms(m, c, T, r.terms);
  for (const ReactionTerm& term : r.terms) r.rows.push_back({m, term, term.rate * scale});
}

// Every row at the state of y, mechanism by mechanism as the model
// evaluates them: the bulk in the gas and in each liquid phase on its own,
// the interface with the bulk concentrations, the wall with the wall-side
// ones and the coverages.
void collect_all(std::span<const double> y) {
  EvaState& s = EVA_state();
  RopState& r = rs();
  r.rows.clear();
  EVA_y_to_state(y);
  const double T = s.T;
  std::fill(s.nliq.begin(), s.nliq.end(), 0.0);
  EVA_concentrations();
  collect(ReactionMechanism::bulk, s.c, T, EVA_gas_volume());
  if (s.nphases > 0) {
    std::fill(s.ngas.begin(), s.ngas.end(), 0.0);
    for (int P = 1; P <= s.nphases; ++P) {
      std::fill(s.nliq.begin(), s.nliq.end(), 0.0);
      for (int j : s.phase_members[sz(P - 1)]) s.nliq[sz(j)] = y[sz(s.ng + j)];
      EVA_concentrations();
      collect(ReactionMechanism::bulk, s.c, T, EVA_phase_volume(P));
    }
  }
  EVA_y_to_state(y);
  EVA_concentrations();
  if (s.interface) collect(ReactionMechanism::interface, s.c, T, s.A);
  if (s.surfchem) {
    QXSG_scatter_conc(s.c, s.c_s, T, s.p);
    QXSS_coverages_to_conc(s.c, s.cov);
    collect(ReactionMechanism::wall, s.c, T, s.A * s.sdot_relax);
  }
  EVA_y_to_state(y);
  EVA_concentrations();
}

void write_rows(double t) {
  RopState& r = rs();
  if (r.file == nullptr) return;
  const std::string time = exact(t);
  for (const Row& row : r.rows) {
    const auto& equations = r.equations[static_cast<size_t>(row.mechanism)];
    std::fprintf(r.file, "%s,%s,%d,%s,%s,%s\n", time.c_str(), mechanism_name(row.mechanism), row.term.reaction,
                 field(equations[sz(row.term.reaction - 1)]).c_str(), field(species_name(row.term.species)).c_str(),
                 exact(row.term.rate).c_str());
  }
  std::fflush(r.file);
}

// "gas 1 H + O2 = O + OH (2.5e-03 mol/s)" entries of the largest rows of
// one sign, largest first.
std::string ranked(std::vector<const Row*> rows, bool producing) {
  std::erase_if(rows, [&](const Row* row) { return producing ? !(row->tank_rate > 0.0) : !(row->tank_rate < 0.0); });
  std::sort(rows.begin(), rows.end(),
            [](const Row* a, const Row* b) { return std::fabs(a->tank_rate) > std::fabs(b->tank_rate); });
  if (rows.size() > kListed) rows.resize(kListed);
  if (rows.empty()) return "none";
  std::string text;
  for (const Row* row : rows) {
    if (!text.empty()) text += "; ";
    const auto& equations = rs().equations[static_cast<size_t>(row->mechanism)];
    text += std::string(mechanism_name(row->mechanism)) + " " + std::to_string(row->term.reaction) + " " +
            equations[sz(row->term.reaction - 1)] + " (" + number(row->tank_rate) + " mol/s)";
  }
  return text;
}

void summarise(double t) {
  RopState& r = rs();
  const int n = QXS_count();
  std::vector<double> net(sz(n) + 1, 0.0);
  std::vector<char> present(sz(n) + 1, 0);
  for (const Row& row : r.rows) {
    net[sz(row.term.species)] += row.tank_rate;
    present[sz(row.term.species)] = 1;
  }
  std::vector<int> listed = r.species;
  if (listed.empty()) {
    for (int k = 1; k <= n; ++k) {
      if (present[sz(k)]) listed.push_back(k);
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [&](int a, int b) { return std::fabs(net[sz(a)]) > std::fabs(net[sz(b)]); });
    if (listed.size() > kDefaultSpecies) listed.resize(kDefaultSpecies);
  }
  r.summary.push_back("rop_time_s = " + number(t));
  for (int k : listed) {
    std::vector<const Row*> of;
    for (const Row& row : r.rows) {
      if (row.term.species == k) of.push_back(&row);
    }
    const std::string name = species_name(k);
    r.summary.push_back("rop_" + name + "_net_mol_per_s = " + number(net[sz(k)]));
    r.summary.push_back("rop_" + name + "_produced_by = " + ranked(of, true));
    r.summary.push_back("rop_" + name + "_consumed_by = " + ranked(of, false));
  }
}

// Element counts of every species: name, phase and one column per element.
void write_species() {
  std::FILE* file = std::fopen("oska.elements.csv", "w");
  if (file == nullptr) {
    std::fprintf(stderr, " WARNING: oska.elements.csv cannot be written\n");
    return;
  }
  std::vector<int> slots;
  std::fputs("species,phase", file);
  for (int j = 1; j <= 9; ++j) {
    const std::string symbol(STR_trim(QXS_atom_type(j)));
    if (symbol.empty()) continue;
    slots.push_back(j);
    std::fprintf(file, ",%s", symbol.c_str());
  }
  std::fputc('\n', file);
  for (int k = 1; k <= QXS_count(); ++k) {
    if (QXS_is_third_body(k)) continue;
    const char* phase = QXS_is_gas(k) ? "gas" : (QXSS_find(STR_trim(QXS_name(k))) > 0 ? "surface" : "liquid");
    std::fprintf(file, "%s,%s", field(species_name(k)).c_str(), phase);
    for (int j : slots) std::fprintf(file, ",%d", QXS_natom(k, j));
    std::fputc('\n', file);
  }
  std::fclose(file);
}

}  // namespace

bool ROP_read_option() {
  RopState& r = rs();
  double t = 0.0;
  std::string name;
  if (INP_key_quantity("rop_times", "s", 0, 1, t)) {
    add_time(t);
    return true;
  }
  // Further times follow as bare values.
  if (!r.times.empty() && INP_val_quantity("rop time", "s", 0, -1, t)) {
    add_time(t);
    return true;
  }
  if (INP_key_word("rop_species", 0, 1, name)) {
    add_species(name);
    return true;
  }
  if (!r.species.empty() && INP_val_word("rop species", 0, -1, name)) {
    add_species(name);
    return true;
  }
  return false;
}

void ROP_check() {
  const RopState& r = rs();
  if (!r.times.empty()) refuse_beyond_end(r.times.back());
  if (!r.species.empty() && r.times.empty()) INP_error("rop_species needs rop_times");
}

const std::vector<double>& ROP_times() { return rs().times; }

void ROP_open() {
  RopState& r = rs();
  if (r.times.empty()) return;
  for (ReactionMechanism m : {ReactionMechanism::bulk, ReactionMechanism::interface, ReactionMechanism::wall}) {
    r.equations[static_cast<size_t>(m)] = REACTIONS_equations(m);
  }
  write_species();
  r.file = std::fopen("oska.rop.csv", "w");
  if (r.file == nullptr) {
    std::fprintf(stderr, " WARNING: oska.rop.csv cannot be written\n");
    return;
  }
  std::fputs("time_s,mechanism,reaction,equation,species,rate\n", r.file);
}

void ROP_record(double t, std::span<const double> y) {
  RopState& r = rs();
  if (r.next >= r.times.size() || t < r.times[r.next]) return;
  collect_all(y);
  write_rows(t);
  summarise(t);
  while (r.next < r.times.size() && t >= r.times[r.next]) ++r.next;
}

std::vector<std::string> ROP_summary_lines() { return rs().summary; }

void ROP_close() {
  RopState& r = rs();
  if (r.file != nullptr) std::fclose(r.file);
  r.file = nullptr;
}

void ROP_reset() {
  ROP_close();
  rs() = RopState{};
}
