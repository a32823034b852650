// The sweep table: CSV reading, the checks of names and values, and the
// DEFINE lines that carry a row into the template's input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "SWEEP_summary.h"
#include "SWEEP_table.h"

namespace {

class SweepTableTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/oska_sweep_test_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& text) {
    const std::string path = dir_ + "/table.csv";
    std::ofstream(path, std::ios::trunc) << text;
    return path;
  }

  std::string dir_;
};

TEST_F(SweepTableTest, ReadsNamesRowsAndQuotedFields) {
  SweepTable table;
  std::string error;
  ASSERT_TRUE(SWEEP_read_table(write("T0 , phi,mix\r\n\n1000, 0.5 ,\"H2 1, O2 1\"\r\n1100,1,\" spaced \"\n"), table,
                               error))
      << error;
  EXPECT_EQ(table.names, (std::vector<std::string>{"T0", "phi", "mix"}));
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0], (std::vector<std::string>{"1000", "0.5", "H2 1, O2 1"}));
  EXPECT_EQ(table.rows[1][2], " spaced ");  // quotes keep the blanks
}

TEST_F(SweepTableTest, RefusesTablesThatCannotBecomeVariables) {
  const struct {
    std::string text, message;
  } cases[] = {
      {"", "empty table"},
      {"T0,phi\n", "no rows below the header"},
      {"T0,,phi\n1,2,3\n", "line 1: an empty column name"},
      {"T0,2phi\n1,2\n", "line 1: column name \"2phi\" is not a variable name (letters, digits and _, not first a digit)"},
      {"T0,p-hi\n1,2\n", "line 1: column name \"p-hi\" is not a variable name (letters, digits and _, not first a digit)"},
      {"a234567890123456789012345678901234\n1\n", "line 1: column name \"a234567890123456789012345678901234\" is longer than 32 characters"},
      {"T0,t0\n1,2\n", "line 1: column \"t0\" is named twice (names ignore letter case)"},
      {"T0,phi\n\n1000\n", "line 3: 1 values where the header names 2 columns"},
      {"T0,phi\n1000,\n", "line 2: no value for \"phi\""},
      {"T0,phi\n1000,{GET x}\n", "line 2: the value of \"phi\" holds a quote or a brace, which a variable cannot take"},
      {"T0,phi\n1000,\"a\"\"b\"\n", "line 2: the value of \"phi\" holds a quote or a brace, which a variable cannot take"},
      {"T0,phi\n1000,\"open\n", "line 2: a quote is not closed"},
  };
  for (const auto& c : cases) {
    SweepTable table;
    std::string error;
    const std::string path = write(c.text);
    EXPECT_FALSE(SWEEP_read_table(path, table, error)) << c.text;
    EXPECT_EQ(error, path + (c.message.starts_with("line") ? ", " : ": ") + c.message) << c.text;
  }
}

TEST_F(SweepTableTest, DefinesQuoteValuesThatAreNotOneItem) {
  SweepTable table;
  table.names = {"T0", "mix", "label", "x"};
  table.rows = {{"1.1e3", "H2 0.5 N2 0.5", "a=b", "-5"}};
  EXPECT_EQ(SWEEP_defines(table, 0),
            "{DEFINE T0 1.1e3}\n{DEFINE mix \"H2 0.5 N2 0.5\"}\n{DEFINE label \"a=b\"}\n{DEFINE x -5}\n");
}

TEST(SweepCsv, FieldsAreQuotedOnlyWhenNeeded) {
  EXPECT_EQ(SWEEP_csv_field("1.5e-05"), "1.5e-05");
  EXPECT_EQ(SWEEP_csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(SWEEP_csv_field("not run"), "not run");
  EXPECT_EQ(SWEEP_csv_field(" x"), "\" x\"");
  EXPECT_EQ(SWEEP_csv_field("say \"x\""), "\"say \"\"x\"\"\"");
  std::vector<std::string> fields;
  ASSERT_TRUE(SWEEP_split_csv(SWEEP_csv_field("say \"x\"") + ",," + SWEEP_csv_field("a,b"), fields));
  EXPECT_EQ(fields, (std::vector<std::string>{"say \"x\"", "", "a,b"}));
}

// Every result column is named as the oska.summary key it comes from, so
// that a name carries its unit; a table column may not take one of them.
TEST(SweepSummary, HeaderAndReservedNames) {
  SweepTable table;
  table.names = {"T0", "phi"};
  const std::vector<std::string> header = SWEEP_summary_header(table, {"H2O", "OH"});
  EXPECT_EQ(header, (std::vector<std::string>{"row", "T0", "phi", "state", "exit", "ignition_time_T0_plus_400K_s",
                                               "ignition_time_max_dTdt_s", "max_dTdt_K_per_s", "t_end_s", "T_final_K",
                                               "x_H2O", "x_OH", "steps", "wall_time_s", "elapsed_s"}));
  for (const char* name : {"row", "STATE", "t_end_s", "x_H2", "X_H2", "Wall_Time_S", "elapsed_s", "T_FINAL_K"})
    EXPECT_TRUE(SWEEP_is_result_name(name)) << name;
  for (const char* name : {"T0", "phi", "x", "x_", "rows", "X", "t_final", "wall_s"})
    EXPECT_FALSE(SWEEP_is_result_name(name)) << name;
}

}  // namespace
