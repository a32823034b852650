// oska-plt: columns, facts and results of a plot file ("oska.plt") for
// scripts and plotting programs.
//
//   oska-plt table [--after T] FILE COLUMN...   the named columns, one record a line
//                                               ("x:NAME": mole fraction of gas species NAME)
//   oska-plt info FILE                          records, columns and whether the gas species are known
//   oska-plt results FILE [SPECIES...]          the run's results as a CSV header and line
//
// When a species.map lies beside FILE (a mechanism imported with species
// renamed), species are shown with their original names and may be given
// with either name.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plotfile/PLT_reader.h"
#include "plotfile/PLT_results.h"
#include "plotfile/PLT_name_map.h"

namespace {

constexpr const char* kUsage =
    "usage: oska-plt table [--after T] FILE COLUMN...   (COLUMN x:NAME: mole fraction of gas species NAME)\n"
    "       oska-plt info FILE\n"
    "       oska-plt results FILE [SPECIES...]\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "oska-plt: %s\n", message.c_str());
  return 1;
}

// The species map beside the plot file (empty when there is none).
bool load_names(const std::string& path, SpeciesMap& names, std::string& error) {
  return PLT_read_species_map(PLT_species_map_beside(path), names, error);
}

bool load(const std::string& path, PlotTable& table, ReactorColumns& columns, SpeciesMap& names, std::string& error) {
  if (!PLT_read_file(path, table, error) || !load_names(path, names, error)) return false;
  if (!PLT_reactor_columns(table, columns, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// A requested column: its index and whether it is shown as a mole fraction.
struct Pick {
  int column;
  bool fraction;
};

int table_command(std::vector<std::string> args) {
  double after = -1e300;
  bool skip = false;
  if (args.size() >= 2 && args[0] == "--after") {
    char* end = nullptr;
    after = std::strtod(args[1].c_str(), &end);
    if (*end != '\0' || args[1].empty()) return fail("--after wants a time");
    skip = true;
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2) return fail(std::string("table wants FILE and columns\n") + kUsage);
  PlotTable table;
  ReactorColumns columns;
  SpeciesMap names;
  std::string error;
  if (!load(args[0], table, columns, names, error)) return fail(error);
  std::vector<Pick> picks;
  for (size_t k = 1; k < args.size(); ++k) {
    const bool fraction = args[k].starts_with("x:");
    const std::string name = fraction ? args[k].substr(2) : args[k];
    const int column = fraction ? PLT_gas_column(table, columns, names.native(name))
                                : table.column(PLT_column_native(names, name));
    if (column < 0)
      return fail(args[0] + ": " +
                  (fraction ? "no gas species " + name + (columns.gas_known ? "" : " (gas species not known)")
                            : "no column " + name));
    picks.push_back({column, fraction});
  }
  for (size_t row = 0; row < table.rows.size(); ++row) {
    if (skip && !(table.rows[row][static_cast<size_t>(columns.time)] > after)) continue;
    for (size_t k = 0; k < picks.size(); ++k) {
      const double value = picks[k].fraction ? PLT_mole_fraction(table, columns, row, picks[k].column)
                                             : table.rows[row][static_cast<size_t>(picks[k].column)];
      std::printf("%s%.7g", k ? " " : "", value);
    }
    std::printf("\n");
  }
  return 0;
}

int info_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail(std::string("info wants FILE\n") + kUsage);
  PlotTable table;
  ReactorColumns columns;
  SpeciesMap names;
  std::string error;
  if (!load(args[0], table, columns, names, error)) return fail(error);
  std::printf("records %zu\ncut_off %s\ngas_species %s\ncolumns", table.rows.size(), table.cut_off ? "yes" : "no",
              columns.gas_known ? "known" : "unknown");
  for (const std::string& name : table.names) std::printf(" %s", PLT_column_original(names, name).c_str());
  std::printf("\n");
  return 0;
}

int results_command(const std::vector<std::string>& args) {
  if (args.empty()) return fail(std::string("results wants FILE\n") + kUsage);
  PlotTable table;
  SpeciesMap names;
  std::string error;
  if (!PLT_read_file(args[0], table, error) || !load_names(args[0], names, error)) return fail(error);
  std::vector<std::string> species;
  for (size_t k = 1; k < args.size(); ++k) species.push_back(names.native(args[k]));
  std::vector<std::string> fields;
  std::string note;
  if (!PLT_result_fields(table, 400.0, species, fields, note) || !note.empty()) return fail(args[0] + ": " + note);
  // Named as the keys of oska.summary (and the columns of oska-sweep's
  // summary) that hold the same quantities.
  std::printf("ignition_time_T0_plus_400K_s,ignition_time_max_dTdt_s,t_end_s,T_final_K");
  for (const std::string& name : species) std::printf(",x_%s", names.original(name).c_str());
  std::printf("\n");
  for (size_t k = 0; k < fields.size(); ++k) std::printf("%s%s", k ? "," : "", fields[k].c_str());
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return fail(std::string("no command\n") + kUsage);
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "table") return table_command(rest);
  if (args[0] == "info") return info_command(rest);
  if (args[0] == "results") return results_command(rest);
  return fail("unknown command " + args[0] + "\n" + kUsage);
}
