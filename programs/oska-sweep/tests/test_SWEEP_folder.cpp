// Template check, case folders and their status, Slurm array notation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SWEEP_folder.h"
#include "SWEEP_run.h"
#include "SWEEP_summary.h"

namespace fs = std::filesystem;

namespace {

class SweepFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/oska_sweep_test_XXXXXX";
    dir_ = mkdtemp(pattern);
    fs::create_directories(dir_ + "/template/data");
    std::ofstream(dir_ + "/template/data/thermdata") << "data\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void input(const std::string& text) { std::ofstream(dir_ + "/template/oska.inp", std::ios::trunc) << text; }

  std::string dir_;
};

TEST_F(SweepFolderTest, TheTemplateMustIncludeTheVariables) {
  std::string error;
  EXPECT_FALSE(SWEEP_check_template(dir_ + "/template", error));
  EXPECT_EQ(error, dir_ + "/template: the template folder has no oska.inp");
  for (const char* text : {"<SPECIES>\n", "! {INCLUDE sweep.def}\n", "{INCLUDE other.def}\n"}) {
    input(text);
    EXPECT_FALSE(SWEEP_check_template(dir_ + "/template", error)) << text;
    EXPECT_EQ(error, dir_ + "/template/oska.inp: does not read the variables of a row; add the line "
                            "{INCLUDE sweep.def} before their first use");
  }
  for (const char* text : {"{INCLUDE sweep.def}\n", "<OSKA> { include  \"sweep.def\" } ! values\n"}) {
    input(text);
    EXPECT_TRUE(SWEEP_check_template(dir_ + "/template", error)) << text;
  }
}

TEST_F(SweepFolderTest, CasesGetTheTemplateAndTheirRowAndKeepFinishedRuns) {
  input("{INCLUDE sweep.def}\n");
  const std::string table_path = dir_ + "/table.csv";
  std::ofstream(table_path) << "T0\n1000\n1100\n";
  SweepTable table{{"T0"}, {{"1000"}, {"1100"}}};
  SweepSettings settings{dir_ + "/template", "/bin/true", {"H2O"}, 2.5};
  std::string error;
  const std::string sweep = dir_ + "/sweep";
  ASSERT_TRUE(SWEEP_prepare(sweep, table_path, table, settings, error)) << error;
  EXPECT_EQ(SWEEP_case_dir(sweep, 2), sweep + "/cases/0002");
  EXPECT_TRUE(fs::is_regular_file(sweep + "/cases/0002/data/thermdata"));
  std::ifstream defines(sweep + "/cases/0002/sweep.def");
  std::string line;
  std::getline(defines, line);
  EXPECT_EQ(line, "{DEFINE T0 1100}");

  SweepSettings read;
  ASSERT_TRUE(SWEEP_read_settings(sweep, read, error)) << error;
  EXPECT_EQ(read.template_dir, settings.template_dir);
  EXPECT_EQ(read.species, settings.species);
  EXPECT_EQ(read.timeout, 2.5);

  // A finished row keeps its folder; an unfinished one is made afresh.
  ASSERT_TRUE(SWEEP_write_status(sweep + "/cases/0001", RunStatus{"ok", 0, 1.25, 300}));
  ASSERT_TRUE(SWEEP_write_status(sweep + "/cases/0002", RunStatus{"interrupted", 2, 0.5, -1}));
  std::ofstream(sweep + "/cases/0001/oska.plt") << "kept\n";
  std::ofstream(sweep + "/cases/0002/oska.plt") << "stale\n";
  ASSERT_TRUE(SWEEP_prepare(sweep, table_path, table, settings, error)) << error;
  EXPECT_TRUE(fs::exists(sweep + "/cases/0001/oska.plt"));
  EXPECT_FALSE(fs::exists(sweep + "/cases/0002/oska.plt"));
  const std::optional<RunStatus> status = SWEEP_read_status(sweep + "/cases/0001");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->state, "ok");
  EXPECT_EQ(status->wall, 1.25);
  EXPECT_EQ(status->steps, 300);
  EXPECT_TRUE(SWEEP_is_final(status));
  EXPECT_FALSE(SWEEP_is_final(SWEEP_read_status(sweep + "/cases/0002")));
  EXPECT_FALSE(SWEEP_read_status(sweep + "/cases/0009").has_value());

  // The folder belongs to its table.
  std::ofstream(table_path, std::ios::trunc) << "T0\n1000\n1200\n";
  EXPECT_FALSE(SWEEP_prepare(sweep, table_path, table, settings, error));
  EXPECT_EQ(error, sweep + ": holds the runs of another table; use a new folder");
}

TEST(SweepSlurm, ArrayRangesJoinNeighbours) {
  EXPECT_EQ(SWEEP_array_ranges({1}), "1");
  EXPECT_EQ(SWEEP_array_ranges({1, 2, 3, 5, 8, 9}), "1-3,5,8-9");
  EXPECT_EQ(SWEEP_array_ranges({2, 4, 6}), "2,4,6");
}

TEST(SweepProgress, CountsText) { EXPECT_EQ(SWEEP_progress_text(12, 1, 11), "runs: 12 done, 1 failed, 11 left"); }

}  // namespace

