#include "input/PLTout.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <thread>
#include <vector>

#include "input/INP_basics.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PlotFileTest : public testing::Test {
 protected:
  std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("plt_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".plt");
  void TearDown() override { std::filesystem::remove(path); }
};

}  // namespace

TEST(PlotNumberFormat, EveryWidth) {
  const struct {
    double value;
    int width;
    const char* text;
  } cases[] = {
      {300.0, 4, "300."},    {2.6, 1, "0"},         {12345.0, 4, " 000"},
      {2.6, 3, " 3."},       {-0.4, 3, "-0."},      {3.14159, 5, "  3.1"},
      {-0.26, 6, "  -0.3"},  {3.14159, 7, "   3.14"}, {-0.5, 4, " -0."},
      {1.0, 9, " 1.00E+00"}, {-123.456, 9, "-1.23E+02"}, {1.0, 10, " 1.000E+00"},
      {1.0, 11, " 1.0000E+00"}, {1.0, 12, " 1.00000E+00"}, {1.0, 13, " 1.000000E+00"},
      {1.0, 14, "  1.000000E+00"}, {1.0, 15, "  1.000000E+000"}, {0.0, 15, "  0.000000E+000"},
      {-2.5e-123, 15, " -2.500000E-123"}, {1.0, 16, "  1.0000000E+000"},
      {1.0, 17, "  1.00000000E+000"}, {1.0, 18, "  1.000000000E+000"},
      {1.0, 19, "  1.0000000000E+000"}, {1.0, 20, "   1.0000000000E+000"},
      {1e100, 9, "      000"}, {9.9999e99, 9, "      000"}, {1e-300, 15, "  1.000000E-300"},
      {std::numeric_limits<double>::quiet_NaN(), 15, "            000"},
      {std::numeric_limits<double>::infinity(), 15, "            000"},
      {-std::numeric_limits<double>::infinity(), 9, "      000"},
      {-0.0, 15, " -0.000000E+000"}, {5e-324, 15, "  4.940656E-324"},
      {-1.7976931348623157e308, 20, "  -1.7976931349E+308"}, {123456789012.5, 19, "  1.2345678901E+011"},
      {0.5, 18, "  5.000000000E-001"}, {9.996e-100, 9, " 1.00E-99"}, {9.994e-100, 9, "      000"},
      {1.0, 0, ""}, {1.0, 21, ""}, {1.0, -3, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PLT_format_real(c.value, c.width), c.text) << c.value << " width " << c.width;
}

// The digits agree with printf's correctly rounded ones over many
// magnitudes, exact decimal ties of binary fractions included.
TEST(PlotNumberFormat, DigitsAsPrintfRoundsThem) {
  const auto printf_value = [](const char* format, int decimals, double value) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, format, decimals, value);
    return std::stod(buffer);
  };
  std::mt19937_64 random(20261214);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-99, 99);
  std::vector<double> values = {0.125, 0.375, 2.5, -0.625, 1.0625, 9.99999950000000, 0.0, -0.0,
                                1.125, 1.375, 1234567.5, 1234568.5, -9999999.5, 99.5, 2.5e-300};
  for (int i = 0; i < 20000; ++i) values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
  // Rounding midpoints of 2, 6 and 10 decimals and their neighbours: the
  // values whose digits are hardest to round.
  std::uniform_int_distribution<long long> kept(1000000, 9999999);
  for (int i = 0; i < 3000; ++i) {
    const long long k = kept(random);
    const int e = exponent(random);
    for (const double m : {static_cast<double>(k / 100000) + 0.005, static_cast<double>(k) + 0.5,
                           static_cast<double>(k) * 1e4 + 0.5}) {
      const double v = m * std::pow(10.0, e - 7);
      values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)});
    }
  }
  // Widths 9 to 20 are scientific with 2 to 10 decimals, 5 to 8 fixed with 1 or 2;
  // 9 and 10 decimals carry more digits than 32 bits hold.
  const struct {
    int width, decimals;
    bool scientific;
  } formats[] = {{9, 2, true},  {13, 6, true}, {15, 6, true}, {18, 9, true},
                 {20, 10, true}, {7, 2, false}, {5, 1, false}};
  for (double v : values) {
    for (const auto& f : formats) {
      if (!f.scientific && std::fabs(v) >= 100.0) continue;  // fixed fields hold only small values
      const double expected = printf_value(f.scientific ? "%.*E" : "%.*f", f.decimals, v);
      // Two exponent digits hold magnitudes from 1e-99 to below 1e100.
      if (f.width < 15 && expected != 0.0 && (std::fabs(expected) < 1e-99 || std::fabs(expected) >= 1e100)) continue;
      EXPECT_EQ(std::stod(PLT_format_real(v, f.width)), expected) << v << " width " << f.width;
    }
  }
}

