// Robustness of the real binary: inputs that once crashed or hung it must
// now end with status 0 or 1 and a message, quickly; and a run killed at any
// moment leaves a plot file of whole lines.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Inputs kept from fuzzing: each folder below <campaign>/ is a complete
// working folder of the program.
const fs::path kRegressions = fs::path(OSKA_EXAMPLES_DIR) / ".." / "tests" / "fuzz-regressions" / "oska";

// A fresh temporary folder, removed at the end of the scope.
struct TempFolder {
  fs::path path;
  TempFolder() {
    char pattern[] = "/tmp/oska_robust_XXXXXX";
    path = mkdtemp(pattern);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Starts the binary in `dir` with its output on dir/stdout.txt. With a
// timeout the child gets SIGALRM after that many seconds: a hang shows as a
// death by signal.
pid_t start(const fs::path& dir, unsigned timeout_seconds) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) _exit(127);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    if (timeout_seconds > 0) alarm(timeout_seconds);
    execl(OSKA_BINARY, "oska", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

std::string describe(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> regression_cases() {
  std::vector<fs::path> cases;
  if (!fs::is_directory(kRegressions)) return cases;
  for (const auto& campaign : fs::directory_iterator(kRegressions))
    if (campaign.is_directory())
      for (const auto& entry : fs::directory_iterator(campaign.path()))
        if (entry.is_directory()) cases.push_back(entry.path());
  std::sort(cases.begin(), cases.end());
  return cases;
}

// A report of a sanitizer other than its out-of-memory report: a sanitized
// build cannot return from a failed `new`, so a table too large for the
// memory ends there with that report instead of "Allocation would exceed
// memory limit".
bool sanitizer_fault(const std::string& output) {
  if (output.find("runtime error:") != std::string::npos) return true;
  constexpr std::string_view kReport = "ERROR: AddressSanitizer:";
  const size_t report = output.find(kReport);
  if (report == std::string::npos) return false;
  const std::string_view kind = std::string_view(output).substr(report + kReport.size(), 40);
  return kind.find("out of memory") == std::string_view::npos &&
         kind.find("requested allocation size") == std::string_view::npos;
}

TEST(Robustness, FuzzFindingsEndWithAMessageAndADocumentedStatus) {
  const auto cases = regression_cases();
  if (cases.empty()) GTEST_SKIP() << "no inputs kept under " << kRegressions;
  for (const fs::path& input : cases) {
    SCOPED_TRACE(fs::relative(input, kRegressions).string());
    TempFolder run;
    fs::copy(input, run.path, fs::copy_options::recursive);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = start(run.path, 5);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string output = read_file(run.path / "stdout.txt");
    // 0 finished, 1 input or data error, 2 a run that did not finish.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) >= 0 && WEXITSTATUS(status) <= 2)
        << describe(status) << " after " << seconds << " s; output:\n" << output;
    EXPECT_NE(output.find_first_not_of(" \n*"), std::string::npos) << "no message";
    // Sanitizer reports end the run with status 1 as well; in a sanitized
    // build they must not pass as an input error.
    EXPECT_FALSE(sanitizer_fault(output)) << output;
    if (WEXITSTATUS(status) == 1) {
      // Input and data errors are reported as "Error: line ..." or
      // "ERROR ...", a failed allocation by its own line.
      EXPECT_TRUE(output.find("rror") != std::string::npos || output.find("Allocation") != std::string::npos)
          << output;
    }
    if (WEXITSTATUS(status) == 2) {
      EXPECT_TRUE(output.find("Simulation stopped abnormally") != std::string::npos ||
                  output.find("cannot write oska.plt") != std::string::npos ||
                  output.find("Tank emptied") != std::string::npos)
          << output;
    }
  }
}

// ---- kill-safe plot file -----------------------------------------------------

size_t line_count(const fs::path& path) {
  const std::string text = read_file(path);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> items;
  std::stringstream in(line);
  for (std::string item; std::getline(in, item, separator);) items.push_back(item);
  return items;
}

// Every line of the plot file is whole: the header as written, and records
// of as many 15-character numbers as the header has names. The program
// writes whole lines only; a kill that arrives while the kernel copies a
// write can still cut it short where the write crosses a page boundary of
// the file (the kernel checks for the kill there), so a last line cut
// exactly at a multiple of 4096 bytes is the kernel's and is left aside.
void expect_whole_lines(const std::string& full) {
  ASSERT_FALSE(full.empty());
  std::string text = full;
  if (text.back() != '\n') {
    ASSERT_EQ(text.size() % 4096, 0u) << "last line cut: ..." << text.substr(text.size() > 200 ? text.size() - 200 : 0);
    text.erase(text.rfind('\n') + 1);
  }
  std::vector<std::string> lines = split(text, '\n');
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "TITLE = \"QUILLAX_OSKA\"");
  EXPECT_EQ(lines[1], "VARIABLES =");
  const size_t columns = split(lines[2], '\t').size();
  EXPECT_GT(columns, 3u);
  for (size_t l = 2; l < lines.size(); ++l) {
    const auto items = split(lines[l], '\t');
    ASSERT_EQ(items.size(), columns) << "line " << l + 1 << ": " << lines[l];
    for (const std::string& item : items) {
      ASSERT_EQ(item.size(), 15u) << "line " << l + 1 << ": " << lines[l];
      if (l > 2) {
        char* end = nullptr;
        std::strtod(item.c_str(), &end);
        ASSERT_EQ(*end, '\0') << "line " << l + 1 << ": \"" << item << "\"";
      }
    }
  }
}

TEST(Robustness, RunKilledAtAnyMomentLeavesWholeLinesInThePlotFile) {
  // The H2/air ignition with a small largest step and a long end time writes
  // records until it is killed.
  std::ifstream example(fs::path(OSKA_EXAMPLES_DIR) / "h2o2" / "oska.inp");
  std::stringstream input;
  for (std::string line; std::getline(example, line);) {
    if (line.find("0.001 [s]") != std::string::npos) line = "    1000.0 [s]  1100.0 [K]";
    if (line.find("</OSKA>") != std::string::npos) input << "  h_max 1.0E-6 [s]\n";
    input << line << '\n';
  }
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_ms(0, 150);
  for (int attempt = 0; attempt < 6; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
    TempFolder run;
    fs::copy(fs::path(OSKA_EXAMPLES_DIR) / "h2o2", run.path);
    std::ofstream(run.path / "oska.inp") << input.str();
    const pid_t pid = start(run.path, 30);
    ASSERT_GT(pid, 0);
    // Wait for a few records, then kill at a random moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line_count(run.path / "oska.plt") < 5 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the run was not stopped by the kill: " << describe(status) << "\n"
        << read_file(run.path / "stdout.txt");
    expect_whole_lines(read_file(run.path / "oska.plt"));
  }
}

}  // namespace
