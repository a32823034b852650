/*
 * Drives the importer from the command line: it parses the options, reads the gas mechanism and
 * any surface, thermo and transport files into one `ck::Diagnostics`, and converts them into an
 * `imp::Plan`. Warnings are printed first, sorted by file and line. If the diagnostics report
 * failure, refusals and errors are printed and nothing is written (exit 1). Otherwise notes,
 * renamings and refusals are printed, and the native files are written unless something was
 * refused without `--partial`. The exit code is 0 when everything was written, 2 when anything was
 * refused, and 1 on failure or a write exception.
 */
#include "oska_import/imp_main.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "oska_import/ck_diagnostics.h"
#include "oska_import/ck_mechanism.h"
#include "oska_import/ck_text.h"
#include "oska_import/ck_thermo.h"
#include "oska_import/ck_transport.h"
#include "oska_import/imp_convert.h"
#include "oska_import/imp_names.h"
#include "oska_import/imp_write.h"

namespace {

// Printed to stdout for `--help` and to stderr after a command-line error.
constexpr const char* kUsage =
    "usage: oska-import [options] MECHANISM\n"
    "  -t, --thermo FILE      thermo data (NASA 7-coefficient records)\n"
    "  -r, --transport FILE   transport data\n"
    "  -s, --surface FILE     surface mechanism (SITE, THERMO, REACTIONS) on the gas phase of MECHANISM\n"
    "  -o, --output DIR       folder for the native files (default: current folder)\n"
    "  -m, --mechanism NAME   name of the gas-phase mechanism file (default: mechanism.mech)\n"
    "      --partial          write what was converted even when constructs are refused\n"
    "      --permissive       accept a second, differing thermo or transport record of a species in use\n"
    "                         (the first wins) and a photon HV in an equation (dropped), each with a warning\n"
    "  -h, --help             this text\n"
    "Species whose names the native files cannot hold (more than 8 characters, or characters\n"
    "such as = + [ ] : .) get native names; the pairs are listed and written to species.map.\n";

// An empty string means the option was not given; `output` and `mechanism_name` have defaults
// instead.
struct Options {
  std::string mechanism, thermo, transport, surface, output = ".", mechanism_name = "mechanism.mech";
  bool partial = false;
  bool permissive = false;
  bool help = false;
};

// Parses the command line; an error message or "" on success.
std::string parse(int argc, char** argv, Options& o) {
  // An option that takes a value consumes the next argument whatever it is, so `-o --partial`
  // makes "--partial" the output folder.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances `i` past the consumed value so the loop skips it; returns false when the option is
    // the last argument.
    const auto value = [&](std::string& target) -> bool {
      if (i + 1 >= argc) return false;
      target = argv[++i];
      return true;
    };
    if (a == "-h" || a == "--help") o.help = true;
    else if (a == "--partial") o.partial = true;
    else if (a == "--permissive") o.permissive = true;
    else if (a == "-t" || a == "--thermo") {
      if (!value(o.thermo)) return a + " needs a file";
    } else if (a == "-r" || a == "--transport") {
      if (!value(o.transport)) return a + " needs a file";
    } else if (a == "-s" || a == "--surface") {
      if (!value(o.surface)) return a + " needs a file";
    } else if (a == "-o" || a == "--output") {
      if (!value(o.output)) return a + " needs a folder";
    } else if (a == "-m" || a == "--mechanism") {
      if (!value(o.mechanism_name)) return a + " needs a name";
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option " + a;
    } else if (o.mechanism.empty()) {
      o.mechanism = a;
    } else {
      return "more than one mechanism file: " + a;
    }
  }
  // `--help` alone is accepted without a mechanism file.
  if (!o.help && o.mechanism.empty()) return "no mechanism file given";
  return "";
}

std::string location(const ck::Location& at) {
  // A line of 0 marks an issue about the whole file, so only the file name is printed, e.g.
  // {"gas.inp", 0} gives "gas.inp".
  return at.line > 0 ? at.file + " line " + std::to_string(at.line) : at.file;
}

constexpr size_t kErrorsShown = 50;