TEST_F(PlotFileTest, TableWithHeaderAndRecords) {
  ASSERT_TRUE(PLT_open(7, path));
  PLT_title(7, "QUILLAX_OSKA");
  PLT_variables(7);
  PLT_row(7);  // nothing written yet: no empty line
  PLT_text(7, "t", 15);
  PLT_text(7, "a_name_of_18_chars", 15);
  PLT_row(7);
  PLT_real(7, 0.0, 15);
  PLT_real(7, std::nan(""), 15);
  PLT_row(7);
  PLT_real(7, 1.0, 15);
  PLT_close(7);  // ends the started line
  EXPECT_EQ(read_file(path),
            "TITLE = \"QUILLAX_OSKA\"\n"
            "VARIABLES =\n"
            "              t\ta_name_of_18_ch\n"
            "  0.000000E+000\t            000\n"
            "  1.000000E+000\n");
}

// A run of values written together gives the bytes of the same items
// written one by one, for every width and free form, with either
// separator, at the start of a line or after other items, an empty run
// included.
TEST_F(PlotFileTest, RunOfRealsAsItemByItem) {
  const std::vector<double> run = {0.0,   -0.0,     1.0,       -123.456,  2.5e-123, 9.9999995e99,
                                   1e100, -1e-300,  5e-324,    0.375,     12345.0,  -0.26,
                                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(), 1.7976931348623157e308};
  const std::filesystem::path one_by_one = path.string() + ".items";
  for (int width = 0; width <= 21; ++width) {
    for (const bool tab : {true, false}) {
      SCOPED_TRACE("width " + std::to_string(width) + (tab ? " tab" : " blank"));
      ASSERT_TRUE(PLT_open(8, path));
      ASSERT_TRUE(PLT_open(10, one_by_one));
      PLT_set_tab(8, tab);
      PLT_set_tab(10, tab);
      PLT_reals(8, run, width);
      for (double v : run) PLT_real(10, v, width);
      PLT_row(8);
      PLT_row(10);
      PLT_int(8, 1);
      PLT_int(10, 1);
      PLT_reals(8, std::span<const double>(), width);
      PLT_reals(8, std::span(run).subspan(2, 3), width);
      for (double v : std::span(run).subspan(2, 3)) PLT_real(10, v, width);
      PLT_row(8);
      PLT_row(10);
      PLT_reals(8, std::span<const double>(), width);
      PLT_row(8);  // nothing on the line: no empty line
      PLT_close(8);
      PLT_close(10);
      EXPECT_EQ(read_file(path), read_file(one_by_one));
    }
  }
  std::filesystem::remove(one_by_one);
}

TEST_F(PlotFileTest, RawItemsBlankSeparatorAndZones) {
  ASSERT_TRUE(PLT_open(104, path));
  PLT_set_tab(104, false);
  PLT_text(104, "  two~words  ");
  PLT_int(104, 42);
  PLT_int(104, 7, 3);
  PLT_int(104, 12345, 3);
  PLT_real(104, 0.5);
  PLT_zone(104);
  PltZone zone;
  zone.title = "inlet";
  zone.I = 10;
  zone.K = -1;
  zone.F = "POINT";
  zone.extra = " DT=(SINGLE)";
  PLT_zone(104, zone);
  PLT_close(104);
  EXPECT_EQ(read_file(path),
            "two words 42   7 000 0.50000000000000000\n"
            "ZONE T=\"zone1\"\n"
            "ZONE T=\"inlet\", I=10, K=############, F=POINT, DT=(SINGLE)\n");
}

TEST_F(PlotFileTest, AppendContinuesAnExistingFile) {
  ASSERT_TRUE(PLT_open(1, path));
  PLT_text(1, "first");
  PLT_close(1);
  ASSERT_TRUE(PLT_open(1, path, true));
  PLT_text(1, "second");
  PLT_close(1);
  EXPECT_EQ(read_file(path), "first\nsecond\n");
  EXPECT_FALSE(PLT_open(2, "/nonexistent-folder/x.plt"));
}

// The first failure stays until the next open, so a caller that checks
// after a row or at the end learns that records were lost.
TEST_F(PlotFileTest, FailuresAreKeptForTheCaller) {
  ASSERT_TRUE(PLT_open(3, path));
  PLT_text(3, "fine");
  PLT_close(3);
  EXPECT_EQ(PLT_error(3), 0);

  EXPECT_FALSE(PLT_open(3, std::filesystem::temp_directory_path()));
  EXPECT_EQ(PLT_error(3), EISDIR);

  if (std::filesystem::exists("/dev/full")) {
    ASSERT_TRUE(PLT_open(3, "/dev/full"));
    EXPECT_EQ(PLT_error(3), 0);
    PLT_text(3, "lost");
    PLT_row(3);
    EXPECT_EQ(PLT_error(3), ENOSPC);
    PLT_close(3);
    EXPECT_EQ(PLT_error(3), ENOSPC);
  }
  EXPECT_EQ(PLT_error(0), EBADF);
}

