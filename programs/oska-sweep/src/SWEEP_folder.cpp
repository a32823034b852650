/*
 * Keeps a sweep's folder on disk: the settings file, a copy of the table, one case folder per row,
 * and each case's run.status. SWEEP_prepare checks the copy against the given table or makes it,
 * rewrites the settings, then remakes every case folder whose status is not final. Finished runs
 * therefore survive a rerun, while unfinished ones start again from a fresh copy of the template.
 * Files are written to a .tmp sibling and renamed into place. SWEEP_read_status and SWEEP_is_final
 * decide which rows count as done.
 */
#include "SWEEP_folder.h"

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary; a file that cannot be opened gives an empty string.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The inner scope closes the stream, flushing it, before the rename replaces path in one step. On
// a failed write, false is returned and path is left as it was.
bool write_file(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!(out << text)) return false;
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  return !ec;
}

// Single spaces between items. SWEEP_read_settings splits on whitespace, so species names must not
// contain spaces to be read back.
std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
  return text;
}

// Copies the template's files into `dir`, then the row's variables.
bool make_case(const std::string& template_dir, const std::string& dir, const std::string& defines,
               std::string& error) {
  // The old folder is removed first so output and status from an earlier attempt do not linger.
  // Its outcome is not kept, as create_directories resets ec.
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  // Copies the template's contents into dir. The row's sweep.def is written afterwards, so it
  // replaces any sweep.def the template holds.
  if (!ec) fs::copy(template_dir, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec || !write_file(dir + "/" + kDefinesFile, defines)) {
    error = dir + ": cannot make the case folder" + (ec ? " (" + ec.message() + ")" : std::string());
    return false;
  }
  return true;
}

}  // namespace

// At least four digits: row 7 gives cases/0007, and row 12345 gives cases/12345.
std::string SWEEP_case_dir(const std::string& sweep, size_t row) {
  char name[32];
  std::snprintf(name, sizeof name, "%04zu", row);
  return sweep + "/cases/" + name;
}

bool SWEEP_check_template(const std::string& dir, std::string& error) {
  const std::string input = dir + "/oska.inp";
  if (!fs::is_regular_file(input)) {
    error = dir + ": the template folder has no oska.inp";
    return false;
  }
  // The include may stand anywhere before the first use; a commented-out
  // one does not count.
  static const std::regex include(R"(^[^!#]*\{\s*INCLUDE\s+"?sweep\.def"?\s*\})", std::regex::icase);
  std::istringstream lines(file_text(input));
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, include)) return true;
  error = input + ": does not read the variables of a row; add the line {INCLUDE sweep.def} before their first use";
  return false;
}

bool SWEEP_write_settings(const std::string& sweep, const SweepSettings& settings, std::string& error) {
  char timeout[32];
  // %.17g writes the timeout with enough digits for atof to read back the same double.
  std::snprintf(timeout, sizeof timeout, "%.17g", settings.timeout);
  const std::string text = "template = " + settings.template_dir + "\noska = " + settings.oska +
                           "\nspecies = " + joined(settings.species) + "\ntimeout = " + timeout + "\n";
  if (!write_file(sweep + "/sweep.conf", text)) {
    error = sweep + "/sweep.conf: cannot be written";
    return false;
  }
  return true;
}

bool SWEEP_read_settings(const std::string& sweep, SweepSettings& settings, std::string& error) {
  // Reset first, so keys missing from the file keep their defaults. Unknown keys and lines without
  // " = " are ignored.
  settings = SweepSettings{};
  std::ifstream in(sweep + "/sweep.conf");
  if (!in) {
    error = sweep + ": not a sweep folder (no sweep.conf)";
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find(" = ");
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 3);
    if (key == "template") settings.template_dir = value;
    if (key == "oska") settings.oska = value;
    // atof gives 0, meaning no limit, for text that is not a number.
    if (key == "timeout") settings.timeout = std::atof(value.c_str());
    // Repeated species lines add to the list, while the other keys keep their last value.
    if (key == "species") {
      std::istringstream names(value);
      for (std::string name; names >> name;) settings.species.push_back(name);
    }
  }
  return true;
}

bool SWEEP_prepare(const std::string& sweep, const std::string& table_path, const SweepTable& table,
                   const SweepSettings& settings, std::string& error) {
  const std::string copy = sweep + "/table.csv";
  std::error_code ec;
  // A byte-for-byte comparison, so the same table may be rerun into its own folder.
  if (fs::exists(copy)) {
    if (file_text(copy) != file_text(table_path)) {
      error = sweep + ": holds the runs of another table; use a new folder";
      return false;
    }
  } else {
    fs::create_directories(sweep + "/cases", ec);
    if (ec || !write_file(copy, file_text(table_path))) {
      error = sweep + ": cannot be made";
      return false;
    }
  }
  // Settings are rewritten on every prepare, so the latest template, program, species and timeout
  // are the ones stored.
  if (!SWEEP_write_settings(sweep, settings, error)) return false;
  // Folders are numbered from 1, while SWEEP_defines takes the 0-based row of the table.
  for (size_t row = 1; row <= table.rows.size(); ++row) {
    const std::string dir = SWEEP_case_dir(sweep, row);
    // Rows with no status, "running" or "interrupted" are remade, which removes their earlier
    // output.
    if (SWEEP_is_final(SWEEP_read_status(dir))) continue;
    if (!make_case(settings.template_dir, dir, SWEEP_defines(table, row - 1), error)) return false;
  }
  return true;
}

std::optional<RunStatus> SWEEP_read_status(const std::string& case_dir) {
  std::ifstream in(case_dir + "/run.status");
  if (!in) return std::nullopt;
  RunStatus status;
  // Whitespace-separated key and value pairs. Fields not found keep their defaults, such as steps
  // -1, and a value that fails to parse stops the reading.
  for (std::string key; in >> key;) {
    if (key == "state") in >> status.state;
    else if (key == "exit") in >> status.exit_status;
    else if (key == "wall") in >> status.wall;
    else if (key == "steps") in >> status.steps;
    else if (key == "slurm_task") in >> status.slurm_task;
  }
  return status;
}

bool SWEEP_write_status(const std::string& case_dir, const RunStatus& status) {
  char text[160];
  std::snprintf(text, sizeof text, "state %s\nexit %d\nwall %.3f\nsteps %ld\n", status.state.c_str(),
                status.exit_status, status.wall, status.steps);
  // The task line is written only when known, so a reader keeps slurm_task empty otherwise.
  const std::string task = status.slurm_task.empty() ? "" : "slurm_task " + status.slurm_task + "\n";
  return write_file(case_dir + "/run.status", text + task);
}

bool SWEEP_is_final(const std::optional<RunStatus>& status) {
  // No status, "running" and "interrupted" are not final, so SWEEP_prepare remakes those rows.
  return status && (status->state == "ok" || status->state == "failed" || status->state == "killed");
}

std::vector<std::string> SWEEP_last_lines(const std::string& path, size_t count) {
  std::ifstream in(path);
  std::deque<std::string> lines;
  // Keeps a window of the last count lines while reading. A missing file or a count of 0 gives an
  // empty list.
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
    if (lines.size() > count) lines.pop_front();
  }
  return {lines.begin(), lines.end()};
}
