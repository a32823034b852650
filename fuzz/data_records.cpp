// Fuzzing driver of the readers of the data files "thermdata" and "moldata".
//
// The input is taken as the lines of a data file. The first four lines are
// parsed as a thermdata record and every line as a moldata entry; then all
// lines are loaded as "thermdata" and the lines after the first four as
// "moldata", and the species named in columns 1-8 of the first line is
// added to a fresh registry as a gas species, which reads
// its composition, temperature ranges, coefficients and molecular data the
// way a run does, and its heat capacity, enthalpy and entropy are evaluated
// inside, between and beyond its temperature ranges.
//
// Besides the sanitizers the driver checks that a record or entry reported
// as read holds finite numbers only.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillax/QXS.h"
#include "quillax/QXSG.h"
#include "quillax/mod_moldata.h"
#include "quillax/mod_thermdata.h"

namespace {

[[noreturn]] void property_failed(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

template <class Values>
bool all_finite(const Values& values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

std::vector<std::string> split_lines(std::string_view input) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < input.size()) {
    size_t end = input.find('\n', from);
    if (end == std::string_view::npos) end = input.size();
    lines.emplace_back(input.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

void check_parsers(const std::vector<std::string>& lines) {
  if (lines.size() >= 4) {
    const ThermRecord r = THERMDATA_parse({lines[0], lines[1], lines[2], lines[3]});
    if (r.ok && !(std::isfinite(r.t_low) && std::isfinite(r.t_high) && std::isfinite(r.t_switch) &&
                  all_finite(r.upper) && all_finite(r.lower)))
      property_failed("thermdata record read with a number that is not finite");
  }
  for (const std::string& line : lines) {
    const MolEntry e = MOLDATA_parse(line);
    const double reals[] = {e.eps_k, e.sigma, e.mu, e.alpha, e.zrot298};
    if (e.reals_ok && !all_finite(reals)) property_failed("moldata entry read with a number that is not finite");
  }
}

void read_species(const std::vector<std::string>& lines) {
  QXS_reset();
  COND_arm(QXS_ERR_SPECIES(), QXS_ERR_THERMO(), QXS_ERR_MECHANISM(), QXS_ERR_MOLDATA());
  QXS_init();
  THERMDATA_load_lines(lines);
  MOLDATA_load_lines(std::span(lines).subspan(std::min<size_t>(lines.size(), 4)));
  const std::string name = lines.empty() ? std::string("X") : lines[0].substr(0, std::min<size_t>(lines[0].size(), 8));
  const int i = QXSG_add(name);
  if (i >= 1) {
    const int k = QXS_find(name);
    volatile double sink = QXS_molar_mass(k);
    sink = QXS_has_thermo(k);
    for (const double T : {0.5, 1.0, 200.0, 299.0, 300.0, 999.9, 1000.0, 1000.1, 3000.0, 5000.0, 6000.0, 1e5}) {
      sink = QXS_cp(k, T);
      sink = QXS_h(k, T);
      sink = QXS_s(k, T);
    }
    (void)sink;
  }
  COND_caught(QXS_ERR_SPECIES(), QXS_ERR_THERMO(), QXS_ERR_MECHANISM(), QXS_ERR_MOLDATA());
  QXS_reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Warnings and error messages are not looked at.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::vector<std::string> lines = split_lines(std::string_view(reinterpret_cast<const char*>(data), size));
  check_parsers(lines);
  read_species(lines);
  return 0;
}
