// oska-paths: reaction-path pictures from the rates of production of a run.
//
// Reads oska.rop.csv (the rows nu_kj q_j of every reaction and species at
// the listed times) and oska.elements.csv (the element counts of every
// species), both written by oska with rop_times, and draws the flux of one
// element between species as Graphviz DOT, SVG and PNG.
//
// Flux of element e from reactant A to product B in reaction j:
//   q_j nu_A n_e(A) nu_B n_e(B) / N_e,j
// with N_e,j = sum over the products P of nu_P n_e(P), the atoms of e that
// the reaction passes on per event. The rows give nu_k q_j directly, so the
// rule needs no q_j of its own; a reaction that runs backwards (q_j < 0)
// has its roles swapped by the signs of the rows. Fluxes between the same
// two species add up, and the net flux is drawn in its direction.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Exit statuses: 1 for bad input or options. 3 when dot is missing or fails, which is only reached
// after the DOT file has been written.
constexpr int kInputError = 1;
constexpr int kNoDot = 3;

const char* kUsage =
    "Usage: oska-paths --element E [--time T | --integrated] [--threshold F]\n"
    "                  [--folder DIR] [--output NAME]\n"
    "\n"
    "Draws the flux of element E (C, H, O, N or any element of the mechanism)\n"
    "between species from the rates of production of an oska run.\n"
    "\n"
    "  --element E     the element whose atoms are followed (required)\n"
    "  --time T        the listed time of oska.rop.csv to draw (default: the\n"
    "                  first); T matches the listed time within 1e-9 relative\n"
    "  --integrated    the fluxes integrated over the listed times (trapezoidal\n"
    "                  rule; needs at least two times)\n"
    "  --threshold F   leaves out fluxes below F times the largest (default 0.01)\n"
    "  --folder DIR    the run folder with oska.rop.csv and oska.elements.csv\n"
    "                  (default: the current folder)\n"
    "  --output NAME   writes NAME.dot, NAME.svg and NAME.png in the run folder\n"
    "                  (default: oska.paths)\n"
    "  --help          this text\n"
    "\n"
    "Edge widths grow with the flux; each edge is labelled with its flux in\n"
    "the units of the rows (mol/(m3 s) for the gas, mol/(m2 s) for surfaces;\n"
    "integrated: times s). The SVG and PNG are made by Graphviz's dot; without\n"
    "it the DOT file is still written and the exit status is 3.\n"
    "\n"
    "Exit status: 0 done, 1 bad input or options, 3 dot missing or failed.\n";

// Prints the message with the program's prefix and ends the process, so no caller ever sees a
// return. Every parse error stops the run at its first bad line.
[[noreturn]] void fail(const std::string& message, int status = kInputError) {
  std::fprintf(stderr, "oska-paths: %s\n", message.c_str());
  std::exit(status);
}

// Fields of a CSV line; a quoted field may hold commas and doubled quotes.
std::vector<std::string> fields(const std::string& line) {
  // Starts with one empty field, so an empty line gives one empty field and a trailing comma gives
  // a trailing empty field. Carriage returns outside quotes are dropped, so CRLF files parse. For
  // example, a,"b,""c""" gives the fields a and b,"c".
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        out.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.emplace_back();
    } else if (c != '\r') {
      out.back() += c;
    }
  }
  return out;
}

// True only when the whole text is a finite number. Trailing characters, "inf" and "nan" are
// refused, and strtod skips leading spaces. The value is overwritten even when the result is
// false.
bool to_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(value);
}

// Ends the run on an unreadable or empty file, so callers may take lines[0] as the header.
std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path + ": " + std::strerror(errno));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.empty()) fail(path + ": empty file");
  return lines;
}

std::string where(const std::string& path, size_t line) { return path + ", line " + std::to_string(line + 1); }

