#include "input/INP_basics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace {
void first() { std::puts("first"); }
void second() { std::puts("second"); }
}  // namespace

TEST(CleanExitChain, RunsMostRecentFirstOnceEachAndEndsWithStatus) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        INP_at_exit(first);
        INP_at_exit(second);
        INP_at_exit(first);  // already registered: ignored
        INP_stop(3);
      },
      testing::ExitedWithCode(3), "^second\nfirst\n$");
}

#include <string>

#include "input/INP_read.h"
#include "input_fixture.h"

using FileStack = InputTest;

TEST_F(FileStack, HandlesKindsAndClosingOrder) {
  write("main.inp", "a\n");
  write("inc.inp", "b\n");
  write("data", "line one\n\tline two\n");
  EXPECT_FALSE(INP_open(INP_MAIN_FILE, "missing.inp"));
  EXPECT_EQ(INP_depth(), 0);
  ASSERT_TRUE(INP_open(INP_MAIN_FILE, "main.inp"));
  const int handle = INP_open_data("data");
  EXPECT_EQ(handle, 11);
  std::string line;
  ASSERT_TRUE(INP_data_line(handle, line));
  EXPECT_EQ(line, "line one");
  ASSERT_TRUE(INP_data_line(handle, line));
  EXPECT_EQ(line, "\tline two");  // raw: control characters are the reader's business
  EXPECT_FALSE(INP_data_line(handle, line));
  INP_close_data(handle);
  // Closing the main file first closes the included files above it.
  ASSERT_TRUE(INP_open(INP_INCLUDED_FILE, "inc.inp"));
  ASSERT_TRUE(INP_open(INP_INCLUDED_FILE, "inc.inp"));
  EXPECT_EQ(INP_depth(), 3);
  INP_close(INP_MAIN_FILE);
  EXPECT_EQ(INP_depth(), 0);
}

TEST_F(FileStack, LocateTriesDataPathThenNameAsGiven) {
  write("thermdata", "x\n");
  EXPECT_EQ(INP_locate("thermdata  "), dir_.string() + "/thermdata");
  EXPECT_EQ(INP_locate("nowhere"), "nowhere");
  // The cached path of thermdata is kept until the data path changes.
  ASSERT_TRUE(INP_open(INP_MAIN_FILE, "thermdata"));
  const int handle = INP_open_data("thermdata");
  INP_close_data(handle);
  std::filesystem::rename(dir_ / "thermdata", dir_ / "moved");
  std::filesystem::create_directory(dir_ / "sub");
  std::filesystem::rename(dir_ / "moved", dir_ / "sub" / "thermdata");
  INP_set_path((dir_ / "sub").string());
  INP_close_data(INP_open_data("thermdata"));
  INP_close(INP_MAIN_FILE);
}

TEST_F(FileStack, LevelAndCloseErrors) {
  write("f.inp", "x\n");
  // A sixth level, whether a file or a pushed text, ends the run.
  EXPECT_STOP(
      {
        for (int i = 0; i < 5; ++i) INP_open(INP_INCLUDED_FILE, "f.inp");
        INP_open(INP_INCLUDED_FILE, "f.inp");
      },
      lines({" Error when opening f.inp", " More than            5  levels needed in commINP"}));
  EXPECT_STOP(
      {
        for (int i = 0; i < 5; ++i) INP_push_text("1");
        INP_push_text("1");
      },
      lines({" More than            5  levels needed in commINP"}));
  EXPECT_STOP(
      {
        INP_open(INP_MAIN_FILE, "f.inp");
        const int handle = INP_open_data("f.inp");
        INP_close(INP_MAIN_FILE);
        (void)handle;
      },
      lines({" Error: File f.inp                            must be closed first"}));
  EXPECT_STOP(
      {
        INP_open(INP_MAIN_FILE, "f.inp");
        INP_open_data("f.inp");
        INP_close_data(99);
      },
      lines({" Error: File f.inp                            must be closed first"}));
  EXPECT_STOP(INP_open_data("moldata"), lines({" ERROR: can't open file moldata"}));
}

TEST_F(FileStack, CleanExitClosesEverythingOnStop) {
  write("f.inp", "x\n");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        INP_open(INP_MAIN_FILE, "f.inp");
        INP_push_text("abc");
        INP_at_exit([] { std::printf("depth %d\n", INP_depth()); });
        INP_stop(0);  // the later registration runs first, then INP_clean_exit
      },
      testing::ExitedWithCode(0), "^depth 2\n$");
}

using ErrorReport = InputTest;

TEST_F(ErrorReport, PositionReportWithCaret) {
  open_main("first line\n   T = 300 [m]   ! comment\n");
  std::string text;
  for (int i = 0; i < 3; ++i) INP_next_token(text);  // first, line, T
  EXPECT_STOP(INP_error("wrong physical unit"),
              position_report(2, "main.inp", "wrong physical unit", "   T = 300 [m]   ! comment", 4));
  INP_next_token(text);  // 300
  testing::internal::CaptureStdout();
  INP_error_message("note");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Error: line            2 in file main.inp                        \n note\n" +
                std::string(" ") + STR_fixed("   T = 300 [m]   ! comment", 80) + "\n" + std::string(8, ' ') + "^\n");
}

TEST_F(ErrorReport, TokenBeyondColumn79ShowsTheWholeLine) {
  const std::string line = std::string(85, ' ') + "far";
  open_main(line + "\n");
  std::string text;
  INP_next_token(text);
  EXPECT_STOP(INP_error("x"), position_report(1, "main.inp", "x", line, 86));
  // Nothing open: a blank position, no crash.
  INP_reset();
  EXPECT_STOP(INP_error("y"), position_report(0, "", "y", "", 0));
}
