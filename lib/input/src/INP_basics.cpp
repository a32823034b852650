#include "input/INP_basics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "INP_state.h"
#include "input/STR_proc.h"
#include "utils90/listout.h"

namespace inp_detail {

InputState& state() {
  static InputState input;
  return input;
}

InputLevel& top() {
  auto& s = state();
  if (s.depth > 0) return s.levels[static_cast<size_t>(s.depth - 1)];
  // Reports made with nothing open show a blank position.
  static InputLevel blank;
  blank = InputLevel{};
  blank.name.assign(kNameLength, ' ');
  blank.line.assign(kLineLength, ' ');
  return blank;
}

void fail(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) LIST_write(line);
  INP_stop(1);
}

}  // namespace inp_detail

using namespace inp_detail;

namespace {

// Only regular files are input: a device or pipe ("/dev/zero", a FIFO) may
// never deliver a line end and would hang the reader.
bool is_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

void too_many_levels() {
  LIST_write("More than ", INP_LEVEL_MAX, " levels needed in commINP");
  INP_stop(1);
}

InputLevel& push_level(int kind, std::string_view name) {
  auto& s = state();
  InputLevel& level = s.levels[static_cast<size_t>(s.depth)];
  level = InputLevel{};
  level.handle = s.depth + 10;
  level.kind = kind;
  level.name = STR_fixed(name, kNameLength);
  level.line.assign(kLineLength, ' ');
  ++s.depth;
  return level;
}

void pop_level() {
  auto& s = state();
  if (s.depth == 0) return;
  InputLevel& level = s.levels[static_cast<size_t>(s.depth - 1)];
  if (level.file) std::fclose(level.file);
  level.file = nullptr;
  if (s.sequence.active && s.sequence.level == s.depth) s.sequence.active = false;
  --s.depth;
}

[[noreturn]] void must_be_closed_first() {
  LIST_write("Error: File ", top().name, " must be closed first");
  INP_stop(1);
}

const std::string& cached_path(std::string_view name) {
  auto& s = state();
  const bool thermdata = name == "thermdata";
  std::string& path = thermdata ? s.thermdata_path : s.moldata_path;
  bool& cached = thermdata ? s.thermdata_cached : s.moldata_cached;
  if (!cached) {
    path = INP_locate(name);
    cached = true;
  }
  return path;
}

}  // namespace

void INP_at_exit(INP_cleanup cleanup) {
  auto& chain = state().exit_chain;
  if (std::find(chain.begin(), chain.end(), cleanup) == chain.end()) chain.push_back(cleanup);
}

namespace {
INP_stop_handler stop_handler = nullptr;
}  // namespace

void INP_set_stop_handler(INP_stop_handler handler) { stop_handler = handler; }

void INP_stop(int status) {
  auto& chain = state().exit_chain;
  // Each clean-up is removed before it runs, so a clean-up that stops the
  // run itself cannot run twice.
  while (!chain.empty()) {
    const INP_cleanup cleanup = chain.back();
    chain.pop_back();
    cleanup();
  }
  std::fflush(stdout);
  if (stop_handler) stop_handler(status);
  std::exit(status);
}

void INP_reset() {
  INP_clean_exit();
  auto& s = state();
  std::vector<INP_cleanup> chain = std::move(s.exit_chain);
  s = InputState{};
  s.exit_chain = std::move(chain);
  s.hierarchy.push_back(HierarchyLevel{std::string(kNameLength, ' '), 0});
  s.item.text.assign(kItemLength, ' ');
  s.label.assign(kNameLength, ' ');
  STR_reset();
}

void INP_init() {
  INP_reset();
  inp_units::init();
  INP_at_exit(INP_clean_exit);
}

std::string INP_locate(std::string_view name) {
  const std::string path(STR_trim(state().data_path));
  const std::string file(STR_trim(name));
  for (const char* slash : {"/", "\\"}) {
    std::string candidate = path + slash + file;
    if (is_file(candidate)) return candidate;
  }
  return file;
}

void INP_set_path(std::string_view path) {
  auto& s = state();
  s.data_path = std::string(STR_trim_right(path.substr(0, std::min<size_t>(path.size(), kLineLength))));
  s.thermdata_cached = false;
  s.moldata_cached = false;
}