// Atoms of `element` in each species of oska.elements.csv.
std::map<std::string, int> element_counts(const std::string& path, const std::string& element) {
  // Columns 0 and 1 are species and phase, so the search starts at 2 and a column of 0 means "not
  // found". The match is case-insensitive and the first one wins. Counts are truncated to int (2.7
  // becomes 2), a repeated species keeps its last line, and an empty line fails the field-count
  // check.
  const auto lines = read_lines(path);
  const auto header = fields(lines[0]);
  size_t column = 0;
  for (size_t i = 2; i < header.size() && column == 0; ++i) {
    if (strcasecmp(header[i].c_str(), element.c_str()) == 0) column = i;
  }
  if (header.size() < 2 || header[0] != "species") fail(where(path, 0) + ": not an element-count file (species,phase,...)");
  if (column == 0) fail(path + ": no element " + element + " in the mechanism");
  std::map<std::string, int> counts;
  for (size_t l = 1; l < lines.size(); ++l) {
    const auto f = fields(lines[l]);
    double n = 0.0;
    if (f.size() != header.size()) {
      fail(where(path, l) + ": expected " + std::to_string(header.size()) + " fields, found " +
           std::to_string(f.size()));
    }
    if (!to_number(f[column], n) || n < 0.0) fail(where(path, l) + ": bad count \"" + f[column] + "\"");
    counts[f[0]] = static_cast<int>(n);
  }
  return counts;
}

// One row of a reaction: the species and its nu_k q_j, positive when the species is made and
// negative when it is used.
struct Term {
  std::string species;
  double rate;
};
// The rows of every (time, mechanism, reaction), in the order of the file.
using Reactions = std::map<std::tuple<double, std::string, int>, std::vector<Term>>;

// A time is appended only when it differs from the previous row's, so times lists the times in
// file order as long as the rows come grouped by time. The key holds the mechanism, so equal
// reaction numbers of two mechanisms stay apart. The reaction number must be at least 1 and is
// truncated to int. The header must match exactly.
Reactions read_rates(const std::string& path, std::vector<double>& times) {
  const auto lines = read_lines(path);
  if (lines[0] != "time_s,mechanism,reaction,equation,species,rate") {
    fail(where(path, 0) + ": not a rates file (time_s,mechanism,reaction,equation,species,rate)");
  }
  Reactions reactions;
  for (size_t l = 1; l < lines.size(); ++l) {
    if (lines[l].empty()) continue;
    const auto f = fields(lines[l]);
    if (f.size() != 6) fail(where(path, l) + ": expected 6 fields, found " + std::to_string(f.size()));
    double t = 0.0, j = 0.0, rate = 0.0;
    if (!to_number(f[0], t)) fail(where(path, l) + ": bad time \"" + f[0] + "\"");
    if (!to_number(f[2], j) || j < 1.0) fail(where(path, l) + ": bad reaction \"" + f[2] + "\"");
    if (!to_number(f[5], rate)) fail(where(path, l) + ": bad rate \"" + f[5] + "\"");
    if (times.empty() || times.back() != t) times.push_back(t);
    reactions[{t, f[1], static_cast<int>(j)}].push_back({f[4], rate});
  }
  // Reached when the file holds only its header and blank lines.
  if (times.empty()) fail(path + ": no rows");
  return reactions;
}

using Fluxes = std::map<std::pair<std::string, std::string>, double>;

// Adds the element fluxes of the reactions at time t, times `weight`.
void add_fluxes(const Reactions& reactions, double t, const std::map<std::string, int>& counts, double weight,
                Fluxes& fluxes) {
  // A species of the rates file that is missing from the element file ends the run.
  const auto atoms = [&](const std::string& k) {
    const auto it = counts.find(k);
    if (it == counts.end()) fail("oska.elements.csv: no species " + k + " (named in oska.rop.csv)");
    return it->second;
  };
  // Every reaction of every time is visited and the others are skipped by exact comparison. This
  // works because t was taken from these same keys.
  for (const auto& [key, terms] : reactions) {
    if (std::get<0>(key) != t) continue;
    // Sums rate times atoms over the positive rows, giving q_j N_e,j. When q_j is negative, the
    // positive rows are the reactants, which take the products' role.
    double passed = 0.0;  // atoms of the products per unit time
    for (const Term& p : terms) {
      if (p.rate > 0.0) passed += p.rate * atoms(p.species);
    }
    // Skips reactions whose outgoing side carries none of the element; this also keeps the
    // division below away from zero.
    if (!(passed > 0.0)) continue;
    for (const Term& a : terms) {
      // Sources are the species used up that hold the element; sinks are the species made that
      // hold it. For H in CH4 + O2 -> CH3 + HO2 with q = 2, the rows are -2, -2, +2, +2 and passed
      // = 2*3 + 2*1 = 8.
      if (!(a.rate < 0.0) || atoms(a.species) == 0) continue;
      for (const Term& b : terms) {
        if (!(b.rate > 0.0) || atoms(b.species) == 0) continue;
        // Continuing the example: CH4 -> CH3 gets 2*4*2*3/8 = 6 and CH4 -> HO2 gets 2*4*2*1/8 = 2.
        // Together that is 8, the H atoms leaving CH4 per unit time (2*4).
        const double flux = -a.rate * atoms(a.species) * b.rate * atoms(b.species) / passed;
        // The weight is 1 for a single time, or the trapezoidal weight of this time when
        // integrating.
        fluxes[{a.species, b.species}] += weight * flux;
      }
    }
  }
}

