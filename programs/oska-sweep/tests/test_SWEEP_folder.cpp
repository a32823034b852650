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
  ASSERT_TRUE(SWEEP_write_status(sweep + "/cases/0001", RunStatus{"ok", 0, 1.25, 300, ""}));
  ASSERT_TRUE(SWEEP_write_status(sweep + "/cases/0002", RunStatus{"interrupted", 2, 0.5, -1, ""}));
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

TEST(SweepProgress, CountsText) { EXPECT_EQ(SWEEP_progress_text(12, 1, 11), "runs: 12 done, 1 failed, 11 left"); }

}  // namespace

namespace {

TEST_F(SweepFolderTest, SummaryStatesOfRowsThatDidNotEndWell) {
  input("{INCLUDE sweep.def}\n");
  const std::string table_path = dir_ + "/table.csv";
  std::ofstream(table_path) << "T0\n1000\n1100\n1200\n1300\n1400\n1500\n";
  SweepTable table{{"T0"}, {{"1000"}, {"1100"}, {"1200"}, {"1300"}, {"1400"}, {"1500"}}};
  std::string error;
  const std::string sweep = dir_ + "/sweep";
  ASSERT_TRUE(SWEEP_prepare(sweep, table_path, table, SweepSettings{dir_ + "/template", "/bin/true", {}, 0.0}, error));
  ASSERT_TRUE(SWEEP_write_status(sweep + "/cases/0002", RunStatus{"interrupted", 15, 0.5, -1, ""}));
  ASSERT_TRUE(SWEEP_write_status(sweep + "/cases/0003", RunStatus{"failed", 1, 0.25, 12, ""}));
  std::ofstream(sweep + "/cases/0003/output.txt") << "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\n";
  // An ended run whose oska.summary does not list a species and whose plot
  // file is damaged keeps its state and its summary's values; the file is named.
  ASSERT_TRUE(SWEEP_write_status(sweep + "/cases/0004", RunStatus{"ok", 0, 0.125, 7, ""}));
  std::ofstream(sweep + "/cases/0004/oska.plt") << "TITLE = \"x\"\n";
  std::ofstream(sweep + "/cases/0004/oska.summary") << "end_state = completed\nt_end_s = 0.5\nT_final_K = 1300\n"
                                                       "x_N2 = 0.9\nsteps = 7\nwall_time_s = 0.01\n";
  // Under Slurm the output file of the task tells a time limit from scancel.
  ASSERT_TRUE(SWEEP_write_status(sweep + "/cases/0005", RunStatus{"killed", 15, 60.5, -1, "45_1"}));
  ASSERT_TRUE(SWEEP_write_status(sweep + "/cases/0006", RunStatus{"killed", 15, 2.5, -1, "45_2"}));
  fs::create_directories(sweep + "/slurm");
  std::ofstream(sweep + "/slurm/45_1.out") << "slurmstepd: error: *** JOB 46 ON node1 CANCELLED AT "
                                              "2026-12-14T22:01:05 DUE TO TIME LIMIT ***\n";
  std::ofstream(sweep + "/slurm/45_2.out") << "slurmstepd: error: *** JOB 47 ON node1 CANCELLED AT "
                                              "2026-12-14T22:01:05 ***\n";
  SummaryCounts counts;
  ASSERT_TRUE(SWEEP_collect(sweep, table, {"H2O"}, counts, error)) << error;
  EXPECT_EQ(counts.done, 1u);
  EXPECT_EQ(counts.failed, 3u);
  EXPECT_EQ(counts.left, 2u);
  std::ifstream summary(sweep + "/summary.csv");
  std::string lines, line;
  while (std::getline(summary, line)) lines += line + "\n";
  EXPECT_EQ(lines,
            "row,T0,state,exit,ignition_time_T0_plus_400K_s,ignition_time_max_dTdt_s,max_dTdt_K_per_s,t_end_s,"
            "T_final_K,x_H2O,steps,wall_time_s,elapsed_s\n"
            "1,1000,not run,,,,,,,,,,\n"
            "2,1100,interrupted,15,,,,,,,,,\n"
            "3,1200,failed,1,,,,,,,12,,0.25\n"
            "4,1300,ok,0,,,,0.5,1300,,7,0.01,0.125\n"
            "5,1400,killed,15,,,,,,,,,60.5\n"
            "6,1500,killed,15,,,,,,,,,2.5\n");
  std::ifstream failures(sweep + "/failures.txt");
  lines.clear();
  while (std::getline(failures, line)) lines += line + "\n";
  EXPECT_EQ(lines, "row 3 (" + sweep + "/cases/0003): exit status 1\n"
                   "  output.txt | line 2\n  output.txt | line 3\n  output.txt | line 4\n"
                   "  output.txt | line 5\n  output.txt | line 6\n"
                   "row 4 (" + sweep + "/cases/0004): " + sweep +
                   "/cases/0004/oska.plt, line 2: not a plot file (no VARIABLES line)\n"
                   "row 5 (" + sweep + "/cases/0005): killed by signal 15 at the time limit of Slurm task 45_1 (" +
                   sweep + "/slurm/45_1.out)\n"
                   "row 6 (" + sweep + "/cases/0006): killed by signal 15 (Slurm task 45_2)\n");
}

// The summary line of a run holds the numbers of its own oska.summary as
// written there, not numbers worked out again from the rounded plot file:
// in this fixture the plot file's records put the largest dT/dt and the
// rise by 400 K elsewhere. A species oska.summary does not list (it lists
// the five largest) comes from the last record of the plot file.
TEST_F(SweepFolderTest, ResultsAreTheValuesOfTheRunsOwnSummary) {
  input("{INCLUDE sweep.def}\n");
  const std::string table_path = dir_ + "/table.csv";
  std::ofstream(table_path) << "T0\n1100\n";
  SweepTable table{{"T0"}, {{"1100"}}};
  std::string error;
  const std::string sweep = dir_ + "/sweep", dir = sweep + "/cases/0001";
  ASSERT_TRUE(SWEEP_prepare(sweep, table_path, table, SweepSettings{dir_ + "/template", "/bin/true", {}, 0.0}, error));
  ASSERT_TRUE(SWEEP_write_status(dir, RunStatus{"ok", 0, 0.131, 999, ""}));
  std::ofstream(dir + "/oska.summary")
      << "end_state = completed\nend_reason = reached the last time of <T-PROFILE>\nt_end_s = 0.005\n"
         "ignition = yes\nignition_time_T0_plus_400K_s = 8.89565e-05\nignition_time_max_dTdt_s = 8.86319e-05\n"
         "max_dTdt_K_per_s = 7.91135e+07\nT_initial_K = 1100\nT_final_K = 2728.85\nx_N2 = 0.628702\n"
         "x_H2O = 0.277904\nx_H2 = 0.0385074\nsteady_last_10pct = yes\nrecords = 332\nsteps = 331\n"
         "model_calls = 3556\njacobians = 320\nwall_time_s = 0.0561504\n";
  std::ofstream(dir + "/oska.plt") << "TITLE = \"QUILLAX_OSKA\"\nVARIABLES =\ntime\tT\tH2\tH2O\tH2O2\tmass\n"
                                      "0.0E+00\t1.1E+03\t3.0E+00\t0.0E+00\t0.0E+00\t1.0E+00\n"
                                      "8.0E-05\t1.2E+03\t2.0E+00\t1.0E+00\t0.0E+00\t1.0E+00\n"
                                      "9.0E-05\t2.5E+03\t1.0E+00\t2.0E+00\t1.0E-07\t1.0E+00\n"
                                      "5.0E-03\t2.7E+03\t1.0E+00\t2.0E+00\t1.0E-07\t1.0E+00\n";
  SummaryCounts counts;
  ASSERT_TRUE(SWEEP_collect(sweep, table, {"H2O", "H2O2"}, counts, error)) << error;
  std::ifstream summary(sweep + "/summary.csv");
  std::string header, line;
  std::getline(summary, header);
  std::getline(summary, line);
  EXPECT_EQ(header,
            "row,T0,state,exit,ignition_time_T0_plus_400K_s,ignition_time_max_dTdt_s,max_dTdt_K_per_s,t_end_s,"
            "T_final_K,x_H2O,x_H2O2,steps,wall_time_s,elapsed_s");
  // 1e-7 / (1 + 2 + 1e-7) = 3.33333322e-08
  EXPECT_EQ(line, "1,1100,ok,0,8.89565e-05,8.86319e-05,7.91135e+07,0.005,2728.85,0.277904,3.33333e-08,331,0.0561504,0.131");
  EXPECT_EQ(SWEEP_last_lines(sweep + "/failures.txt", 1), std::vector<std::string>{});

  // Without its oska.summary an ended run has no results, and says why.
  fs::remove(dir + "/oska.summary");
  ASSERT_TRUE(SWEEP_collect(sweep, table, {"H2O"}, counts, error)) << error;
  EXPECT_EQ(SWEEP_last_lines(sweep + "/summary.csv", 1), std::vector<std::string>{"1,1100,ok,0,,,,,,,999,,0.131"});
  EXPECT_EQ(SWEEP_last_lines(sweep + "/failures.txt", 1),
            std::vector<std::string>{"row 1 (" + dir + "): " + dir + "/oska.summary: cannot be read"});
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
  // oska.summary lists species by their original names; N2, which it does
  // not list, comes from the plot file under its native name.
  std::ofstream(sweep + "/cases/0001/oska.summary")
      << "ignition_time_T0_plus_400K_s = 0.8\nignition_time_max_dTdt_s = 0.5\nmax_dTdt_K_per_s = 2000\n"
      << "t_end_s = 1\nT_final_K = 1500\nx_WATER-VAPOUR = 0.25\nx_(Parens) = 0.05\nsteps = 3\nwall_time_s = 0.4\n";
  SummaryCounts counts;
  // Either name selects the species; the column shows the original one.
  ASSERT_TRUE(SWEEP_collect(sweep, table, {"H2O", "(Parens)", "N2"}, counts, error)) << error;
  std::ifstream summary(sweep + "/summary.csv");
  std::string lines, line;
  while (std::getline(summary, line)) lines += line + "\n";
  EXPECT_EQ(lines,
            "row,T0,state,exit,ignition_time_T0_plus_400K_s,ignition_time_max_dTdt_s,max_dTdt_K_per_s,t_end_s,"
            "T_final_K,x_WATER-VAPOUR,x_(Parens),x_N2,steps,wall_time_s,elapsed_s\n"
            "1,1000,ok,0,0.8,0.5,2000,1,1500,0.25,0.05,0.7,3,0.4,0.5\n");
  std::ofstream(sweep + "/cases/0001/species.map") << "WATER-VAPOUR H2O\nWATER H2O\n";
  EXPECT_FALSE(SWEEP_collect(sweep, table, {"H2O"}, counts, error));
  EXPECT_EQ(error, sweep + "/cases/0001/species.map line 2: native name H2O given twice (first on line 1)");
}

}  // namespace
