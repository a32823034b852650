// Replays the input files kept under tests/fuzz-regressions/input_reader:
// each once showed a fault of the reader. Every file is read as the main
// input file, token by token, in a child process, which must end the way
// the reader ends a run: status 0 or 1, after a message.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "input/INP_basics.h"
#include "input/INP_read.h"

namespace {

const std::filesystem::path kFolder =
    std::filesystem::path(OSKA_TEST_DATA_DIR).parent_path() / "fuzz-regressions" / "input_reader";

bool ended_like_a_run(int status) {
  return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
}

// Reads `file` as "oska.inp" from a folder of its own until the reader ends
// the process; a reader that keeps delivering tokens exits with status 3.
[[noreturn]] void read_all_tokens(const std::filesystem::path& file, const std::filesystem::path& folder) {
  dup2(STDERR_FILENO, STDOUT_FILENO);
  std::filesystem::copy_file(file, folder / "oska.inp", std::filesystem::copy_options::overwrite_existing);
  INP_init();
  INP_set_path(folder.string());
  if (!INP_open(INP_MAIN_FILE, "oska.inp")) std::_Exit(4);
  std::string text;
  for (int n = 0; n < 1000000; ++n) INP_next_token(text);
  std::_Exit(3);
}

}  // namespace

TEST(InputReaderRegressions, EveryInputEndsWithStatusZeroOrOneAndAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(kFolder)) files.push_back(entry.path());
  ASSERT_FALSE(files.empty());
  char pattern[] = "/tmp/inp_regression_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_EXIT(read_all_tokens(file, folder), ended_like_a_run, "[A-Za-z]");
  }
  std::filesystem::remove_all(folder);
}
