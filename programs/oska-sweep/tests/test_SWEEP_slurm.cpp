// Slurm scripts: rows grouped into tasks, tasks into arrays within the
// cluster's MaxArraySize, the task file and the tasks run from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "SWEEP_folder.h"
#include "SWEEP_slurm.h"

namespace fs = std::filesystem;

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

class SweepSlurmTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/oska_sweep_slurm_XXXXXX";
    dir_ = mkdtemp(pattern);
    fs::create_directories(dir_ + "/template");
    std::ofstream(dir_ + "/template/oska.inp") << "{INCLUDE sweep.def}\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A sweep of `rows` rows of one column, run by `oska`.
  std::string make_sweep(size_t rows, const std::string& oska) {
    SweepTable table{{"T0"}, {}};
    std::ofstream csv(dir_ + "/table.csv");
    csv << "T0\n";
    for (size_t row = 1; row <= rows; ++row) {
      table.rows.push_back({std::to_string(900 + row)});
      csv << 900 + row << '\n';
    }
    csv.close();
    std::string error;
    const std::string sweep = dir_ + "/sweep";
    EXPECT_TRUE(SWEEP_prepare(sweep, dir_ + "/table.csv", table, SweepSettings{dir_ + "/template", oska, {}, 0.0},
                              error))
        << error;
    return sweep;
  }

  std::string dir_;
};

TEST(SweepSlurm, ArrayRangesJoinNeighboursAndReadBack) {
  const std::vector<std::vector<size_t>> lists = {{1}, {1, 2, 3, 5, 8, 9}, {2, 4, 6}, {999, 1000, 1001}};
  const std::vector<std::string> texts = {"1", "1-3,5,8-9", "2,4,6", "999-1001"};
  for (size_t k = 0; k < lists.size(); ++k) {
    EXPECT_EQ(SWEEP_array_ranges(lists[k]), texts[k]);
    std::vector<size_t> rows;
    EXPECT_TRUE(SWEEP_parse_ranges(texts[k], rows)) << texts[k];
    EXPECT_EQ(rows, lists[k]) << texts[k];
  }
  std::vector<size_t> rows;
  for (const char* bad : {"", "0", "3-1", "1,,2", "1,", "a", "1-", "-2", "1 2", "+3"}) {
    EXPECT_FALSE(SWEEP_parse_ranges(bad, rows)) << bad;
    EXPECT_TRUE(rows.empty()) << bad;
  }
}

TEST(SweepSlurm, MaxArraySizeFromTheClustersConfiguration) {
  EXPECT_EQ(SWEEP_max_array_size_in("Configuration data as of 2026-12-14T21:00:00\nMailProg                = "
                                    "/bin/mail\nMaxArraySize            = 40001\nMaxJobCount             = 10000\n"),
            40001);
  EXPECT_EQ(SWEEP_max_array_size_in("MaxArraySize = 4\n"), 4);
  EXPECT_EQ(SWEEP_max_array_size_in(""), 0);
  EXPECT_EQ(SWEEP_max_array_size_in("MaxJobCount = 10000\n"), 0);
}

// Scripts for rows that all still have to run: the number of tasks in each
// array stays below MaxArraySize, and each array's tasks find their rows in
// the task file from where the previous array's ended.
TEST_F(SweepSlurmTest, TasksAreGroupedAndSplitIntoArraysWithinMaxArraySize) {
  struct Case {
    size_t rows;
    int rows_per_task;
    long max_array_size;
    std::vector<std::string> arrays;   // the --array lines of the scripts
    std::vector<std::string> indices;  // the task index each script passes
    std::string last_task;             // last line of the task file
  };
  const std::vector<Case> cases = {
      {1200, 1, 1001, {"1-1000", "1-200"}, {"\"$SLURM_ARRAY_TASK_ID\"", "$((1000 + SLURM_ARRAY_TASK_ID))"}, "1200"},
      {1200, 2, 1001, {"1-600"}, {"\"$SLURM_ARRAY_TASK_ID\""}, "1199-1200"},
      {7, 2, 4, {"1-3%2", "1%2"}, {"\"$SLURM_ARRAY_TASK_ID\"", "$((3 + SLURM_ARRAY_TASK_ID))"}, "7"},
      {5, 1, 2, {"1%2", "1%2", "1%2", "1%2", "1%2"}, {}, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.rows_per_task) + " a task, MaxArraySize " +
                 std::to_string(c.max_array_size));
    // Rows without a case folder have not run: the scripts need no more.
    const std::string sweep = dir_ + "/sweep";
    fs::remove_all(sweep);
    fs::create_directories(sweep);
    SlurmOptions options;
    options.rows_per_task = c.rows_per_task;
    options.max_array_size = c.max_array_size;
    options.throttle = c.max_array_size < 10 ? 2 : 0;
    SlurmScripts written;
    std::string error;
    ASSERT_TRUE(SWEEP_write_slurm_scripts(sweep, "/bin/oska-sweep", c.rows, options, written, error)) << error;
    EXPECT_EQ(written.rows, c.rows);
    EXPECT_EQ(written.max_array_source, "--max-array-size");
    ASSERT_EQ(written.scripts.size(), c.arrays.size());
    for (size_t a = 0; a < c.arrays.size(); ++a) {
      EXPECT_EQ(written.scripts[a], sweep + (c.arrays.size() == 1 ? "/sweep.sbatch"
                                                                  : "/sweep-" + std::to_string(a + 1) + ".sbatch"));
      const std::string text = file_text(written.scripts[a]);
      EXPECT_EQ(lines_with(text, "--array="), std::vector<std::string>{"#SBATCH --array=" + c.arrays[a]});
      if (a < c.indices.size()) {
        EXPECT_EQ(lines_with(text, "exec "),
                  std::vector<std::string>{"exec '/bin/oska-sweep' run-task '" + sweep + "' '" + sweep +
                                           "/slurm/tasks-1.txt' " + c.indices[a]});
      }
    }
    const std::vector<std::string> tasks = SWEEP_last_lines(sweep + "/slurm/tasks-1.txt", 2);
    ASSERT_FALSE(tasks.empty());
    EXPECT_EQ(tasks.back(), c.last_task);
    EXPECT_EQ(written.tasks, SWEEP_last_lines(sweep + "/slurm/tasks-1.txt", 100000).size());
  }
}