// The first line goes out at once; later lines wait in memory until a batch
// is full, the time bound has passed at a line end, or PLT_flush. A started
// line never reaches the file before it ends.
TEST_F(PlotFileTest, CompleteLinesReachTheFileInBatches) {
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_TRUE(PLT_open(5, path));
  PLT_title(5, "batch");
  std::string expected = "TITLE = \"batch\"\n";
  EXPECT_EQ(read_file(path), expected);

  PLT_int(5, 1);
  PLT_row(5);
  PLT_int(5, 2);
  // Only when the test was not held up past the time bound is the line
  // known to wait.
  if (std::chrono::steady_clock::now() - opened < std::chrono::milliseconds(50)) {
    EXPECT_EQ(read_file(path), expected);
  }
  PLT_flush(5);
  expected += "1\n";
  EXPECT_EQ(read_file(path), expected);  // the started "2" stays

  // A line end after the time bound writes what waits.
  PLT_row(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  PLT_int(5, 3);
  PLT_row(5);
  expected += "2\n3\n";
  EXPECT_EQ(read_file(path), expected);

  // Lines of 1000 bytes: the line that would carry the batch past its size
  // sends the lines before it and waits; a line longer than a batch goes
  // out at once.
  const auto batch_started = std::chrono::steady_clock::now();
  const std::string item(999, 'x');
  const size_t fit = PLT_BATCH_BYTES / 1000;
  for (size_t k = 0; k <= fit; ++k) {
    PLT_text(5, item);
    PLT_row(5);
    if (k < fit) expected += item + '\n';
  }
  if (std::chrono::steady_clock::now() - batch_started < std::chrono::milliseconds(50)) {
    EXPECT_EQ(read_file(path), expected);
  }
  expected += item + '\n';
  const std::string long_item(PLT_BATCH_BYTES, 'y');
  PLT_text(5, long_item);
  PLT_row(5);
  expected += long_item + '\n';
  EXPECT_EQ(read_file(path), expected);
  PLT_int(5, 4);
  PLT_close(5);
  EXPECT_EQ(read_file(path), expected + "4\n");
}

// A process that ends through exit() or INP_stop leaves every complete line
// it wrote, and no part of a started one.
TEST_F(PlotFileTest, EndOfTheProcessWritesTheWaitingLines) {
  const struct {
    const char* name;
    void (*stop)();
  } ends[] = {{"INP_stop", [] { INP_stop(2); }}, {"exit", [] { std::exit(2); }}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    EXPECT_EXIT(
        {
          PLT_open(9, path);
          PLT_title(9, "stopped");
          PLT_real(9, 1.0, 9);
          PLT_row(9);
          PLT_real(9, 2.0, 9);
          PLT_row(9);
          PLT_real(9, 3.0, 9);
          end.stop();
        },
        testing::ExitedWithCode(2), "");
    EXPECT_EQ(read_file(path), "TITLE = \"stopped\"\n 1.00E+00\n 2.00E+00\n");
  }
}

// Lines that wait when the process forks are written once, before the
// fork, not again by a child that ends through exit().
TEST_F(PlotFileTest, ForkedChildDoesNotRepeatTheParentsLines) {
  ASSERT_TRUE(PLT_open(4, path));
  PLT_title(4, "fork");
  PLT_text(4, "parent-before");
  PLT_row(4);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PLT_text(4, "child");
    PLT_row(4);
    std::exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  PLT_text(4, "parent-after");
  PLT_close(4);
  EXPECT_EQ(read_file(path), "TITLE = \"fork\"\nparent-before\nchild\nparent-after\n");
}

// A file that takes only part of a batch (a full disk, here a file-size
// limit in a child process) keeps its whole lines and loses the cut one.
TEST_F(PlotFileTest, WriteCutShortLeavesOnlyWholeLines) {
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 1000;
        setrlimit(RLIMIT_FSIZE, &limit);
        PLT_open(6, path);
        PLT_title(6, "limit");  // 16 bytes
        for (int k = 0; k < 100; ++k) {
          PLT_real(6, k, 15);  // 16 bytes a line
          PLT_row(6);
        }
        PLT_close(6);
        std::exit(PLT_error(6) == EFBIG ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  std::string expected = "TITLE = \"limit\"\n";
  for (int k = 0; k < 61; ++k) expected += PLT_format_real(k, 15) + '\n';  // 16 + 61 * 16 = 992 <= 1000
  EXPECT_EQ(read_file(path), expected);
}
