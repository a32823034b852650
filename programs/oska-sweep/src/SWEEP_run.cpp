#include "SWEEP_run.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "SWEEP_folder.h"

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_stopped_by = 0;
// The sweep's own stop: the first signal and how many have come.
volatile sig_atomic_t g_sweep_stop = 0;
volatile sig_atomic_t g_sweep_stops = 0;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
// After a stop, the runs under parallel get SIGTERM again every second (a
// job that parallel started just then may have missed the first) and
// SIGKILL once this many seconds have passed or a second stop has come.
constexpr double kStopGrace = 10.0;

void note_sweep_stop(int signal) {
  if (g_sweep_stop == 0) g_sweep_stop = signal;
  g_sweep_stops = g_sweep_stops + 1;
}

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int stop : kStopSignals) sigaddset(&set, stop);
  return set;
}

void set_handler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int stop : kStopSignals) sigaction(stop, &action, nullptr);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A runner that is told to stop passes it on to its run. On this machine
// (Ctrl-C, parallel stopped) the run is recorded as interrupted, not
// killed: the sweep was stopped, and the row is still to run. Under Slurm
// the signal comes from the workload manager (time limit, scancel) and the
// run is recorded as killed.
void forward_signal(int signal) {
  g_stopped_by = signal;
  if (g_child > 0) kill(g_child, signal);
}

