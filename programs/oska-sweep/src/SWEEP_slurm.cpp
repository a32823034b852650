#include "SWEEP_slurm.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "SWEEP_folder.h"
#include "SWEEP_run.h"

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// MaxArraySize of the cluster this program talks to, and where it came from.
long ask_max_array_size(std::string& source) {
  std::string config;
  if (std::FILE* pipe = popen("scontrol show config 2>/dev/null", "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) config.append(buffer, n);
    pclose(pipe);
  }
  if (const long size = SWEEP_max_array_size_in(config); size > 0) {
    source = "scontrol show config";
    return size;
  }
  source = "Slurm's default; scontrol show config did not answer";
  return kDefaultMaxArraySize;
}

// A task file not used by scripts written before, so that array tasks still
// queued from those keep reading their own rows.
std::string new_task_file(const std::string& sweep) {
  for (int n = 1;; ++n) {
    const std::string path = sweep + "/slurm/tasks-" + std::to_string(n) + ".txt";
    if (!fs::exists(path)) return path;
  }
}

std::string script_text(const std::string& sweep, const std::string& self, const std::string& task_file,
                        size_t first_task, size_t tasks, const SlurmOptions& options) {
  std::string array = "1-" + std::to_string(tasks);
  if (tasks == 1) array = "1";
  if (options.throttle > 0) array += "%" + std::to_string(options.throttle);
  std::string text = "#!/bin/sh\n";
  text += "# Tasks " + std::to_string(first_task + 1) + " to " + std::to_string(first_task + tasks) +
          " of the sweep in " + sweep + ";\n";
  text += "# the rows of each task are its line of " + task_file + ".\n";
  text += "# When every task has ended: oska-sweep collect " + sweep + "\n";
  text += "#SBATCH --job-name=oska-sweep\n";
  text += "#SBATCH --array=" + array + "\n";
  text += "#SBATCH --ntasks=1\n#SBATCH --cpus-per-task=1\n";
  text += "#SBATCH --output=" + sweep + "/slurm/%A_%a.out\n";
  for (const std::string& option : options.extra) text += "#SBATCH " + option + "\n";
  const std::string index = first_task == 0 ? "\"$SLURM_ARRAY_TASK_ID\""
                                            : "$((" + std::to_string(first_task) + " + SLURM_ARRAY_TASK_ID))";
  text += "exec " + quoted(self) + " run-task " + quoted(sweep) + " " + quoted(task_file) + " " + index + "\n";
  return text;
}

}  // namespace

std::string SWEEP_array_ranges(const std::vector<size_t>& rows) {
  std::string text;
  for (size_t i = 0; i < rows.size();) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    text += (text.empty() ? "" : ",") + std::to_string(rows[i]);
    if (j > i) text += "-" + std::to_string(rows[j]);
    i = j + 1;
  }
  return text;
}

bool SWEEP_parse_ranges(const std::string& text, std::vector<size_t>& rows) {
  rows.clear();
  const auto whole = [](const std::string& part, size_t& value) {
    char* end = nullptr;
    value = std::strtoull(part.c_str(), &end, 10);
    return !part.empty() && std::isdigit(static_cast<unsigned char>(part[0])) && *end == '\0' && value > 0;
  };
  for (size_t start = 0; start <= text.size();) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string part = text.substr(start, comma - start);
    const size_t dash = part.find('-');
    size_t first = 0, last = 0;
    if (!whole(part.substr(0, dash), first) ||
        !whole(dash == std::string::npos ? part : part.substr(dash + 1), last) || last < first) {
      rows.clear();
      return false;
    }
    for (size_t row = first; row <= last; ++row) rows.push_back(row);
    start = comma + 1;
  }
  return true;
}

long SWEEP_max_array_size_in(const std::string& config) {
  static const std::regex line(R"((^|\n)MaxArraySize\s*=\s*([0-9]+))");
  std::smatch match;
  return std::regex_search(config, match, line) ? std::atol(match[2].str().c_str()) : 0;
}

std::vector<std::vector<size_t>> SWEEP_slurm_tasks(const std::vector<size_t>& rows, int rows_per_task) {
  const size_t size = rows_per_task > 0 ? static_cast<size_t>(rows_per_task) : 1;
  std::vector<std::vector<size_t>> tasks;
  for (size_t i = 0; i < rows.size(); i += size)
    tasks.emplace_back(rows.begin() + static_cast<long>(i), rows.begin() + static_cast<long>(std::min(i + size, rows.size())));
  return tasks;
}

size_t SWEEP_tasks_per_array(long max_array_size) {
  return max_array_size > 1 ? static_cast<size_t>(max_array_size - 1) : 1;
}

bool SWEEP_write_slurm_scripts(const std::string& sweep, const std::string& self, size_t rows,
                               const SlurmOptions& options, SlurmScripts& written, std::string& error) {
  written = SlurmScripts{};
  std::vector<size_t> left;
  for (size_t row = 1; row <= rows; ++row) {
    const std::optional<RunStatus> status = SWEEP_read_status(SWEEP_case_dir(sweep, row));
    if (!SWEEP_is_final(status) || (options.retry_failed && status->state != "ok")) left.push_back(row);
  }
  if (left.empty()) {
    error = sweep + ": every row has run; nothing to submit";
    return false;
  }
  written.rows = left.size();
  written.max_array_size = options.max_array_size;
  written.max_array_source = "--max-array-size";
  if (written.max_array_size <= 0) written.max_array_size = ask_max_array_size(written.max_array_source);
  const std::vector<std::vector<size_t>> tasks = SWEEP_slurm_tasks(left, options.rows_per_task);
  written.tasks = tasks.size();

  std::error_code ec;
  fs::create_directories(sweep + "/slurm", ec);
  const std::string task_file = new_task_file(sweep);
  {
    std::ofstream out(task_file, std::ios::trunc);
    for (const std::vector<size_t>& task : tasks) out << SWEEP_array_ranges(task) << '\n';
    if (!out) {
      error = task_file + ": cannot be written";
      return false;
    }
  }
  // Scripts of an earlier set would run rows twice if submitted by mistake.
  for (const fs::directory_entry& entry : fs::directory_iterator(sweep, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("sweep") && name.ends_with(".sbatch")) fs::remove(entry.path(), ec);
  }
  const size_t per_array = SWEEP_tasks_per_array(written.max_array_size);
  const size_t arrays = (tasks.size() + per_array - 1) / per_array;
  for (size_t a = 0; a < arrays; ++a) {
    const size_t first = a * per_array, count = std::min(per_array, tasks.size() - first);
    const std::string path = arrays == 1 ? sweep + "/sweep.sbatch" : sweep + "/sweep-" + std::to_string(a + 1) + ".sbatch";
    std::ofstream out(path, std::ios::trunc);
    if (!(out << script_text(sweep, self, task_file, first, count, options))) {
      error = path + ": cannot be written";
      return false;
    }
    out.close();
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add, ec);
    written.scripts.push_back(path);
  }
  return true;
}

int SWEEP_run_task(const std::string& sweep, const std::string& task_file, size_t index) {
  std::ifstream in(task_file);
  std::string line;
  for (size_t n = 0; n < index && std::getline(in, line);) ++n;
  std::vector<size_t> rows;
  if (index == 0 || !in || !SWEEP_parse_ranges(line, rows)) {
    std::fprintf(stderr, "oska-sweep: %s: no task %zu\n", task_file.c_str(), index);
    return 1;
  }
  int status = 0;
  for (size_t row : rows) status |= SWEEP_run_one(sweep, row);
  return status;
}
