// Fuzzing driver of the CHEMKIN importer (programs/oska-import).
//
// The input is taken as the lines of a CHEMKIN mechanism file. It is read as
// a gas-phase mechanism and converted (thermo and transport from its own
// sections) the way the program does it, collecting every error and going
// on after each (with --permissive when the input's length is odd); when
// there is no error, every native record is formed in memory: fixed-column
// lines or tagged elements of the reactions, thermdata records, moldata
// lines and collision-efficiency lines. The same lines are also read as a
// surface mechanism on the gas species H2, O2 and H2O.
//
// Besides the sanitizers the driver checks that every error and warning
// names a line of the input (or none) and says what is wrong, that every
// fixed-column line has 80 columns, that every species has a native name
// that fits, different from every other, and that the counts of the summary
// add up.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "oska_import/ck_diagnostics.h"
#include "oska_import/ck_mechanism.h"
#include "oska_import/imp_convert.h"
#include "oska_import/imp_names.h"
#include "oska_import/imp_write.h"

namespace {

[[noreturn]] void property_failed(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

void check_issue(const ck::Location& at, const std::string& message, size_t lines) {
  if (at.line < 0 || static_cast<size_t>(at.line) > lines) property_failed("error names a line beyond the input");
  if (message.empty()) property_failed("error without a message");
}

void check_issues(const ck::Diagnostics& d, size_t lines) {
  for (const auto* list : {&d.errors(), &d.warnings()})
    for (const ck::Issue& i : *list) check_issue(i.at, i.message, lines);
}

void check_lines(const std::vector<std::string>& lines) {
  for (const std::string& l : lines)
    if (l.size() != 80) property_failed("fixed-column line not of 80 columns");
}

void form_records(const imp::Plan& plan) {
  for (const imp::NativeReaction& r : plan.reactions) {
    if (const auto lines = imp::fixed_lines(r)) check_lines(*lines);
    else if (r.in_file) property_failed("reaction placed in the file has no fixed-column form");
    (void)imp::tagged_element(r);
  }
  for (const imp::SurfaceReaction& r : plan.surface_reactions) {
    if (const auto lines = imp::surface_lines(r)) (void)lines;
    (void)imp::tagged_surface_element(r);
  }
  for (const imp::ThirdBody& m : plan.third_bodies)
    if (const auto lines = imp::collision_lines(m)) check_lines(*lines);
  try {
    for (const ck::Thermo& t : plan.thermo) check_lines(imp::thermdata_lines(t));
    for (const ck::Transport& t : plan.transport) check_lines({imp::moldata_line(t, 1.0)});
  } catch (const std::runtime_error&) {
    // A value that no native field holds: reported by the program as an error.
  }
  // Every species stands under a name the native files can hold, once.
  std::set<std::string> names;
  for (const std::string& g : plan.gas)
    if (!imp::native_name_fits(g) || !names.insert(g).second) property_failed("native species name unfit or twice");
  const imp::Counts& c = plan.counts;
  if (c.reactions_written + c.refused != c.reactions_read) property_failed("reaction counts do not add up");
  if (c.species_written > c.species_read) property_failed("species counts do not add up");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(data[i]);
    }
  }
  if (!line.empty()) lines.push_back(line);
  ck::Diagnostics d(size % 2 == 1);
  imp::Sources in;
  in.gas = ck::read_mechanism_lines(lines, "fuzz.inp", ck::MechanismKind::gas, {}, d);
  const imp::Plan plan = imp::convert(in, d);
  check_issues(d, lines.size());
  if (!d.failed()) form_records(plan);
  ck::Diagnostics surface;
  (void)ck::read_mechanism_lines(lines, "fuzz.surf", ck::MechanismKind::surface, {"H2", "O2", "H2O"}, surface);
  check_issues(surface, lines.size());
  return 0;
}