// Scripts written again cover only the rows still to run, read a new task
// file (tasks queued from the old one keep their rows) and replace the old
// scripts.
TEST_F(SweepSlurmTest, ScriptsWrittenAgainCoverTheRowsLeft) {
  const std::string sweep = make_sweep(5, "/bin/true");
  SlurmOptions options;
  options.max_array_size = 3;
  SlurmScripts written;
  std::string error;
  ASSERT_TRUE(SWEEP_write_slurm_scripts(sweep, "/bin/oska-sweep", 5, options, written, error)) << error;
  EXPECT_EQ(written.scripts.size(), 3u);
  for (size_t row : {1, 2, 4, 5}) ASSERT_TRUE(SWEEP_write_status(SWEEP_case_dir(sweep, row), RunStatus{"ok", 0, 1, 1, ""}));
  ASSERT_TRUE(SWEEP_write_slurm_scripts(sweep, "/bin/oska-sweep", 5, options, written, error)) << error;
  EXPECT_EQ(written.scripts, std::vector<std::string>{sweep + "/sweep.sbatch"});
  EXPECT_FALSE(fs::exists(sweep + "/sweep-1.sbatch"));
  EXPECT_EQ(lines_with(file_text(sweep + "/sweep.sbatch"), "tasks-2.txt").size(), 2u);
  EXPECT_EQ(file_text(sweep + "/slurm/tasks-2.txt"), "3\n");
  EXPECT_EQ(file_text(sweep + "/slurm/tasks-1.txt"), "1\n2\n3\n4\n5\n");
  ASSERT_TRUE(SWEEP_write_status(SWEEP_case_dir(sweep, 3), RunStatus{"failed", 1, 1, 1, ""}));
  EXPECT_FALSE(SWEEP_write_slurm_scripts(sweep, "/bin/oska-sweep", 5, options, written, error));
  EXPECT_EQ(error, sweep + ": every row has run; nothing to submit");
  options.retry_failed = true;
  ASSERT_TRUE(SWEEP_write_slurm_scripts(sweep, "/bin/oska-sweep", 5, options, written, error)) << error;
  EXPECT_EQ(file_text(sweep + "/slurm/tasks-3.txt"), "3\n");
}

// A task runs its rows one after the other, also past a failed one.
TEST_F(SweepSlurmTest, ATaskRunsTheRowsOfItsLine) {
  for (const char* program : {"/bin/true", "/bin/false"}) {
    SCOPED_TRACE(program);
    fs::remove_all(dir_ + "/sweep");
    const std::string sweep = make_sweep(4, program);
    std::ofstream(sweep + "/tasks.txt") << "1\n2-3\n4\n";
    const bool ok = std::string(program) == "/bin/true";
    EXPECT_EQ(SWEEP_run_task(sweep, sweep + "/tasks.txt", 2), ok ? 0 : 1);
    EXPECT_FALSE(SWEEP_read_status(SWEEP_case_dir(sweep, 1)).has_value());
    for (size_t row : {2, 3}) {
      const std::optional<RunStatus> status = SWEEP_read_status(SWEEP_case_dir(sweep, row));
      ASSERT_TRUE(status.has_value()) << row;
      EXPECT_EQ(status->state, ok ? "ok" : "failed") << row;
    }
    EXPECT_FALSE(SWEEP_read_status(SWEEP_case_dir(sweep, 4)).has_value());
    EXPECT_EQ(SWEEP_run_task(sweep, sweep + "/tasks.txt", 4), 1);
  }
}

}  // namespace
