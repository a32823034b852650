#include "SWEEP_main.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "SWEEP_folder.h"
#include "SWEEP_plot.h"
#include "SWEEP_run.h"
#include "SWEEP_slurm.h"
#include "SWEEP_summary.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: oska-sweep run TEMPLATE TABLE.csv SWEEP [-j N] [common options] [plot options]\n"
    "       oska-sweep slurm TEMPLATE TABLE.csv SWEEP [slurm options] [common options]\n"
    "       oska-sweep collect SWEEP [--species A,B,...] [plot options]\n"
    "       oska-sweep run-one SWEEP ROW      (one row; the job that parallel runs)\n"
    "       oska-sweep run-task SWEEP TASKS INDEX  (the rows of one Slurm array task)\n"
    "common options: --species A,B,...  final mole fractions in the summary\n"
    "                --timeout SECONDS   a run that takes longer is killed (0: no limit)\n"
    "                --oska PATH         the reactor program (default: beside oska-sweep, then PATH)\n"
    "                --retry-failed      run failed and killed rows again\n"
    "                (a sweep run again keeps the species, time limit and program it had)\n"
    "slurm options:  --rows-per-task N   rows one array task runs one after the other (default 1)\n"
    "                --throttle N        most tasks of one array at a time\n"
    "                --max-array-size N  the cluster's MaxArraySize (default: scontrol show config, else 1001)\n"
    "                --sbatch OPTION     a further #SBATCH line, e.g. --sbatch --time=1:00:00\n"
    "plot options:   --plot Y,X[,SERIES] picture of summary column Y over X (\"1000/T0\" for 1000/T0), one\n"
    "                                    line per combination of the other varied columns, SERIES named first\n"
    "                --log-y             logarithmic Y axis\n"
    "                --png FILE          picture file (default SWEEP/Y.png)\n"
    "-h, --help: this text. Exit status: 0 all rows ran with status 0, 1 error in the arguments,\n"
    "template or table, 2 a run failed, was killed or has not run (also after SIGTERM or Ctrl-C).\n";

struct Options {
  std::vector<std::string> positional;
  int jobs = 0, throttle = 0, rows_per_task = 0, max_array_size = 0;
  std::vector<std::string> species, sbatch;
  bool species_given = false, timeout_given = false, retry_failed = false, log_y = false;
  double timeout = 0.0;
  std::string oska, plot, png;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "oska-sweep: %s\n", message.c_str());
  return 1;
}

bool positive_int(const std::string& text, int& value, long limit = 1000000) {
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  value = static_cast<int>(number);
  return !text.empty() && *end == '\0' && number > 0 && number < limit;
}

bool parse(const std::vector<std::string>& args, Options& options, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    const auto value = [&]() -> const std::string& { return args[++i]; };
    if (arg.size() > 1 && arg[0] == '-' && arg != "--retry-failed" && arg != "--log-y" && !has_value) {
      error = arg + " wants a value";
      return false;
    }
    if (arg == "-j" || arg == "--jobs") {
      if (!positive_int(value(), options.jobs)) return error = "-j wants a positive whole number", false;
    } else if (arg == "--throttle") {
      if (!positive_int(value(), options.throttle)) return error = "--throttle wants a positive whole number", false;
    } else if (arg == "--rows-per-task") {
      if (!positive_int(value(), options.rows_per_task)) return error = "--rows-per-task wants a positive whole number", false;
    } else if (arg == "--max-array-size") {
      if (!positive_int(value(), options.max_array_size, 1000000000) || options.max_array_size < 2)
        return error = "--max-array-size wants a whole number above 1", false;
    } else if (arg == "--species") {
      options.species_given = true;
      SWEEP_split_csv(value(), options.species);
      std::erase(options.species, "");
    } else if (arg == "--timeout") {
      char* end = nullptr;
      const std::string& text = value();
      options.timeout = std::strtod(text.c_str(), &end);
      options.timeout_given = true;
      if (text.empty() || *end != '\0' || !(options.timeout >= 0.0) || !std::isfinite(options.timeout))
        return error = "--timeout wants a number of seconds (0: no limit)", false;
    } else if (arg == "--oska") {
      options.oska = value();
    } else if (arg == "--sbatch") {
      options.sbatch.push_back(value());
    } else if (arg == "--plot") {
      options.plot = value();
    } else if (arg == "--png") {
      options.png = value();
    } else if (arg == "--retry-failed") {
      options.retry_failed = true;
    } else if (arg == "--log-y") {
      options.log_y = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return error = "unknown option " + arg, false;
    } else {
      options.positional.push_back(arg);
    }
  }
  return true;
}

std::string self_path() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? "oska-sweep" : self.string();
}

