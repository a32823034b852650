// Whole runs of the program for the tests: the real binary run in a fresh
// folder named after the test, its exit status and outputs, and the plot
// file it leaves read back as a table.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/STR_proc.h"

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
  const std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
  std::vector<const char*> argv = {"oska"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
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