// Reads every file and converts what was read; all problems go to `d`.
imp::Plan read_and_convert(const Options& o, ck::Diagnostics& d) {
  imp::Sources in;
  // The gas phase is read with no outside species; its species names are then handed to the
  // surface reader.
  in.gas = ck::read_mechanism(o.mechanism, ck::MechanismKind::gas, {}, d);
  if (!o.surface.empty()) {
    std::vector<std::string> gas;
    for (const ck::Species& sp : in.gas.species) gas.push_back(sp.name);
    // The missing-SITE error is added only when the surface read itself raised no error, so an
    // unreadable file is not reported twice.
    const size_t before = d.errors().size();
    in.surface = ck::read_mechanism(o.surface, ck::MechanismKind::surface, gas, d);
    if (!in.surface->site_density && d.errors().size() == before)
      d.error({o.surface, 0}, ck::kind::section, "the surface mechanism has no SITE section");
  }
  const auto section_errors = [&] {
    size_t n = 0;
    // Only file- and section-level errors count here; the bool adds 0 or 1.
    for (const ck::Issue& e : d.errors()) n += e.kind == ck::kind::section || e.kind == ck::kind::file;
    return n;
  };
  size_t before = section_errors();
  if (!o.thermo.empty()) in.thermo_file = ck::read_thermo_file(o.thermo, d);
  // A thermo source that could not be read leaves species without records:
  // those are consequences, not further errors.
  in.thermo_incomplete = section_errors() > 0;
  // Resets the baseline so `transport_incomplete` reflects only errors raised by the transport
  // read; for example, 2 before and 3 after gives true.
  before = section_errors();
  if (!o.transport.empty()) in.transport_file = ck::read_transport_file(o.transport, d);
  in.transport_incomplete = section_errors() > before;
  in.thermo_path = o.thermo;
  in.transport_path = o.transport;
  // A surface mechanism without a site density skips conversion and yields an empty plan.
  if (!in.surface || in.surface->site_density) return imp::convert(in, d);
  return {};
}

// The position in this list ranks a file in reports; absent options stay as empty strings.
std::vector<std::string> files_of(const Options& o) { return {o.mechanism, o.surface, o.thermo, o.transport}; }

// Issues by file (in the order of the command line) and line.
std::vector<ck::Issue> in_order(const Options& o, std::vector<ck::Issue> issues) {
  const std::vector<std::string> files = files_of(o);
  const auto file_rank = [&](const std::string& f) {
    // A file not in the list ranks 4, after all the files of the command line.
    return static_cast<size_t>(std::find(files.begin(), files.end(), f) - files.begin());
  };
  // Being stable keeps issues on the same file and line in the order they were reported.
  std::stable_sort(issues.begin(), issues.end(), [&](const ck::Issue& a, const ck::Issue& b) {
    return std::make_pair(file_rank(a.at.file), a.at.line) < std::make_pair(file_rank(b.at.file), b.at.line);
  });
  return issues;
}

// The errors by file and line, at most kErrorsShown of them, then a count
// by kind and, for each file whose errors --permissive accepts, a note.
void report_errors(const Options& o, const ck::Diagnostics& d) {
  const std::vector<std::string> files = files_of(o);
  const std::vector<ck::Issue> errors = in_order(o, d.errors());
  for (size_t k = 0; k < errors.size() && k < kErrorsShown; ++k)
    std::cerr << "oska-import: ERROR: " << location(errors[k].at) << ": " << errors[k].message << "\n";
  // For example, 57 errors show 50 lines and then "... and 7 more error(s)".
  if (errors.size() > kErrorsShown)
    std::cerr << "oska-import: ... and " << errors.size() - kErrorsShown << " more error(s)\n";
  // Fixes the order of the per-kind counts; kinds not listed add to the total but not to the
  // parentheses.
  static const char* kinds[] = {ck::kind::file,      ck::kind::section,  ck::kind::element, ck::kind::species,
                                ck::kind::thermo,    ck::kind::transport, ck::kind::reaction, ck::kind::balance,
                                ck::kind::duplicate};
  std::string counts;
  for (const char* k : kinds) {
    const auto n = std::count_if(errors.begin(), errors.end(), [&](const ck::Issue& e) { return e.kind == k; });
    if (n > 0) counts += (counts.empty() ? "" : ", ") + std::string(k) + " " + std::to_string(n);
  }
  // For example, 3 errors of which 2 are reaction and 1 is balance print "3 errors (reaction 2,
  // balance 1)".
  std::cerr << "oska-import: " << errors.size() << (errors.size() == 1 ? " error" : " errors") << " (" << counts
            << ")\n";
  for (const std::string& f : files) {
    if (f.empty()) continue;
    size_t in_file = 0, accepted = 0;
    for (const ck::Issue& e : errors) {
      if (e.at.file != f) continue;
      ++in_file;
      accepted += e.permissive;
    }
    // The note appears only when every error in that file is marked permissive; one non-permissive
    // error suppresses it.
    if (in_file > 0 && accepted == in_file)
      std::cerr << "oska-import: --permissive would accept " << f << " (its " << in_file
                << (in_file == 1 ? " error becomes a warning" : " errors become warnings") << ")\n";
  }
}