namespace {

TEST_F(SweepFolderTest, SummaryStatesOfRowsThatDidNotEndWell) {
  input("{INCLUDE sweep.def}\n");
  const std::string table_path = dir_ + "/table.csv";
  std::ofstream(table_path) << "T0\n1000\n1100\n1200\n1300\n";
  SweepTable table{{"T0"}, {{"1000"}, {"1100"}, {"1200"}, {"1300"}}};
  std::string error;
  const std::string sweep = dir_ + "/sweep";
  ASSERT_TRUE(SWEEP_prepare(sweep, table_path, table, SweepSettings{dir_ + "/template", "/bin/true", {}, 0.0}, error));
  ASSERT_TRUE(SWEEP_write_status(sweep + "/cases/0002", RunStatus{"interrupted", 2, 0.5, -1}));
  ASSERT_TRUE(SWEEP_write_status(sweep + "/cases/0003", RunStatus{"failed", 1, 0.25, 12}));
  std::ofstream(sweep + "/cases/0003/output.txt") << "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\n";
  // An ended run whose plot file is damaged keeps its state; the file is named.
  ASSERT_TRUE(SWEEP_write_status(sweep + "/cases/0004", RunStatus{"ok", 0, 0.125, 7}));
  std::ofstream(sweep + "/cases/0004/oska.plt") << "TITLE = \"x\"\n";
  SummaryCounts counts;
  ASSERT_TRUE(SWEEP_collect(sweep, table, {"H2O"}, counts, error)) << error;
  EXPECT_EQ(counts.done, 1u);
  EXPECT_EQ(counts.failed, 1u);
  EXPECT_EQ(counts.left, 2u);
  std::ifstream summary(sweep + "/summary.csv");
  std::string lines, line;
  while (std::getline(summary, line)) lines += line + "\n";
  EXPECT_EQ(lines,
            "row,T0,state,exit,t_dT400,t_max_dTdt,t_final,T_final,X_H2O,steps,wall_s\n"
            "1,1000,not run,,,,,,,,\n"
            "2,1100,unfinished,,,,,,,,\n"
            "3,1200,failed,1,,,,,,12,0.25\n"
            "4,1300,ok,0,,,,,,7,0.125\n");
  std::ifstream failures(sweep + "/failures.txt");
  lines.clear();
  while (std::getline(failures, line)) lines += line + "\n";
  EXPECT_EQ(lines, "row 3 (" + sweep + "/cases/0003): exit status 1\n"
                   "  output.txt | line 2\n  output.txt | line 3\n  output.txt | line 4\n"
                   "  output.txt | line 5\n  output.txt | line 6\n"
                   "row 4 (" + sweep + "/cases/0004): " + sweep +
                   "/cases/0004/oska.plt, line 2: not a plot file (no VARIABLES line)\n");
}

}  // namespace

namespace {

TEST_F(SweepFolderTest, SummaryNamesSpeciesByTheirOriginalNames) {
  // The template holds the species.map of an imported mechanism; the plot
  // file names the species by their native names.
  input("{INCLUDE sweep.def}\n");
  std::ofstream(dir_ + "/template/species.map") << "# renamed\nWATER-VAPOUR H2O\n(Parens) OH\n";
  const std::string table_path = dir_ + "/table.csv";
  std::ofstream(table_path) << "T0\n1000\n";
  SweepTable table{{"T0"}, {{"1000"}}};
  std::string error;
  const std::string sweep = dir_ + "/sweep";
  ASSERT_TRUE(SWEEP_prepare(sweep, table_path, table, SweepSettings{dir_ + "/template", "/bin/true", {}, 0.0}, error));
  ASSERT_TRUE(SWEEP_write_status(sweep + "/cases/0001", RunStatus{"ok", 0, 0.5, 3}));
  std::ofstream(sweep + "/cases/0001/oska.plt")
      << "TITLE = \"QUILLAX_OSKA\"\nVARIABLES =\n time\tT\tH2O\tOH\tN2\tmass\n"
      << " 0\t1000\t0\t0\t1\t1\n 1\t1500\t0.25\t0.05\t0.7\t1\n";
  SummaryCounts counts;
  // Either name selects the species; the column shows the original one.
  ASSERT_TRUE(SWEEP_collect(sweep, table, {"H2O", "(Parens)", "N2"}, counts, error)) << error;
  std::ifstream summary(sweep + "/summary.csv");
  std::string lines, line;
  while (std::getline(summary, line)) lines += line + "\n";
  EXPECT_EQ(lines,
            "row,T0,state,exit,t_dT400,t_max_dTdt,t_final,T_final,X_WATER-VAPOUR,X_(Parens),X_N2,steps,wall_s\n"
            "1,1000,ok,0,0.8,0.5,1,1500,0.25,0.05,0.7,3,0.5\n");
  std::ofstream(sweep + "/cases/0001/species.map") << "WATER-VAPOUR H2O\nWATER H2O\n";
  EXPECT_FALSE(SWEEP_collect(sweep, table, {"H2O"}, counts, error));
  EXPECT_EQ(error, sweep + "/cases/0001/species.map line 2: native name H2O given twice (first on line 1)");
}

}  // namespace
