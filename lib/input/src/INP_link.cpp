#include "input/INP_link.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "INP_state.h"
#include "input/INP_basics.h"
#include "input/INP_read.h"
#include "input/INP_units.h"
#include "input/STR_proc.h"
#include "utils90/listout.h"

using namespace inp_detail;

namespace {

constexpr int kTagOption = 1;
constexpr int kValueOption = 0;
constexpr double kFractionTolerance = 1e-4;

CurrentItem& item() { return state().item; }

HierarchyLevel& level() { return state().hierarchy.back(); }

// Finds the option in the current level or appends it; returns its index.
size_t declare(std::string_view name, int kind, int min) {
  auto& s = state();
  auto& options = s.options;
  const std::string_view key = name.substr(0, kNameLength);
  const auto matches = [&](size_t i) { return options[i].kind == kind && STR_equal_nocase(options[i].name, key); };
  // Each item declares the options in the same order: the one after the
  // last declared is tried first. A level's options are unique, so a match
  // there is the one the search would find.
  const size_t hint = s.option_hint;
  if (hint >= level().first && hint < options.size() && matches(hint)) {
    s.option_hint = hint + 1;
    return hint;
  }
  for (size_t i = level().first; i < options.size(); ++i) {
    if (matches(i)) {
      s.option_hint = i + 1;
      return i;
    }
  }
  if (options.size() >= static_cast<size_t>(kLinkMax)) INP_error("More than LINKMAX links defined");
  options.push_back(OptionEntry{STR_fixed(name, kNameLength), kind, 0, min < 1});
  s.option_hint = options.size();
  return options.size() - 1;
}

// Counts the current item for option `index`.
void take(size_t index, int min, int max) {
  OptionEntry& option = state().options[index];
  item().consumed = true;
  ++option.count;
  option.satisfied = option.count >= min;
  if (max >= 0 && option.count > max) INP_error("Too many occurances of this option");
}

bool is_tag(int kind) { return kind == INP_OPEN_TAG || kind == INP_CLOSE_TAG; }

bool item_is_key(std::string_view name) {
  return !is_tag(item().kind) && STR_equal_nocase(item().text, name);
}

// Declares a keyword option and takes the item when it is the keyword.
bool key_option(std::string_view name, int min, int max) {
  const size_t index = declare(name, kValueOption, min);
  if (!item_is_key(name)) return false;
  take(index, min, max);
  return true;
}

// Declares a bare-value option and takes the item when its kind fits.
bool value_option(std::string_view name, int min, int max, bool fits) {
  const size_t index = declare(name, kValueOption, min);
  if (!fits) return false;
  take(index, min, max);
  return true;
}

int whole_number(std::string_view token, int kind) {
  if (kind != INP_NUMBER) INP_error("numerical value expected");
  token = STR_trim(token);
  size_t i = (!token.empty() && (token[0] == '+' || token[0] == '-')) ? 1 : 0;
  bool digits = i < token.size();
  for (; i < token.size(); ++i) digits = digits && token[i] >= '0' && token[i] <= '9';
  const long long value = digits && token.size() < 19 ? std::atoll(std::string(token).c_str()) : LLONG_MAX;
  if (!digits || value < INT_MIN || value > INT_MAX) INP_error("incorrect numerical value");
  return static_cast<int>(value);
}

std::string next_token(size_t length) {
  std::string token;
  INP_next_token(token);
  if (token.size() > length) token.resize(length);
  return token;
}

int looked_up(const INP_Lookup& lookup) {
  if (is_tag(item().kind)) return 0;
  return lookup(INP_item());
}

double& slot(std::span<double> values, int index) {
  if (index < 1 || static_cast<size_t>(index) > values.size()) INP_error("index of item out of range");
  return values[static_cast<size_t>(index) - 1];
}

[[noreturn]] void unknown_option() {
  LIST_write("ERROR: unknown option ", item().text);
  LIST_write("       Expecting one of the following:");
  LIST_write("");
  LIST_write("      </", STR_trim_right(level().name), ">");
  const auto& options = state().options;
  for (size_t i = level().first; i < options.size(); ++i) {
    const std::string_view name = STR_trim_right(options[i].name);
    if (options[i].kind == kTagOption) {
      LIST_write("      <", name, ">");
    } else {
      LIST_write("      ", name);
    }
  }
  LIST_write("");
  INP_error(" ");
}

}  // namespace