bool executable(const fs::path& path) { return fs::is_regular_file(path) && access(path.c_str(), X_OK) == 0; }

// The reactor program: as given, beside this program (installed together),
// in the build tree's programs/oska, or on the PATH.
std::string find_oska(const std::string& given) {
  if (!given.empty()) return executable(given) ? fs::absolute(given).string() : "";
  const fs::path here = fs::path(self_path()).parent_path();
  for (const fs::path& candidate : {here / "oska", here / ".." / "oska" / "oska"})
    if (executable(candidate)) return fs::canonical(candidate).string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / "oska";
    if (end > start && executable(candidate)) return fs::absolute(candidate).string();
    start = end + 1;
  }
  return "";
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

// Settings of a sweep made before: the choices the user does not give again
// are kept, and standard output says which. A new choice replaces the old.
void keep_stored_choices(const std::string& sweep, const Options& options, SweepSettings& settings) {
  SweepSettings stored;
  std::string error;
  if (!SWEEP_read_settings(sweep, stored, error)) return;
  std::string kept;
  if (!options.species_given && !stored.species.empty()) {
    settings.species = stored.species;
    kept += " --species " + joined(stored.species);
  }
  if (!options.timeout_given && stored.timeout > 0.0) {
    settings.timeout = stored.timeout;
    char text[32];
    std::snprintf(text, sizeof text, "%g", stored.timeout);
    kept += std::string(" --timeout ") + text;
  }
  if (options.oska.empty() && stored.oska != settings.oska && !stored.oska.empty() && executable(stored.oska)) {
    settings.oska = stored.oska;
    kept += " --oska " + stored.oska;
  }
  if (!kept.empty())
    std::printf("oska-sweep: kept from the earlier run of %s:%s (give an option again to change it)\n", sweep.c_str(),
                kept.c_str());
}

// Reads and checks template and table, and makes the sweep folder.
int prepare(const Options& options, SweepTable& table, std::string& sweep) {
  if (options.positional.size() != 4) return fail(std::string("wants TEMPLATE TABLE SWEEP\n") + kUsage);
  const std::string template_dir = fs::absolute(options.positional[1]).lexically_normal().string();
  sweep = fs::absolute(options.positional[3]).lexically_normal().string();
  std::string error;
  if (!SWEEP_check_template(template_dir, error)) return fail(error);
  if ((sweep + "/").starts_with(template_dir + "/"))
    return fail(sweep + ": lies inside the template folder, whose files every case copies");
  if (!SWEEP_read_table(options.positional[2], table, error)) return fail(error);
  for (const std::string& name : table.names)
    if (SWEEP_is_result_name(name))
      return fail(options.positional[2] + ": column \"" + name + "\" has the name of a summary column");
  SweepSettings settings;
  settings.template_dir = template_dir;
  settings.oska = find_oska(options.oska);
  if (settings.oska.empty())
    return fail(options.oska.empty() ? "the reactor program oska is not found; name it with --oska PATH"
                                     : options.oska + ": not an executable program");
  settings.species = options.species;
  settings.timeout = options.timeout;
  keep_stored_choices(sweep, options, settings);
  if (!SWEEP_prepare(sweep, options.positional[2], table, settings, error)) return fail(error);
  return 0;
}

