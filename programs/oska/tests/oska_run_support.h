// Helpers of the tests that run the program: the real binary run in a
// fresh folder holding an example's files, its outcome, the plot file read
// back, and the species data for checks of the results.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "input/STR_proc.h"
#include "oska_fixture.h"

namespace oska_run {

namespace fs = std::filesystem;

// ---- running the binary ------------------------------------------------------

// A fresh, empty folder named after the running test.
inline fs::path fresh_folder() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("e2e_") + info->test_suite_name() + "_" + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  const fs::path dir = fs::current_path() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A run's folder: removed at the end of a test that passed, kept for a
// look after a failure.
struct Folder {
  fs::path path;
  explicit Folder(fs::path p) : path(std::move(p)) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    std::error_code ignored;
    if (!testing::Test::HasFailure()) fs::remove_all(path, ignored);
  }
};

// A fresh folder with the files of examples/<name>.
inline fs::path copy_example(const std::string& name) {
  const fs::path dir = fresh_folder();
  fs::copy(fs::path(OSKA_EXAMPLES_DIR) / name, dir, fs::copy_options::recursive);
  return dir;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the <OSKA> section, the last of the folder's oska.inp, by `section`.
inline void replace_reactor(const fs::path& dir, const std::string& section) {
  std::string input = read_file(dir / "oska.inp");
  const size_t start = input.find("\n<OSKA>");
  ASSERT_NE(start, std::string::npos);
  input.resize(start + 1);
  std::ofstream(dir / "oska.inp") << input << section;
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
  std::vector<std::string> lines() const { return split_lines(out); }
};

// Runs the program in `dir` with the command-line arguments `args`, with
// OSKA_STATISTICS set when `statistics`.
inline Outcome run_oska(const fs::path& dir, bool statistics = false, const std::vector<std::string>& args = {}) {
  std::vector<const char*> argv = {"oska"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fo < 0 || fe < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(fo, STDOUT_FILENO);
    dup2(fe, STDERR_FILENO);
    if (statistics) {
      setenv("OSKA_STATISTICS", "1", 1);
    } else {
      unsetenv("OSKA_STATISTICS");
    }
    execv(OSKA_BINARY, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  Outcome o;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  o.out = read_file(out);
  o.err = read_file(err);
  return o;
}

// The lines after the last banner (the integrator's), where the progress
// lines and the driver's messages are.
inline std::vector<std::string> after_banners(const Outcome& o) {
  const auto lines = o.lines();
  size_t k = lines.size();
  while (k > 0 && lines[k - 1] != std::string(72, '*')) --k;
  return std::vector<std::string>(lines.begin() + static_cast<long>(k), lines.end());
}

inline bool is_progress_line(const std::string& line) {
  return line.size() == 30 && line.find_first_not_of(" 0123456789.*") == std::string::npos;
}

// ---- plot file and reference -------------------------------------------------

struct Table {
  std::vector<std::string> names;
  std::vector<std::vector<double>> rows;

  size_t column(const std::string& name) const {
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) ADD_FAILURE() << "no column " << name;
    return static_cast<size_t>(it - names.begin());
  }
  std::vector<double> values(const std::string& name) const {
    const size_t c = column(name);
    std::vector<double> v;
    for (const auto& row : rows) v.push_back(c < row.size() ? row[c] : NAN);
    return v;
  }
  // Row at time t, linear between the two rows around it (time in column 0).
  std::vector<double> at(double t) const {
    size_t r = 1;
    while (r + 1 < rows.size() && rows[r][0] < t) ++r;
    const auto& a = rows[r - 1];
    const auto& b = rows[r];
    const double w = b[0] > a[0] ? (t - a[0]) / (b[0] - a[0]) : 1.0;
    std::vector<double> v(a.size());
    for (size_t c = 0; c < a.size(); ++c) v[c] = a[c] + w * (b[c] - a[c]);
    return v;
  }
  double at(double t, const std::string& name) const { return at(t)[column(name)]; }
};

inline std::vector<std::string> split_items(const std::string& line, char sep) {
  std::vector<std::string> items;
  std::stringstream in(line);
  for (std::string item; std::getline(in, item, sep);) items.push_back(item);
  return items;
}

// Reads oska.plt and checks its layout: title, variable line, the names and
// every record with as many tab-separated items of 15 characters.
inline Table read_plot(const fs::path& dir) {
  Table table;
  const auto lines = split_lines(read_file(dir / "oska.plt"));
  if (lines.size() < 4) {
    ADD_FAILURE() << "oska.plt has " << lines.size() << " lines";
    return table;
  }
  EXPECT_EQ(lines[0], "TITLE = \"QUILLAX_OSKA\"");
  EXPECT_EQ(lines[1], "VARIABLES =");
  for (const std::string& item : split_items(lines[2], '\t')) {
    EXPECT_EQ(item.size(), 15u) << "[" << item << "]";
    table.names.push_back(std::string(STR_trim(item)));
  }
  for (size_t k = 3; k < lines.size(); ++k) {
    const auto items = split_items(lines[k], '\t');
    EXPECT_EQ(items.size(), table.names.size()) << "line " << k + 1;
    std::vector<double> row;
    for (const std::string& item : items) {
      EXPECT_EQ(item.size(), 15u) << "line " << k + 1 << " [" << item << "]";
      row.push_back(item == "            000" ? NAN : std::stod(item));
    }
    table.rows.push_back(row);
  }
  return table;
}

// Reads a reference.csv of the examples.
inline Table read_reference(const std::string& example) {
  Table table;
  const auto lines = example_lines(example + "/reference.csv");
  if (lines.empty()) return table;
  table.names = split_items(lines[0], ',');
  for (size_t k = 1; k < lines.size(); ++k) {
    std::vector<double> row;
    for (const std::string& item : split_items(lines[k], ',')) row.push_back(std::stod(item));
    table.rows.push_back(row);
  }
  return table;
}

// The gas species' columns of the plot: those between "T" and the first
// column after them that is no species ("mass", or the liquids' names).
inline std::vector<std::string> gas_columns(const Table& plot, size_t count) {
  const size_t first = plot.column("T") + 1;
  return std::vector<std::string>(plot.names.begin() + static_cast<long>(first),
                                  plot.names.begin() + static_cast<long>(first + count));
}

inline double sum_of(const std::vector<double>& row, size_t first, size_t count) {
  double sum = 0.0;
  for (size_t c = first; c < first + count; ++c) sum += row[c];
  return sum;
}

// ---- species data for checks -------------------------------------------------

// Registers the gas species `names` with the thermodynamic and molecular
// data of `example`, for enthalpies and atom counts.
class SpeciesData : public testing::Test {
 protected:
  void SetUp() override {
    QXS_reset();
    INP_init();
    COND_arm(QXS_ERR_SPECIES(), QXS_ERR_THERMO(), QXS_ERR_MECHANISM(), QXS_ERR_MOLDATA());
    QXS_init();
  }
  void TearDown() override {
    INP_reset();
    QXS_reset();
  }
  static void load(const std::string& example, const std::vector<std::string>& names) {
    THERMDATA_load_lines(example_lines(example + "/thermdata"));
    MOLDATA_load_lines(example_lines(example + "/moldata"));
    for (const std::string& name : names) QXSG_add(name);
  }
};

// Time at which column `name` first reaches `level`, linear between records.
inline double crossing(const Table& table, const std::string& name, double level) {
  const auto t = table.values(table.names[0]);
  const auto v = table.values(name);
  for (size_t r = 1; r < v.size(); ++r) {
    if (v[r - 1] < level && v[r] >= level) return t[r - 1] + (level - v[r - 1]) * (t[r] - t[r - 1]) / (v[r] - v[r - 1]);
  }
  return NAN;
}

}  // namespace oska_run
