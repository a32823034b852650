#include "oska_import/imp_main.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "oska_import/ck_mechanism.h"
#include "oska_import/ck_text.h"
#include "oska_import/ck_thermo.h"
#include "oska_import/ck_transport.h"
#include "oska_import/imp_convert.h"
#include "oska_import/imp_names.h"
#include "oska_import/imp_write.h"

namespace {

constexpr const char* kUsage =
    "usage: oska-import [options] MECHANISM\n"
    "  -t, --thermo FILE      thermo data (NASA 7-coefficient records)\n"
    "  -r, --transport FILE   transport data\n"
    "  -s, --surface FILE     surface mechanism (SITE, THERMO, REACTIONS) on the gas phase of MECHANISM\n"
    "  -o, --output DIR       folder for the native files (default: current folder)\n"
    "  -m, --mechanism NAME   name of the gas-phase mechanism file (default: mechanism.mech)\n"
    "      --partial          write what was converted even when constructs are refused\n"
    "  -h, --help             this text\n"
    "Species whose names the native files cannot hold (more than 8 characters, or characters\n"
    "such as = + [ ] : .) get native names; the pairs are listed and written to species.map.\n";

struct Options {
  std::string mechanism, thermo, transport, surface, output = ".", mechanism_name = "mechanism.mech";
  bool partial = false;
  bool help = false;
};

// Parses the command line; an error message or "" on success.
std::string parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&](std::string& target) -> bool {
      if (i + 1 >= argc) return false;
      target = argv[++i];
      return true;
    };
    if (a == "-h" || a == "--help") o.help = true;
    else if (a == "--partial") o.partial = true;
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
  if (!o.help && o.mechanism.empty()) return "no mechanism file given";
  return "";
}

std::string location(const ck::Location& at) {
  return at.line > 0 ? at.file + " line " + std::to_string(at.line) : at.file;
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
  imp::Plan plan;
  try {
    imp::Sources in;
    in.gas = ck::read_mechanism(o.mechanism, ck::MechanismKind::gas);
    if (!o.surface.empty()) {
      std::vector<std::string> gas;
      for (const ck::Species& sp : in.gas.species) gas.push_back(sp.name);
      in.surface = ck::read_mechanism(o.surface, ck::MechanismKind::surface, gas);
      if (!in.surface->site_density)
        throw ck::InputError({o.surface, 0}, "the surface mechanism has no SITE section");
    }
    if (!o.thermo.empty()) in.thermo_file = ck::read_thermo_file(o.thermo);
    if (!o.transport.empty()) in.transport_file = ck::read_transport_file(o.transport);
    in.thermo_path = o.thermo;
    in.transport_path = o.transport;
    plan = imp::convert(in);
  } catch (const ck::InputError& e) {
    std::cerr << "oska-import: ERROR: " << location(e.at) << ": " << e.what() << "\n";
    std::cerr << "oska-import: nothing written\n";
    return 1;
  }
  for (const std::string& note : plan.notes) std::cout << "converted: " << note << "\n";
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
      std::filesystem::create_directories(o.output);
      std::string source = std::filesystem::path(o.mechanism).filename().string();
      if (!o.thermo.empty()) source += ", " + std::filesystem::path(o.thermo).filename().string();
      if (!o.transport.empty()) source += ", " + std::filesystem::path(o.transport).filename().string();
      if (!o.surface.empty()) source += ", " + std::filesystem::path(o.surface).filename().string();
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
  return refused ? 2 : 0;
}