void summary(const imp::Counts& c) {
  std::cout << "summary: species read " << c.species_read << ", written " << c.species_written
            << "; reactions read " << c.reactions_read << ", written " << c.reactions_written
            << ", converted specially " << c.special << ", refused " << c.refused << "\n";
}

}  // namespace

int IMP_main(int argc, char** argv) {
  Options o;
  if (const std::string error = parse(argc, argv, o); !error.empty()) {
    std::cerr << "oska-import: " << error << "\n" << kUsage;
    return 1;
  }
  if (o.help) {
    std::cout << kUsage;
    return 0;
  }
  // The permissive flag is handed to the diagnostics, which decide which findings become warnings.
  ck::Diagnostics d(o.permissive);
  const imp::Plan plan = read_and_convert(o, d);
  // Warnings are printed even when the run then fails.
  for (const ck::Issue& w : in_order(o, d.warnings()))
    std::cerr << "oska-import: WARNING: " << location(w.at) << ": " << w.message << "\n";
  if (d.failed()) {
    // Refusals are still listed on failure so they are seen together with the errors.
    for (const imp::Refusal& r : plan.refusals)
      std::cout << "REFUSED: " << location(r.at) << ": " << r.construct << ": " << r.reason << "\n";
    report_errors(o, d);
    std::cerr << "oska-import: nothing written\n";
    return 1;
  }
  for (const std::string& note : plan.notes) std::cout << "converted: " << note << "\n";
  // The renaming list is printed only when files will be written, since `species.map` comes with
  // them.
  const bool writes = plan.refusals.empty() || o.partial;
  if (writes && !plan.renamed.empty()) {
    std::cout << "renamed: " << plan.renamed.size() << " species to native names (original -> native, also in "
              << imp::kSpeciesMap << "):\n";
    for (const std::string& line : imp::renaming_lines(plan)) std::cout << "  " << line << "\n";
  }
  for (const imp::Refusal& r : plan.refusals)
    std::cout << "REFUSED: " << location(r.at) << ": " << r.construct << ": " << r.reason << "\n";
  const bool refused = !plan.refusals.empty();
  if (!refused || o.partial) {
    try {
      // Filesystem calls here can throw; the catch below turns that into exit code 1.
      std::filesystem::create_directories(o.output);
      // Bare file names in the order mechanism, thermo, transport, surface; for example, "gas.inp,
      // therm.dat".
      std::string source = std::filesystem::path(o.mechanism).filename().string();
      if (!o.thermo.empty()) source += ", " + std::filesystem::path(o.thermo).filename().string();
      if (!o.transport.empty()) source += ", " + std::filesystem::path(o.transport).filename().string();
      if (!o.surface.empty()) source += ", " + std::filesystem::path(o.surface).filename().string();
      // `write_all` returns names relative to the folder, which are joined with it for display.
      for (const std::string& f : imp::write_all(plan, {.folder = o.output, .mechanism_name = o.mechanism_name, .source = source}))
        std::cout << "wrote " << (std::filesystem::path(o.output) / f).string() << "\n";
    } catch (const std::exception& e) {
      std::cerr << "oska-import: ERROR: " << e.what() << "\n";
      return 1;
    }
  } else {
    std::cout << "nothing written: " << plan.refusals.size()
              << " item(s) refused (--partial writes the rest)\n";
  }
  summary(plan.counts);
  // Refusals give 2 even when `--partial` wrote the rest.
  return refused ? 2 : 0;
}
