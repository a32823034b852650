// Option tables and value reading: how every reader walks the tag tree.
//
// A reader opens a level for its section, reads one item at a time, offers
// it to the options the section allows and stops at the section's closing
// tag:
//
//   INP_section_begin("GASPHASE");
//   do {
//     INP_next();
//     INP_key_quantity("T", "K", 1, 1, T);
//     INP_key_yesno("adiabatic", 0, 1, adiabatic);
//   } while (!INP_check_end());
//   INP_section_end();  // reports missing mandatory options
//
// Each option operation declares its option in the current level on its
// first call, then takes the current item when it matches (returning true),
// counts it and reads the option's value. `min` is the least number of
// occurrences (0 optional, 1 mandatory), `max` the most (negative:
// unlimited). Names compare without regard to case and trailing blanks.
// Values given with a bracket group ("300 [K]") are converted to `unit`, a
// unit expression such as "K", "kg/s", "m3/s" or "1"; without a bracket
// group a number is taken as already in `unit`.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

// Most option entries over all open levels, and most open levels.
inline constexpr int INP_LINK_MAX = 140;
inline constexpr int INP_LEVEL_LINK_MAX = 10;

// Recognises an item (its text without trailing blanks) and returns its
// index, or 0 or less when the item is not one of its names.
using INP_Lookup = std::function<int(std::string_view item)>;

// ---- section loop ------------------------------------------------------------

// Opens a level named `name` (blank: the current item, i.e. the tag just
// taken) with an empty option list.
void INP_section_begin(std::string_view name);
// Reads the next item (INP_next_token) and clears its consumed flag.
void INP_next();
// As INP_next; returns the separator ("=", "," or ">", else " ") before it.
char INP_next_sep();
// Marks the current item as consumed without an option.
void INP_take();
// After all options have seen the item: false while the section goes on,
// true at its closing tag. A closing tag of another section or an item that
// no option took ends the run.
bool INP_check_end();
// Ends the run when a mandatory option of the level is missing, then drops
// the level with its options.
void INP_section_end();

// The current item: text (up to 60 characters, without trailing blanks),
// token kind (INP_read.h), preceding separator.
std::string_view INP_item();
int INP_item_kind();
char INP_item_separator();
void INP_set_item_separator(char separator);

// ---- options -------------------------------------------------------------------
// `values` of the lookup options are indexed by the lookup's 1-based index:
// values[i - 1] receives the value of index i.

// Opening tag <name>; the caller reads the section.
bool INP_tag(std::string_view name, int min, int max);
// Keyword alone (a flag).
bool INP_key(std::string_view name, int min, int max);
// Keyword followed by a real (SI when a unit is given in brackets).
bool INP_key_real(std::string_view name, int min, int max, double& value);
// Keyword followed by a real in `unit`.
bool INP_key_quantity(std::string_view name, std::string_view unit, int min, int max, double& value);
// Keyword followed by a whole number.
bool INP_key_int(std::string_view name, int min, int max, int& value);
// Keyword followed by yes or no.
bool INP_key_yesno(std::string_view name, int min, int max, bool& value);
// Keyword followed by any token, taken as text (60 characters).
bool INP_key_word(std::string_view name, int min, int max, std::string& text);
// A bare number (the name only labels the option).
bool INP_val_real(std::string_view name, int min, int max, double& value);
bool INP_val_quantity(std::string_view name, std::string_view unit, int min, int max, double& value);
bool INP_val_int(std::string_view name, int min, int max, int& value);
// A bare word or yes/no, taken as text.
bool INP_val_word(std::string_view name, int min, int max, std::string& text);
// An item that `lookup` recognises; `index` receives its index.
bool INP_lookup(std::string_view name, int min, int max, const INP_Lookup& lookup, int& index);
// A recognised item followed by a real in `unit`.
bool INP_lookup_quantity(std::string_view name, std::string_view unit, int min, int max,
                         const INP_Lookup& lookup, std::span<double> values);
// A recognised item followed by a real in `unit` or by "*" (the rest): for
// "*" the value is left unchanged and `star` receives the index. One "*"
// per section.
bool INP_lookup_fraction_quantity(std::string_view name, std::string_view unit, int min, int max,
                                  const INP_Lookup& lookup, std::span<double> values, int& star);

// ---- value readers -------------------------------------------------------------

// Next token as a whole number.
int INP_read_int();
// Next token as yes (true) or no (false).
bool INP_read_yesno();
// Next token as a real in `unit` (SI when `unit` is empty).
double INP_read_real(std::string_view unit = {});
// As INP_read_real, but "*" is accepted: returns true and leaves `value`.
bool INP_read_real_star(double& value, std::string_view unit = {});
// Converts a token of `kind` to a real in `unit`, taking a following bracket
// group as its unit. With `star` given, "*" sets *star and leaves `value`.
void INP_token_real(std::string_view token, int kind, double& value, bool* star, std::string_view unit);
// Reads the section `section` (its tag already taken) of name-fraction
// pairs into values[0 .. n-1] (zeroed first). A fraction may be "*": it then
// becomes 1 minus the others. Otherwise the fractions must add up to 1
// within 1e-4.
void INP_read_fractions(int n, std::span<double> values, const INP_Lookup& lookup, std::string_view section,
                        std::string_view label);

// ---- section reader objects -------------------------------------------------------

// A section loop with typed option calls. A concrete reader overrides
// start (after the level is opened), item (once per item; it calls the
// option methods) and finish (before the level is closed), and is run by
// INP_read_section. An option name beginning with "(" declares a bare value
// ("(species name)", "(stoic coeff)") instead of a keyword.
class INP_SectionReader {
 public:
  virtual ~INP_SectionReader() = default;
  virtual void start() {}
  virtual void item() {}
  virtual void finish() {}

  bool key(std::string_view name, int min, int max);
  bool real(std::string_view name, int min, int max, double& value, double scale = 1.0);
  bool quantity(std::string_view name, std::string_view unit, int min, int max, double& value,
                double scale = 1.0);
  bool integer(std::string_view name, int min, int max, int& value);
  bool yesno(std::string_view name, int min, int max, bool& value);
  bool word(std::string_view name, int min, int max, std::string& text);
  bool lookup(std::string_view name, int min, int max, const INP_Lookup& lookup, int& index);
  // Opening tag <name>: reads its section with `nested`.
  bool tag(std::string_view name, int min, int max, INP_SectionReader& nested);
  // When the current item was preceded by `separator`: resets the item's
  // separator, keeps the item for the next pass and returns true.
  bool keep_if_separator(char separator);

  // Whether the last option method took the item; whether any did.
  bool took() const { return took_; }
  bool any_taken() const { return any_taken_; }

 private:
  friend void INP_read_section(INP_SectionReader& reader, std::string_view name);
  bool record(bool found);

  bool took_ = false;
  bool any_taken_ = false;
  bool keep_ = false;
};

// Runs `reader` over the section `name` (blank: the tag just taken).
void INP_read_section(INP_SectionReader& reader, std::string_view name);
