// Process-wide state of the input library, shared by its modules. Only the
// library's own sources include this header; the unit table lives in the
// units module.
#pragma once

#include "input/INP_basics.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace inp_detail {

inline constexpr int kLevelMax = 5;        // open files on the stack
inline constexpr int kLineLength = 999;    // characters of an input line
inline constexpr int kNameLength = 32;     // file, tag, option and variable names
inline constexpr int kItemLength = 60;     // current item text
inline constexpr int kLinkMax = 140;       // option entries (LINKMAX)
inline constexpr int kHierarchyMax = 10;   // section levels (LLEVELMAX)
inline constexpr int kVariableMax = 8000;  // variables (UMAX)

// One open file (or pushed text) on the input stack.
struct InputLevel {
  std::FILE* file = nullptr;  // null for a virtual file
  int handle = 0;
  int kind = 0;
  std::string name;  // 32 characters, blank-padded
  std::string line;  // 999 characters, blank-padded
  int start = 0;     // 1-based first column of the current token
  int end = 0;       // 1-based last column; 999 = line used up
  int line_number = 0;
};

struct OptionEntry {
  std::string name;  // 32 characters, blank-padded
  int kind = 0;      // 1 tag option, 0 any other option
  int count = 0;
  bool satisfied = false;
};

struct HierarchyLevel {
  std::string name;  // 32 characters
  size_t first = 0;  // options of this level are entries [first, end)
};

struct CurrentItem {
  std::string text;    // 60 characters, blank-padded
  std::string number;  // the whole token when it is a number
  int kind = 0;
  char separator = ' ';
  bool consumed = false;
};

struct Variable {
  std::string name;   // 32 characters
  std::string value;  // up to 999 characters
};

// The DO number sequence feeding a virtual file.
struct NumberSequence {
  bool active = false;
  double current = 0.0;
  double end = 0.0;
  double step = 1.0;
  int level = 0;  // stack depth of its virtual file
};

struct LineBuilder {
  bool to_stdout = true;
  int width = 72;
  int indentation = 0;
  char mark = ' ';
  std::string buffer;  // used part only
};

struct InputState {
  std::vector<INP_cleanup> exit_chain;

  // file stack and reader
  std::array<InputLevel, kLevelMax> levels;
  int depth = 0;
  std::string data_path = ".";
  char separator = ' ';  // last separator skipped before the current token
  bool echo = false;
  bool skipping = false;
  std::string label;  // label sought while skipping
  bool unit_follows = false;
  bool group_unit = false;  // a bracket group follows the last command group read from a file
  std::string thermdata_path, moldata_path;
  bool thermdata_cached = false, moldata_cached = false;

  // option tables
  CurrentItem item;
  std::vector<OptionEntry> options;
  std::vector<HierarchyLevel> hierarchy;
  size_t option_hint = 0;  // the option after the one declared last

  // commands
  std::vector<Variable> variables;
  NumberSequence sequence;

  LineBuilder builder;
};

InputState& state();

// Top of the stack; a blank placeholder when nothing is open.
InputLevel& top();

// Ends the run after a reader error: writes `lines` as list-style records,
// then INP_stop(1).
[[noreturn]] void fail(std::initializer_list<std::string_view> lines);

// Reads one line of `file` into `line` (without line end, cut to 999
// characters); false at the end of the file.
bool read_raw_line(std::FILE* file, std::string& line);
// The level's line: `raw` with control characters as blanks, filled with
// blanks to kLineLength (in the line's own storage, without allocating).
void set_line(InputLevel& level, std::string_view raw);

// Reads the next physical line of the top level (false: the level reached
// its end and was popped).
bool read_line();

// Next value of the DO sequence whose virtual file is at stack depth
// `depth`; false when there is none or it is exhausted (it then ends).
bool sequence_next(int depth, std::string& value);

// True while the DO sequence whose virtual file is at stack depth `depth`
// has a value still to deliver.
bool sequence_pending(int depth);

// A number as text that reads back unchanged (17 significant digits).
std::string number_text(double value);

}  // namespace inp_detail

// The few unit operations the readers and commands need; they go to the
// units module.
namespace inp_units {

enum class Result { ok, unknown_unit, wrong_unit, out_of_range };

// Builds the unit table.
void init();
// `value` written in `unit_text` (a unit expression, brackets allowed),
// expressed in `target`, or in SI when `target` is empty.
Result quantity(double value, std::string_view unit_text, std::string_view target, double& out);
// Adds `symbol` as `value` times `unit_text` (dimensionless when empty);
// unknown_unit when `unit_text` is not a valid unit expression, out_of_range
// when the new unit is not a finite multiple of SI (nothing is added then).
Result add(std::string_view symbol, double value, std::string_view unit_text);
void use_us_units();
void use_imperial_units();

}  // namespace inp_units