// One drawn arrow: the net flux between two species, always positive and pointing along from ->
// to.
struct Edge {
  std::string from, to;
  double flux;
};

// Net fluxes between pairs of species, largest first, above the threshold.
std::vector<Edge> net_edges(const Fluxes& fluxes, double threshold) {
  // Each unordered pair is handled once, from its alphabetically smaller name. For example, A->B 5
  // and B->A 3 give one edge A->B 2. Fluxes from a species to itself (a == b) are never drawn.
  std::vector<Edge> edges;
  for (const auto& [pair, flux] : fluxes) {
    const auto& [a, b] = pair;
    if (a == b || a > b) continue;
    const auto back = fluxes.find({b, a});
    const double net = flux - (back == fluxes.end() ? 0.0 : back->second);
    if (net > 0.0) edges.push_back({a, b, net});
    if (net < 0.0) edges.push_back({b, a, -net});
  }
  // Picks up pairs whose only flux runs from the larger name to the smaller; the first loop
  // skipped these.
  for (const auto& [pair, flux] : fluxes) {
    const auto& [a, b] = pair;
    if (a > b && fluxes.find({b, a}) == fluxes.end()) edges.push_back({a, b, flux});
  }
  double largest = 0.0;
  for (const Edge& e : edges) largest = std::max(largest, e.flux);
  // The threshold applies to the largest net flux: with 0.01 and a largest of 200, edges below 2
  // are dropped. Zero nets and an empty list leave nothing.
  std::erase_if(edges, [&](const Edge& e) { return !(e.flux > 0.0) || e.flux < threshold * largest; });
  // Largest first; equal fluxes are ordered by names so the output does not depend on map order.
  // dot_text relies on the front edge being the largest.
  std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
    return x.flux != y.flux ? x.flux > y.flux : std::tie(x.from, x.to) < std::tie(y.from, y.to);
  });
  return edges;
}

// Makes a DOT quoted string, escaping double quotes and backslashes so species names with either
// stay one ID.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string dot_text(const std::vector<Edge>& edges, const std::string& element, const std::string& title) {
  std::ostringstream dot;
  dot << "digraph paths {\n";
  dot << "  label=" << quoted(element + " flux, " + title) << ";\n";
  // A margin and wider gaps, so that the labels of thick edges stay clear
  // of the lines and the border.
  dot << "  labelloc=t;\n  rankdir=TB;\n  pad=0.3;\n  nodesep=0.6;\n";
  dot << "  node [shape=box, style=rounded, fontname=\"Helvetica\"];\n";
  dot << "  edge [fontname=\"Helvetica\", fontsize=10];\n";
  // The front edge is the largest thanks to net_edges's sort. The 1.0 only fills the value when
  // there are no edges to draw.
  const double largest = edges.empty() ? 1.0 : edges.front().flux;
  char buffer[64];
  for (const Edge& e : edges) {
    // Widths from 1 (a flux near 0) to 8 (the largest), linear in the flux.
    std::snprintf(buffer, sizeof buffer, "%.3g", 1.0 + 7.0 * e.flux / largest);
    const std::string width = buffer;
    std::snprintf(buffer, sizeof buffer, "%.3g", e.flux);
    dot << "  " << quoted(e.from) << " -> " << quoted(e.to) << " [penwidth=" << width << ", label=\"  " << buffer
        << "\"];\n";
  }
  dot << "}\n";
  return dot.str();
}

