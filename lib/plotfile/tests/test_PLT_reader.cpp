// The plot-file reader on files written by real runs: a complete ignition
// run, a run killed while it was writing, a run with a liquid phase, and
// damaged copies of them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "plotfile/PLT_reader.h"

namespace {

const std::string kDir = std::string(OSKA_TEST_DATA_DIR) + "/plotfiles/";

std::string file_text(const std::string& name) {
  std::ifstream in(kDir + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PlotReader, ReadsACompleteRun) {
  PlotTable table;
  std::string error;
  ASSERT_TRUE(PLT_read_file(kDir + "h2o2-ignition.plt", table, error)) << error;
  EXPECT_EQ(table.title, "QUILLAX_OSKA");
  ASSERT_EQ(table.names.size(), 18u);
  EXPECT_EQ(table.names[0], "time");
  EXPECT_EQ(table.names[12], "N2");
  EXPECT_EQ(table.names[17], "heat_flow");
  EXPECT_EQ(table.column("H2O"), 8);
  EXPECT_EQ(table.column("h2o"), -1);
  ASSERT_EQ(table.rows.size(), 71u);
  EXPECT_FALSE(table.cut_off);
  EXPECT_EQ(table.rows.front()[0], 0.0);
  EXPECT_EQ(table.rows.front()[3], 3.277752e-3);
  EXPECT_EQ(table.rows.back()[0], 3.0e-4);
  EXPECT_EQ(table.rows.back()[2], 2684.628);
}

TEST(PlotReader, ReadsACopyWithCrLfLineEnds) {
  std::string text = file_text("h2o2-ignition.plt");
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
  PlotTable table;
  std::string error;
  ASSERT_TRUE(PLT_read_text(text, "crlf.plt", table, error)) << error;
  EXPECT_EQ(table.title, "QUILLAX_OSKA");
  EXPECT_EQ(table.rows.size(), 71u);
  EXPECT_EQ(table.rows.back()[2], 2684.628);
}

TEST(PlotReader, AKilledRunKeepsItsWholeRecords) {
  PlotTable table;
  std::string error;
  ASSERT_TRUE(PLT_read_file(kDir + "h2o2-killed.plt", table, error)) << error;
  EXPECT_FALSE(table.cut_off);  // the writer ends every record in one write
  ASSERT_EQ(table.rows.size(), 37u);
  EXPECT_EQ(table.rows.back()[0], 2.737655e-7);
  for (const std::vector<double>& row : table.rows) EXPECT_EQ(row.size(), table.names.size());
}

TEST(PlotReader, AnUnfinishedLastLineIsLeftOutAndMarked) {
  const std::string text = file_text("h2o2-killed.plt");
  const size_t names_end = text.find('\n', text.find("heat_flow"));
  // Cut inside the last record, and inside the first one.
  for (const auto& [length, rows] : {std::pair{text.size() - 30, size_t{36}}, {names_end + 20, size_t{0}}}) {
    PlotTable table;
    std::string error;
    ASSERT_TRUE(PLT_read_text(std::string_view(text).substr(0, length), "cut.plt", table, error)) << error;
    EXPECT_EQ(table.rows.size(), rows);
    EXPECT_TRUE(table.cut_off);
  }
}

TEST(PlotReader, UnformattableValuesReadAsNaN) {
  PlotTable table;
  std::string error;
  ASSERT_TRUE(PLT_read_text("TITLE = \"x\"\nVARIABLES =\n   a\t  b\n  1.0E+000\t            000\n", "n.plt", table,
                            error))
      << error;
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(table.rows[0][0], 1.0);
  EXPECT_TRUE(std::isnan(table.rows[0][1]));
}

TEST(PlotReader, DamagedFilesAreRefusedWithFileAndLine) {
  const std::string good = file_text("liquid-co2.plt");
  std::string short_row = good;
  short_row.erase(short_row.rfind('\t'), short_row.rfind('\n') - short_row.rfind('\t'));
  std::string letters = good;
  letters.replace(letters.find("2.981500E+002"), 13, "2.9815OOE+002");
  const struct {
    std::string text, message;
  } cases[] = {
      {"", "d.plt, line 1: not a plot file (no TITLE line)"},
      {"time T\n1 2\n", "d.plt, line 1: not a plot file (no TITLE line)"},
      {"TITLE = \"x\"\nZONE\n", "d.plt, line 2: not a plot file (no VARIABLES line)"},
      {"TITLE = \"x\"\nVARIABLES =\n\n", "d.plt, line 3: no column names"},
      {short_row, "d.plt, line 115: 13 items where the header names 14 columns"},
      {letters, "d.plt, line 4: item 2 (\"2.9815OOE+002\") is not a number"},
  };
  for (const auto& c : cases) {
    PlotTable table;
    std::string error;
    EXPECT_FALSE(PLT_read_text(c.text, "d.plt", table, error));
    EXPECT_EQ(error, c.message);
  }
  PlotTable table;
  std::string error;
  EXPECT_FALSE(PLT_read_file(kDir + "none.plt", table, error));
  EXPECT_EQ(error, kDir + "none.plt: cannot be opened");
}

}  // namespace

namespace {

// oska.csv: names kept whole, "nan" as NaN, blanks around items, an
// unfinished last line left out; a short row and a word refused by line.
TEST(CsvReader, ReadsRecordsAndRefusesBadLines) {
  PlotTable table;
  std::string error;
  ASSERT_TRUE(PLT_read_csv_text("time [s],T [K],x_H2 [-]\n0,1100,0.5\n1e-4, 1200.5 ,nan\n2e-4,13", "oska.csv",
                                table, error))
      << error;
  EXPECT_EQ(table.names, (std::vector<std::string>{"time [s]", "T [K]", "x_H2 [-]"}));
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_TRUE(table.cut_off);
  EXPECT_EQ(table.rows[1][1], 1200.5);
  EXPECT_TRUE(std::isnan(table.rows[1][2]));
  EXPECT_EQ(table.column("T [K]"), 1);

  EXPECT_FALSE(PLT_read_csv_text("a,b\n1,2\n3\n", "run/oska.csv", table, error));
  EXPECT_EQ(error, "run/oska.csv, line 3: 1 items where the header names 2 columns");
  EXPECT_FALSE(PLT_read_csv_text("a,b\n1,x\n", "oska.csv", table, error));
  EXPECT_EQ(error, "oska.csv, line 2: item 2 (\"x\") is not a number");
  EXPECT_FALSE(PLT_read_csv_file("no/such/oska.csv", table, error));
  EXPECT_EQ(error, "no/such/oska.csv: cannot be opened");
}

}  // namespace
