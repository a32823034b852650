// The progress display: its text, its drawing rate with an injected clock,
// and whole runs with standard error on a pseudo-terminal and elsewhere.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "OSKA_progress.h"

namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // EIO: the terminal's other side has closed
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

TEST(ProgressText, FractionStepsAndElapsedTime) {
  const struct {
    double fraction;
    long steps;
    double seconds;
    const char* text;
  } cases[] = {
      {0.0, 0, 0.0, "   0.0% 0 steps 0:00:00"},
      {0.4526, 1234, 83.9, "  45.3% 1234 steps 0:01:23"},
      {1.0, 1460, 3725.0, " 100.0% 1460 steps 1:02:05"},
      {1.2, 7, -1.0, " 100.0% 7 steps 0:00:00"},  // a step past the end, a clock that went back
  };
  for (const auto& c : cases) EXPECT_EQ(OSKA_progress_text(c.fraction, c.steps, c.seconds), c.text);
}

TEST(ProgressDisplay, DrawsAtMostFourTimesASecondAndEndsItsLine) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  double now = 100.0;
  ProgressDisplay display(pipe_fds[1], [&] { return now; });
  for (const double at : {100.1, 100.2, 100.3, 100.4, 100.5, 100.56}) {
    now = at;
    display.step(at - 100.0, 1.0);
  }
  display.finish();
  display.finish();  // once only
  close(pipe_fds[1]);
  EXPECT_EQ(read_all(pipe_fds[0]),
            "\r\033[K  30.0% 3 steps 0:00:00\r"
            "\r\033[K  56.0% 6 steps 0:00:00\r"
            "\r\033[K  56.0% 6 steps 0:00:00\n");
  close(pipe_fds[0]);
}

TEST(ProgressDisplay, NothingIsDrawnBeforeAQuarterSecond) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  double now = 0.0;
  ProgressDisplay display(pipe_fds[1], [&] { return now; });
  now = 0.2;
  display.step(1.0, 1.0);
  display.finish();
  close(pipe_fds[1]);
  EXPECT_EQ(read_all(pipe_fds[0]), "");
  close(pipe_fds[0]);
}

// Runs the program in a copy of examples/pt-ch4 at rtol 1e-7 (about half a
// second here, so that the display draws at least once) with standard
// output in a file and standard error on a pseudo-terminal (or in a file);
// returns what standard error received.
std::string run_pt_ch4(const fs::path& dir, bool terminal) {
  fs::remove_all(dir);
  fs::copy(fs::path(OSKA_EXAMPLES_DIR) / "pt-ch4", dir, fs::copy_options::recursive);
  std::string input = file_text(dir / "oska.inp");
  const size_t rtol = input.find("rtol 1.0E-6");
  EXPECT_NE(rtol, std::string::npos);
  if (rtol != std::string::npos) input.replace(rtol, 11, "rtol 1.0E-7");
  std::ofstream(dir / "oska.inp") << input;
  const auto start = [&] {
    if (chdir(dir.c_str()) != 0) _exit(98);
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    if (!terminal) dup2(open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    execl(OSKA_BINARY, "oska", static_cast<char*>(nullptr));
    _exit(99);
  };
  int master = -1;
  const pid_t child = terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
  if (child == 0) start();
  EXPECT_GT(child, 0);
  const std::string received = terminal ? read_all(master) : "";
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  if (terminal) close(master);
  return terminal ? received : file_text(dir / "stderr.txt");
}

TEST(ProgressDisplay, ShownOnATerminalOnlyAndLeavesOutputAlone) {
  const fs::path plain = fs::current_path() / "progress_plain", shown = fs::current_path() / "progress_terminal";
  // Without a terminal standard error holds the run summary only.
  const std::string plain_err = run_pt_ch4(plain, false);
  EXPECT_EQ(plain_err.rfind("end_state = completed\n", 0), 0u) << plain_err;
  EXPECT_EQ(plain_err.find('\r'), std::string::npos) << plain_err;
  const std::string display = run_pt_ch4(shown, true);
  EXPECT_EQ(file_text(shown / "stdout.txt"), file_text(plain / "stdout.txt"));
  EXPECT_EQ(file_text(shown / "oska.plt"), file_text(plain / "oska.plt"));

  // A drawing per quarter second of the run, then the final one with every
  // step (one plot record each, after the one at t = 0); nothing at all on
  // a machine that ends the run within a quarter second (the timing is
  // tested above with a clock of its own). The terminal writes a line end
  // as "\r\n".
  std::istringstream records(file_text(plain / "oska.plt"));
  long lines = 0;
  for (std::string line; std::getline(records, line);) ++lines;
  const std::string final_line = " 100.0% " + std::to_string(lines - 4) + " steps ";
  const std::regex layout("((\r\033\\[K +[0-9]+\\.[0-9]% [0-9]+ steps [0-9]+:[0-9]{2}:[0-9]{2}\r)+"
                          "\r\033\\[K" + final_line + "[0-9]+:[0-9]{2}:[0-9]{2}\r\n)?"
                          "end_state = completed\r\n([^\r\n]+ = [^\r\n]*\r\n)*");
  EXPECT_TRUE(std::regex_match(display, layout)) << display << "\nwanted a last line with" << final_line;
  if (!HasFailure()) {
    fs::remove_all(plain);
    fs::remove_all(shown);
  }
}

}  // namespace