// ---- section loop ------------------------------------------------------------

void INP_section_begin(std::string_view name) {
  auto& hierarchy = state().hierarchy;
  if (hierarchy.size() >= static_cast<size_t>(kHierarchyMax)) INP_error("More than LLEVELMAX hierarchy levels");
  const std::string_view level_name = STR_trim(name).empty() ? std::string_view(item().text) : name;
  hierarchy.push_back(HierarchyLevel{STR_fixed(level_name, kNameLength), state().options.size()});
}

void INP_next() {
  std::string token;
  const int kind = INP_next_token(token);
  CurrentItem& current = item();
  current.text = STR_fixed(token, kItemLength);
  current.number = kind == INP_NUMBER ? token : std::string();
  current.kind = kind;
  current.separator = INP_last_separator();
  current.consumed = false;
}

char INP_next_sep() {
  INP_next();
  return item().separator;
}

void INP_take() { item().consumed = true; }

bool INP_check_end() {
  CurrentItem& current = item();
  if (current.consumed) return false;
  if (current.kind == INP_CLOSE_TAG) {
    if (STR_equal_nocase(current.text, level().name)) {
      current.consumed = true;
      return true;
    }
    INP_error("Expecting </" + std::string(STR_trim_right(level().name)) + ">");
  }
  unknown_option();
}

void INP_section_end() {
  auto& s = state();
  if (s.hierarchy.size() <= 1) INP_error("Cannot close tag");
  for (size_t i = level().first; i < s.options.size(); ++i) {
    const OptionEntry& option = s.options[i];
    if (option.satisfied) continue;
    if (option.kind == kTagOption) INP_error("Missing <" + option.name + ">");
    INP_error("Missing " + option.name);
  }
  s.options.resize(level().first);
  s.hierarchy.pop_back();
}

std::string_view INP_item() { return STR_trim_right(item().text); }
int INP_item_kind() { return item().kind; }
char INP_item_separator() { return item().separator; }
void INP_set_item_separator(char separator) { item().separator = separator; }

// ---- options -------------------------------------------------------------------

bool INP_tag(std::string_view name, int min, int max) {
  const size_t index = declare(name, kTagOption, min);
  if (item().kind != INP_OPEN_TAG || !STR_equal_nocase(item().text, name)) return false;
  take(index, min, max);
  return true;
}

bool INP_key(std::string_view name, int min, int max) { return key_option(name, min, max); }

bool INP_key_real(std::string_view name, int min, int max, double& value) {
  if (!key_option(name, min, max)) return false;
  value = INP_read_real();
  return true;
}

bool INP_key_quantity(std::string_view name, std::string_view unit, int min, int max, double& value) {
  if (!key_option(name, min, max)) return false;
  value = INP_read_real(unit);
  return true;
}

bool INP_key_int(std::string_view name, int min, int max, int& value) {
  if (!key_option(name, min, max)) return false;
  value = INP_read_int();
  return true;
}

bool INP_key_yesno(std::string_view name, int min, int max, bool& value) {
  if (!key_option(name, min, max)) return false;
  value = INP_read_yesno();
  return true;
}

bool INP_key_word(std::string_view name, int min, int max, std::string& text) {
  if (!key_option(name, min, max)) return false;
  text = next_token(kItemLength);
  return true;
}

bool INP_val_real(std::string_view name, int min, int max, double& value) {
  if (!value_option(name, min, max, item().kind == INP_NUMBER)) return false;
  INP_token_real(item().number, item().kind, value, nullptr, {});
  return true;
}

bool INP_val_quantity(std::string_view name, std::string_view unit, int min, int max, double& value) {
  if (!value_option(name, min, max, item().kind == INP_NUMBER)) return false;
  INP_token_real(item().number, item().kind, value, nullptr, unit);
  return true;
}

bool INP_val_int(std::string_view name, int min, int max, int& value) {
  if (!value_option(name, min, max, item().kind == INP_NUMBER)) return false;
  value = whole_number(item().number, item().kind);
  return true;
}

