// Fuzzing driver of the tagged input reader.
//
// The input becomes the file "oska.inp" in a private temporary folder, which
// is the data path, so that the file is opened as the main input file
// and read token by token, command groups included, until the reader ends
// the run. Every input ends that way: with an error, or with "unexpected end
// of file" once the main file is used up.
//
// The reader ends the run through INP_stop, which exits the process. Here
// INP_stop's handler throws instead, after the clean-exit chain has run, so
// that one process reads millions of inputs and the fuzzer keeps its
// coverage feedback (a child process per input would hide the coverage of
// the child from the fuzzer). The driver checks that the run ends with
// status 0 or 1 and that the clean-exit chain closed every file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "input/INP_basics.h"
#include "input/INP_read.h"

namespace {

struct Stopped {
  int status;
};

[[noreturn]] void throw_stop(int status) { throw Stopped{status}; }

std::filesystem::path folder;

void remove_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

[[noreturn]] void property_failed(const char* what, int value) {
  std::fprintf(stderr, "property failed: %s (%d)\n", what, value);
  std::abort();
}

// A DO sequence can feed the reader any number of tokens; the tokens after
// this many add nothing to the search.
constexpr int kTokenMax = 2000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Positions reports and echoed lines are not looked at.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  // A folder in memory where there is one: each input is written as a file.
  const bool shm = std::filesystem::is_directory("/dev/shm");
  std::string pattern = shm ? "/dev/shm/oska_fuzz_reader_XXXXXX" : "/tmp/oska_fuzz_reader_XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  folder = pattern;
  std::atexit(remove_folder);
  INP_set_stop_handler(throw_stop);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  {
    std::FILE* file = std::fopen((folder / "oska.inp").c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
  }
  INP_init();
  INP_set_path(folder.string());
  if (!INP_open(INP_MAIN_FILE, "oska.inp")) std::abort();
  try {
    std::string text;
    for (int n = 0; n < kTokenMax; ++n) {
      const int kind = INP_next_token(text);
      if (kind != INP_WORD && kind != INP_YESNO && kind != INP_NUMBER && kind != INP_OPEN_TAG &&
          kind != INP_CLOSE_TAG)
        property_failed("token of unknown kind", kind);
      if (text.size() > 999) property_failed("token longer than a line", static_cast<int>(text.size()));
      double value = 0.0;
      if (kind == INP_NUMBER) INP_number_value(text, value);
      (void)INP_unit_follows();
      (void)INP_last_separator();
    }
  } catch (const Stopped& stop) {
    if (stop.status != 0 && stop.status != 1) property_failed("exit status", stop.status);
    if (INP_depth() != 0) property_failed("files left open after the clean-exit chain", INP_depth());
  }
  INP_reset();
  return 0;
}