int INP_depth() { return state().depth; }

bool INP_open(int kind, std::string_view name) {
  const std::string path = INP_locate(name);
  if (!is_file(path)) return false;
  if (state().depth >= INP_LEVEL_MAX) {
    LIST_write("Error when opening ", STR_trim(name));
    too_many_levels();
  }
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  InputLevel& level = push_level(kind, STR_trim(name));
  level.file = file;
  level.start = 1;
  level.end = kLineLength;
  return true;
}

void INP_close(int kind) {
  auto& s = state();
  if (kind == INP_VIRTUAL_FILE) {
    pop_level();
    return;
  }
  if (kind != INP_INCLUDED_FILE) {
    while (s.depth > 0 && top().kind == INP_INCLUDED_FILE) pop_level();
  }
  if (s.depth == 0 || top().kind != kind) must_be_closed_first();
  pop_level();
}

int INP_open_data(std::string_view name) {
  const std::string_view trimmed = STR_trim(name);
  const std::string path = (trimmed == "thermdata" || trimmed == "moldata")
                               ? cached_path(trimmed)
                               : INP_locate(trimmed);
  std::FILE* file = is_file(path) ? std::fopen(path.c_str(), "r") : nullptr;
  if (!file) {
    LIST_write("ERROR: can't open file ", trimmed);
    INP_stop(1);
  }
  if (state().depth >= INP_LEVEL_MAX) {
    std::fclose(file);
    LIST_write("Error when opening ", trimmed);
    too_many_levels();
  }
  InputLevel& level = push_level(INP_DATA_FILE, trimmed);
  level.file = file;
  level.start = 1;
  level.end = kLineLength;
  return level.handle;
}

void INP_close_data(int handle) {
  if (state().depth == 0 || top().handle != handle) must_be_closed_first();
  INP_close(INP_DATA_FILE);
}

bool INP_data_line(int handle, std::string& line) {
  auto& s = state();
  for (int i = 0; i < s.depth; ++i) {
    InputLevel& level = s.levels[static_cast<size_t>(i)];
    if (level.handle != handle || !level.file) continue;
    if (!read_raw_line(level.file, line)) return false;
    ++level.line_number;
    set_line(level, line);
    level.start = 0;
    level.end = kLineLength;
    return true;
  }
  return false;
}

void INP_push_text(std::string_view text) {
  if (state().depth >= INP_LEVEL_MAX) too_many_levels();
  InputLevel& level = push_level(INP_VIRTUAL_FILE, "(virtual file)");
  level.line = STR_fixed(text, kLineLength);
  level.start = 0;
  level.end = 0;
}

void INP_clean_exit() {
  auto& s = state();
  while (s.depth > 0) pop_level();
}

void INP_error_message(std::string_view message) {
  const InputLevel& level = top();
  std::printf(" Error: line  %11d in file %s\n", level.line_number, STR_fixed(level.name, kNameLength).c_str());
  LIST_write(message);
  // The whole line when the token starts beyond what the short form shows.
  const size_t shown = level.start > 79 ? static_cast<size_t>(kLineLength) : 80;
  LIST_write(std::string_view(STR_fixed(level.line, kLineLength)).substr(0, shown));
  std::printf("%*s^\n", std::max(level.start, 0), "");
}

void INP_position_report(std::FILE* out) {
  const InputLevel& level = top();
  const std::string name(STR_trim(level.name));
  std::fprintf(out, " Error: line  %11d in file %s\n", level.line_number, name.c_str());
  std::fprintf(out, " %s\n", std::string(STR_trim_right(level.line)).c_str());
  std::fprintf(out, "%*s^\n", std::max(level.start, 0), "");
}

std::string INP_position() {
  const InputLevel& level = top();
  const std::string_view name = STR_trim(level.name);
  const std::string number = std::to_string(level.line_number);
  std::string out;
  out.reserve(name.size() + number.size() + 12);
  out.append("file ").append(name).append(", line ").append(number);
  return out;
}

void INP_error(std::string_view message) {
  INP_error_message(message);
  INP_stop(1);
}