// Summary, failures and the picture; the final count line.
int collect(const std::string& sweep, const SweepTable& table, const Options& options) {
  SweepSettings settings;
  std::string error;
  if (!SWEEP_read_settings(sweep, settings, error)) return fail(error);
  if (options.species_given && options.species != settings.species) {
    settings.species = options.species;
    if (!SWEEP_write_settings(sweep, settings, error)) return fail(error);
  }
  SummaryCounts counts;
  if (!SWEEP_collect(sweep, table, settings.species, counts, error)) return fail(error);
  std::fprintf(stderr, "oska-sweep: %s; summary in %s/summary.csv\n",
               SWEEP_progress_text(counts.done, counts.failed, counts.left).c_str(), sweep.c_str());
  if (counts.failed > 0) std::fprintf(stderr, "oska-sweep: failed runs are listed in %s/failures.txt\n", sweep.c_str());
  if (!options.plot.empty()) {
    PlotRequest request;
    if (!SWEEP_parse_plot(options.plot, request, error)) return fail(error);
    request.log_y = options.log_y;
    request.png = options.png.empty() ? sweep + "/" + request.y + ".png" : options.png;
    if (!SWEEP_plot(sweep, table, request, error)) return fail(error);
    std::fprintf(stderr, "oska-sweep: picture in %s\n", request.png.c_str());
  }
  return counts.failed + counts.left > 0 ? 2 : 0;
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT (Ctrl-C)";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

int command_run(const Options& options) {
  if (options.rows_per_task > 0 || options.max_array_size > 0 || options.throttle > 0 || !options.sbatch.empty())
    return fail(std::string("--rows-per-task, --max-array-size, --throttle and --sbatch are options of slurm\n") +
                kUsage);
  // A stop from now on still leaves a summary of what has finished.
  SWEEP_catch_stop_signals();
  SweepTable table;
  std::string sweep, error;
  if (const int status = prepare(options, table, sweep); status != 0) return status;
  LocalRunOptions local;
  local.jobs = options.jobs;
  local.retry_failed = options.retry_failed;
  if (!SWEEP_run_local(sweep, self_path(), table.rows.size(), local, error)) return fail(error);
  if (const int signal = SWEEP_stop_signal(); signal != 0)
    std::fprintf(stderr, "oska-sweep: stopped by %s; rows that were running are recorded as interrupted and run "
                         "again when the sweep is run again\n", signal_name(signal));
  return collect(sweep, table, options);
}

int command_slurm(const Options& options) {
  if (options.jobs > 0 || !options.plot.empty()) return fail(std::string("-j and --plot are options of run\n") + kUsage);
  SweepTable table;
  std::string sweep, error;
  if (const int status = prepare(options, table, sweep); status != 0) return status;
  SlurmOptions slurm;
  slurm.throttle = options.throttle;
  slurm.rows_per_task = options.rows_per_task > 0 ? options.rows_per_task : 1;
  slurm.max_array_size = options.max_array_size;
  slurm.retry_failed = options.retry_failed;
  slurm.extra = options.sbatch;
  SlurmScripts written;
  if (!SWEEP_write_slurm_scripts(sweep, self_path(), table.rows.size(), slurm, written, error)) return fail(error);
  std::printf("%zu rows to run in %zu array tasks of up to %d rows; MaxArraySize %ld (%s): %zu job array%s\n",
              written.rows, written.tasks, slurm.rows_per_task, written.max_array_size,
              written.max_array_source.c_str(), written.scripts.size(), written.scripts.size() == 1 ? "" : "s");
  for (size_t k = 0; k < written.scripts.size(); ++k)
    std::printf("%s sbatch %s\n", k == 0 ? "Submit with:  " : "              ", written.scripts[k].c_str());
  std::printf("When done:     oska-sweep collect %s\n", sweep.c_str());
  return 0;
}

int command_collect(const Options& options) {
  if (options.positional.size() != 2) return fail(std::string("wants SWEEP\n") + kUsage);
  const std::string sweep = fs::absolute(options.positional[1]).lexically_normal().string();
  SweepTable table;
  std::string error;
  if (!SWEEP_read_table(sweep + "/table.csv", table, error)) return fail(error);
  SweepSettings stored;
  if (!options.species_given && SWEEP_read_settings(sweep, stored, error) && !stored.species.empty())
    std::printf("oska-sweep: kept from the earlier run of %s: --species %s (give the option again to change it)\n",
                sweep.c_str(), joined(stored.species).c_str());
  return collect(sweep, table, options);
}

// A whole number above 0 as the only content of `text`.
bool row_number(const std::string& text, size_t& value) {
  char* end = nullptr;
  value = std::strtoul(text.c_str(), &end, 10);
  return !text.empty() && text[0] != '-' && *end == '\0' && value > 0;
}

int command_run_one(const Options& options) {
  size_t row = 0;
  if (options.positional.size() != 3 || !row_number(options.positional[2], row))
    return fail(std::string("wants SWEEP ROW\n") + kUsage);
  return SWEEP_run_one(fs::absolute(options.positional[1]).lexically_normal().string(), row);
}

int command_run_task(const Options& options) {
  size_t index = 0;
  if (options.positional.size() != 4 || !row_number(options.positional[3], index))
    return fail(std::string("wants SWEEP TASKS INDEX\n") + kUsage);
  return SWEEP_run_task(fs::absolute(options.positional[1]).lexically_normal().string(), options.positional[2], index);
}

}  // namespace

int SWEEP_main(const std::vector<std::string>& args) {
  Options options;
  std::string error;
  if (std::find(args.begin(), args.end(), "-h") != args.end() ||
      std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!parse(args, options, error)) return fail(error + "\n" + kUsage);
  const std::string command = options.positional.empty() ? "" : options.positional[0];
  if (command == "run") return command_run(options);
  if (command == "slurm") return command_slurm(options);
  if (command == "collect") return command_collect(options);
  if (command == "run-one") return command_run_one(options);
  if (command == "run-task") return command_run_task(options);
  return fail(command.empty() ? std::string("no command\n") + kUsage : "unknown command " + command + "\n" + kUsage);
}