bool INP_val_word(std::string_view name, int min, int max, std::string& text) {
  const bool fits = item().kind == INP_WORD || item().kind == INP_YESNO;
  if (!value_option(name, min, max, fits)) return false;
  text = INP_item();
  return true;
}

bool INP_lookup(std::string_view name, int min, int max, const INP_Lookup& lookup, int& index) {
  const size_t option = declare(name, kValueOption, min);
  const int found = looked_up(lookup);
  if (found <= 0) return false;
  take(option, min, max);
  index = found;
  return true;
}

bool INP_lookup_quantity(std::string_view name, std::string_view unit, int min, int max,
                         const INP_Lookup& lookup, std::span<double> values) {
  int index = 0;
  if (!INP_lookup(name, min, max, lookup, index)) return false;
  double& value = slot(values, index);
  value = INP_read_real(unit);
  return true;
}

bool INP_lookup_fraction_quantity(std::string_view name, std::string_view unit, int min, int max,
                                  const INP_Lookup& lookup, std::span<double> values, int& star) {
  int index = 0;
  if (!INP_lookup(name, min, max, lookup, index)) return false;
  double& value = slot(values, index);
  if (INP_read_real_star(value, unit)) {
    // The rest marker counts as an option of its own that may occur once.
    take(declare("*", kValueOption, 0), 0, 1);
    star = index;
  }
  return true;
}

// ---- value readers -------------------------------------------------------------

int INP_read_int() {
  std::string token;
  const int kind = INP_next_token(token);
  return whole_number(token, kind);
}

bool INP_read_yesno() {
  std::string token;
  if (INP_next_token(token) != INP_YESNO) INP_error("yes or no expected");
  return token[0] == 'y' || token[0] == 'Y';
}

double INP_read_real(std::string_view unit) {
  std::string token;
  const int kind = INP_next_token(token);
  double value = 0.0;
  INP_token_real(token, kind, value, nullptr, unit);
  return value;
}

bool INP_read_real_star(double& value, std::string_view unit) {
  std::string token;
  const int kind = INP_next_token(token);
  bool star = false;
  INP_token_real(token, kind, value, &star, unit);
  return star;
}

void INP_token_real(std::string_view token, int kind, double& value, bool* star, std::string_view unit) {
  if (star) {
    *star = kind == INP_WORD && STR_trim(token) == "*";
    if (*star) return;
  }
  if (kind != INP_NUMBER) INP_error("numerical value expected");
  double number = 0.0;
  if (!INP_number_value(token, number)) INP_error("incorrect numerical value");
  if (!INP_unit_follows()) {
    value = number;
    return;
  }
  // The bracket group behind the number names its unit.
  std::string unit_text;
  INP_next_unit(unit_text);
  double converted = 0.0;
  switch (inp_units::quantity(number, unit_text, unit, converted)) {
    case inp_units::Result::unknown_unit: INP_error("unknown physical unit");
    case inp_units::Result::wrong_unit: INP_error("wrong physical unit");
    case inp_units::Result::out_of_range:
    case inp_units::Result::ok: break;
  }
  if (!std::isfinite(converted)) INP_error("physical value out of range");
  value = converted;
}

void INP_read_fractions(int n, std::span<double> values, const INP_Lookup& lookup, std::string_view section,
                        std::string_view label) {
  const size_t count = std::min(values.size(), static_cast<size_t>(std::max(n, 0)));
  values = values.first(count);
  for (double& value : values) value = 0.0;
  int star = 0;
  INP_section_begin(section);
  do {
    INP_next();
    INP_lookup_fraction_quantity(label, "1", 1, n, lookup, values, star);
  } while (!INP_check_end());
  INP_section_end();

  double others = 0.0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (static_cast<int>(i) + 1 != star) others += values[i];
  }
  if (star > 0) {
    values[static_cast<size_t>(star) - 1] = 1.0 - others;
  } else if (std::fabs(others - 1.0) > kFractionTolerance) {
    LIST_write("ERROR: fractions of ", STR_trim(label), "  do not add up to 1");
    // The sum found and where, on standard error.
    std::fflush(stdout);
    std::fprintf(stderr, " The fractions add up to %.9g (%s); give fractions that add up to 1, or * for one species.\n",
                 others, INP_position().c_str());
    INP_position_report(stderr);
    INP_stop(1);
  }
}