// Standard output and standard error go to files of their own: the
// program's statistics line on standard error would otherwise land inside
// a buffered line of standard output.
[[noreturn]] void exec_run(const std::string& dir, const std::string& oska) {
  const int out = open((dir + "/output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open((dir + "/errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
  set_handler(SIG_DFL);
  const sigset_t stops = stop_set();
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  close(out);
  close(err);
  setenv("OSKA_STATISTICS", "1", 1);
  execl(oska.c_str(), oska.c_str(), static_cast<char*>(nullptr));
  std::fprintf(stderr, "oska-sweep: cannot start %s: %s\n", oska.c_str(), std::strerror(errno));
  _exit(127);
}

// Integrator steps from the statistics line the program prints at its end
// (further lines, such as the run summary, may follow it).
long steps_from_output(const std::string& path) {
  long steps = -1;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    long records = 0, count = 0;
    if (std::sscanf(line.c_str(), "oska: %ld records, %ld steps", &records, &count) == 2) steps = count;
  }
  return steps;
}

// Waits for the child; kills it once `timeout` seconds have passed.
int wait_for(pid_t child, double timeout, std::chrono::steady_clock::time_point start) {
  int status = 0;
  while (true) {
    const pid_t done = waitpid(child, &status, timeout > 0.0 ? WNOHANG : 0);
    if (done == child) return status;
    if (done < 0 && errno != EINTR) return status;
    if (timeout > 0.0) {
      if (seconds_since(start) > timeout) kill(child, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

struct JobCounts {
  size_t done = 0, failed = 0;
};

// Counts the jobs GNU parallel's job log lists: a header line, then one
// tab-separated line per ended job with the exit value in column 7 and the
// signal in column 8.
JobCounts count_jobs(const std::string& joblog) {
  JobCounts counts;
  std::ifstream in(joblog);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string field;
    std::vector<std::string> items;
    while (std::getline(fields, field, '\t')) items.push_back(field);
    if (items.size() < 8) continue;
    (items[6] == "0" && items[7] == "0" ? counts.done : counts.failed) += 1;
  }
  return counts;
}

// "JOB_TASK" of the Slurm array task this program runs in (the name of its
// output file), the job alone outside an array, empty outside Slurm.
std::string slurm_task() {
  const char* job = std::getenv("SLURM_ARRAY_JOB_ID");
  const char* task = std::getenv("SLURM_ARRAY_TASK_ID");
  if (job && task) return std::string(job) + "_" + task;
  const char* single = std::getenv("SLURM_JOB_ID");
  return single ? single : "";
}

// Rows to run now: those without a final status, and with retry_failed the
// failed and killed ones; the counts of the others for the progress line.
std::vector<size_t> rows_to_run(const std::string& sweep, size_t rows, bool retry_failed, JobCounts& before) {
  std::vector<size_t> list;
  for (size_t row = 1; row <= rows; ++row) {
    const std::optional<RunStatus> status = SWEEP_read_status(SWEEP_case_dir(sweep, row));
    if (!SWEEP_is_final(status) || (retry_failed && status->state != "ok")) list.push_back(row);
    else (status->state == "ok" ? before.done : before.failed) += 1;
  }
  return list;
}

// Passes a stop on to the process group of parallel and its jobs, again
// every second, and as SIGKILL after the grace time or a second stop.
void pass_stop_on(pid_t group, std::chrono::steady_clock::time_point& first, std::chrono::steady_clock::time_point& last) {
  const auto now = std::chrono::steady_clock::now();
  if (first == std::chrono::steady_clock::time_point{}) {
    first = last = now;
    kill(-group, g_sweep_stop);
  } else if (g_sweep_stops > 1 || seconds_since(first) > kStopGrace) {
    kill(-group, SIGKILL);
  } else if (seconds_since(last) >= 1.0) {
    last = now;
    kill(-group, SIGTERM);
  }
}

}  // namespace

int SWEEP_run_one(const std::string& sweep, size_t row) {
  SweepSettings settings;
  std::string error;
  const std::string dir = SWEEP_case_dir(sweep, row);
  if (!SWEEP_read_settings(sweep, settings, error) || !fs::is_directory(dir)) {
    std::fprintf(stderr, "oska-sweep: %s\n", error.empty() ? (dir + ": no such case folder").c_str() : error.c_str());
    return 1;
  }
  // A row can have ended well after the job runner last wrote its log (a
  // sweep interrupted in between); it is not run again.
  const std::optional<RunStatus> recorded = SWEEP_read_status(dir);
  if (recorded && recorded->state == "ok") return 0;
  // Results of an earlier attempt, or copied with the template, must not
  // pass for this run's.
  std::error_code ec;
  for (const char* output : {"oska.summary", "oska.plt"}) fs::remove(dir + "/" + output, ec);
  RunStatus status;
  status.state = "running";
  status.slurm_task = slurm_task();
  // Stop signals wait until the run's process id is known, so that none
  // falls between the start of the run and the handler that passes it on.
  const sigset_t stops = stop_set();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &stops, &previous);
  set_handler(forward_signal);
  SWEEP_write_status(dir, status);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) exec_run(dir, settings.oska);
  g_child = child;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  const int wait_status = wait_for(child, settings.timeout, start);
  g_child = 0;  // a task's next row must not inherit a process id that may be reused
  status.wall = seconds_since(start);
  status.steps = steps_from_output(dir + "/errors.txt");
  if (g_stopped_by != 0) {
    status.state = std::getenv("SLURM_JOB_ID") != nullptr ? "killed" : "interrupted";
    status.exit_status = g_stopped_by;
  } else if (WIFSIGNALED(wait_status)) {
    status.state = "killed";
    status.exit_status = WTERMSIG(wait_status);
  } else {
    status.exit_status = WEXITSTATUS(wait_status);
    status.state = status.exit_status == 0 ? "ok" : "failed";
  }
  SWEEP_write_status(dir, status);
  if (g_stopped_by != 0) {
    signal(g_stopped_by, SIG_DFL);
    raise(g_stopped_by);
  }
  return status.state == "ok" ? 0 : 1;
}

std::string SWEEP_progress_text(size_t done, size_t failed, size_t left) {
  return "runs: " + std::to_string(done) + " done, " + std::to_string(failed) + " failed, " + std::to_string(left) +
         " left";
}

void SWEEP_catch_stop_signals() { set_handler(note_sweep_stop); }

int SWEEP_stop_signal() { return g_sweep_stop; }

bool SWEEP_run_local(const std::string& sweep, const std::string& self, size_t rows, const LocalRunOptions& options,
                     std::string& error) {
  JobCounts before;
  const std::vector<size_t> todo = rows_to_run(sweep, rows, options.retry_failed, before);
  if (todo.empty() || g_sweep_stop != 0) return true;
  const std::string list = sweep + "/rows.txt", joblog = sweep + "/joblog";
  {
    std::ofstream out(list, std::ios::trunc);
    for (size_t row : todo) out << row << '\n';
  }
  std::error_code ec;
  fs::remove(joblog, ec);
  std::vector<std::string> args = {"parallel", "--will-cite", "--joblog", joblog};
  if (options.jobs > 0) args.insert(args.end(), {"--jobs", std::to_string(options.jobs)});
  args.insert(args.end(), {"--arg-file", list, self, "run-one", sweep});
  // Runs whose runner is gone become children of this program, which can
  // then wait for them before it writes the summary.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t sweep_pid = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // parallel and every run under it form a process group of their own: a
    // stop reaches all of them through one kill, whoever sent it.
    setpgid(0, 0);
    set_handler(SIG_DFL);
    // Outside the terminal's process group, parallel would outlive a sweep
    // killed with SIGKILL; it is told to stop when that happens.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != sweep_pid) _exit(1);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    execvp("parallel", argv.data());
    _exit(127);
  }
  if (child < 0) {
    error = "cannot start GNU parallel";
    return false;
  }
  setpgid(child, child);
  // Runs done, failed and left from the job log, a few times a second.
  const bool terminal = isatty(STDERR_FILENO) == 1;
  std::chrono::steady_clock::time_point first_stop{}, last_stop{};
  int status = 0;
  // The counts are shown once more when parallel has ended: they are final.
  for (bool running = true; running;) {
    running = waitpid(child, &status, WNOHANG) == 0;
    if (running && g_sweep_stop != 0) pass_stop_on(child, first_stop, last_stop);
    if (terminal) {
      const JobCounts counts = count_jobs(joblog);
      const size_t done = before.done + counts.done, failed = before.failed + counts.failed;
      const size_t left = rows - std::min(rows, done + failed);
      std::fprintf(stderr, "\r%s\033[K", SWEEP_progress_text(done, failed, left).c_str());
    }
    if (running) std::this_thread::sleep_for(std::chrono::milliseconds(g_sweep_stop != 0 ? 20 : 250));
  }
  if (terminal) std::fputs("\r\033[K", stderr);
  // Runs left behind by a runner that was killed end before the summary.
  const auto stopped = std::chrono::steady_clock::now();
  while (kill(-child, 0) == 0) {
    kill(-child, seconds_since(stopped) > kStopGrace ? SIGKILL : SIGTERM);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {}
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  while (waitpid(-1, nullptr, WNOHANG) > 0) {}
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  // Nothing runs any more: a row still marked running was cut short.
  for (size_t row : todo) {
    const std::string dir = SWEEP_case_dir(sweep, row);
    std::optional<RunStatus> recorded = SWEEP_read_status(dir);
    if (!recorded || recorded->state != "running") continue;
    recorded->state = "interrupted";
    recorded->exit_status = g_sweep_stop != 0 ? g_sweep_stop : SIGKILL;
    SWEEP_write_status(dir, *recorded);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    error = "GNU parallel is not installed (scripts/install-deps.sh installs it)";
    return false;
  }
  return true;
}