// Wraps the text in single quotes for the shell and turns each ' into '\'' (close, escaped quote,
// reopen). For example, it's becomes 'it'\''s', so folders with spaces or quotes reach dot as one
// word.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// Options are read left to right and a repeated option overwrites the earlier one. A time of NAN
// means --time was not given.
int main(int argc, char** argv) {
  std::string element, folder = ".", output = "oska.paths";
  double time = NAN, threshold = 0.01;
  bool integrated = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument, advancing i so the loop does not read the value as an option.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(arg + " needs a value\n\n" + kUsage);
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--element") {
      element = value();
    } else if (arg == "--time") {
      const std::string text = value();
      if (!to_number(text, time)) fail("--time: bad number \"" + text + "\"");
    } else if (arg == "--integrated") {
      integrated = true;
    } else if (arg == "--threshold") {
      const std::string text = value();
      // Allows 0 (keep every positive edge) up to but not including 1.
      if (!to_number(text, threshold) || threshold < 0.0 || threshold >= 1.0) {
        fail("--threshold: \"" + text + "\" is not a number from 0 up to 1");
      }
    } else if (arg == "--folder") {
      folder = value();
    } else if (arg == "--output") {
      output = value();
    } else {
      fail("refused argument \"" + arg + "\"\n\n" + kUsage);
    }
  }
  if (element.empty()) fail(std::string("--element is required\n\n") + kUsage);
  if (integrated && !std::isnan(time)) fail("give either --time or --integrated, not both");

  // An empty base keeps the default paths plain relative names such as oska.rop.csv.
  const std::string base = folder == "." ? std::string() : folder + "/";
  const auto counts = element_counts(base + "oska.elements.csv", element);
  std::vector<double> times;
  const Reactions reactions = read_rates(base + "oska.rop.csv", times);
  Fluxes fluxes;
  char title[96];
  if (integrated) {
    if (times.size() < 2) fail("--integrated needs at least two listed times in oska.rop.csv");
    // Trapezoidal weights: each time gets half of the intervals on both sides. Times 0, 1 and 3
    // get 0.5, 1.5 and 1.0, which add up to the span of 3.
    for (size_t k = 0; k < times.size(); ++k) {
      const double before = k > 0 ? times[k] - times[k - 1] : 0.0;
      const double after = k + 1 < times.size() ? times[k + 1] - times[k] : 0.0;
      add_fluxes(reactions, times[k], counts, 0.5 * (before + after), fluxes);
    }
    std::snprintf(title, sizeof title, "integrated from %g s to %g s", times.front(), times.back());
  } else {
    double chosen = times.front();
    if (!std::isnan(time)) {
      // The relative tolerance 1e-9|T| makes --time 0 match only an exact 0.
      const auto match = std::find_if(times.begin(), times.end(),
                                      [&](double t) { return std::fabs(t - time) <= 1e-9 * std::fabs(time); });
      if (match == times.end()) {
        std::string listed;
        char text[32];
        for (double t : times) {
          std::snprintf(text, sizeof text, "%s%g", listed.empty() ? "" : " ", t);
          listed += text;
        }
        std::snprintf(text, sizeof text, "%g", time);
        fail(std::string("--time ") + text + " is not a listed time of oska.rop.csv (" + listed + ")");
      }
      chosen = *match;
    }
    // Without --time, the first listed time is drawn.
    add_fluxes(reactions, chosen, counts, 1.0, fluxes);
    std::snprintf(title, sizeof title, "t = %g s", chosen);
  }
  const std::vector<Edge> edges = net_edges(fluxes, threshold);

  const std::string dot_path = base + output + ".dot";
  // A failed open reports errno. A failed write or close fails without it, since fputs and fclose
  // are both checked.
  if (std::FILE* file = std::fopen(dot_path.c_str(), "w")) {
    const std::string text = dot_text(edges, element, title);
    const bool written = std::fputs(text.c_str(), file) >= 0;
    if ((std::fclose(file) != 0) || !written) fail("cannot write " + dot_path);
  } else {
    fail("cannot write " + dot_path + ": " + std::strerror(errno));
  }
  // The shell's command -v checks that dot is on the PATH before any conversion is tried.
  if (std::system("command -v dot >/dev/null 2>&1") != 0) {
    fail("dot (Graphviz) not found: install the package graphviz; " + dot_path + " is written", kNoDot);
  }
  for (const char* format : {"svg", "png"}) {
    const std::string out = base + output + "." + format;
    // The PNG at 150 dpi, readable when shown at its full size.
    const std::string command = "dot -T" + std::string(format) + (std::strcmp(format, "png") == 0 ? " -Gdpi=150" : "") +
                                " " + shell_quoted(dot_path) + " -o " + shell_quoted(out);
    if (std::system(command.c_str()) != 0) fail("dot failed to write " + out, kNoDot);
  }
  // The count is of the edges left after the threshold, the same ones written to the DOT file.
  std::printf("%s: %zu edges\n", dot_path.c_str(), edges.size());
  return 0;
}