// ---- section reader objects -------------------------------------------------------

namespace {

bool is_bare(std::string_view name) { return !name.empty() && name[0] == '('; }

}  // namespace

bool INP_SectionReader::record(bool found) {
  took_ = found;
  any_taken_ = any_taken_ || found;
  return found;
}

bool INP_SectionReader::key(std::string_view name, int min, int max) {
  return record(INP_key(name, min, max));
}

bool INP_SectionReader::real(std::string_view name, int min, int max, double& value, double scale) {
  double read = 0.0;
  const bool found = is_bare(name) ? INP_val_real(name, min, max, read) : INP_key_real(name, min, max, read);
  if (found) value = read * scale;
  return record(found);
}

bool INP_SectionReader::quantity(std::string_view name, std::string_view unit, int min, int max, double& value,
                                 double scale) {
  double read = 0.0;
  const bool found = is_bare(name) ? INP_val_quantity(name, unit, min, max, read)
                                   : INP_key_quantity(name, unit, min, max, read);
  if (found) value = read * scale;
  return record(found);
}

bool INP_SectionReader::integer(std::string_view name, int min, int max, int& value) {
  return record(is_bare(name) ? INP_val_int(name, min, max, value) : INP_key_int(name, min, max, value));
}

bool INP_SectionReader::yesno(std::string_view name, int min, int max, bool& value) {
  return record(INP_key_yesno(name, min, max, value));
}

bool INP_SectionReader::word(std::string_view name, int min, int max, std::string& text) {
  return record(is_bare(name) ? INP_val_word(name, min, max, text) : INP_key_word(name, min, max, text));
}

bool INP_SectionReader::lookup(std::string_view name, int min, int max, const INP_Lookup& lookup, int& index) {
  return record(INP_lookup(name, min, max, lookup, index));
}

bool INP_SectionReader::tag(std::string_view name, int min, int max, INP_SectionReader& nested) {
  if (!record(INP_tag(name, min, max))) return false;
  INP_read_section(nested, name);
  return true;
}

bool INP_SectionReader::keep_if_separator(char separator) {
  if (INP_item_separator() != separator) return false;
  INP_set_item_separator(' ');
  keep_ = true;
  return true;
}

void INP_read_section(INP_SectionReader& reader, std::string_view name) {
  INP_section_begin(name);
  reader.start();
  reader.keep_ = false;
  while (true) {
    if (!reader.keep_) INP_next_sep();
    reader.keep_ = false;
    reader.took_ = false;
    reader.any_taken_ = false;
    reader.item();
    if (reader.keep_) continue;
    if (INP_check_end()) break;
  }
  reader.finish();
  INP_section_end();
}

// ---- units ---------------------------------------------------------------------

namespace inp_units {

void init() { INP_unit_init(); }

Result quantity(double value, std::string_view unit_text, std::string_view target, double& out) {
  bool error = false;
  const INP_Unit unit = INP_unit_parse(unit_text, error);
  if (error) return Result::unknown_unit;
  const INP_Unit q = INP_unit_apply(value, unit);
  if (STR_trim(target).empty()) {
    out = q.factor;
    return Result::ok;
  }
  out = INP_unit_convert(q, target, error);
  return error ? Result::wrong_unit : Result::ok;
}

Result add(std::string_view symbol, double value, std::string_view unit_text) {
  bool error = false;
  const INP_Unit unit = STR_trim(unit_text).empty() ? INP_unit_make() : INP_unit_parse(unit_text, error);
  if (error) return Result::unknown_unit;
  const INP_Unit defined = INP_unit_apply(value, unit);
  if (!std::isfinite(defined.factor) || !std::isfinite(defined.offset)) return Result::out_of_range;
  INP_unit_add(symbol, defined);
  return Result::ok;
}

void use_us_units() { INP_use_us_units(); }
void use_imperial_units() { INP_use_imperial_units(); }

}  // namespace inp_units
