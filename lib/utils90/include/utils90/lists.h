// Lists: a list of values of any type, and the token list of fixed
// 24-character names with a cursor used by the expression evaluator.
#pragma once

#include <any>
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

// Values of any type, each a copy owned by the list, appended at the end and
// walked from the start.
class ValueList {
 public:
  // Appends a copy of `value`. An empty value is a programming error: it
  // writes "ERROR in init_ListItem: invalid argument" and ends the process
  // with status 0.
  void append(std::any value);

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  void clear() { items_.clear(); }

 private:
  std::vector<std::any> items_;
};

// Names of exactly 24 characters (longer ones are cut, shorter ones padded
// with blanks), compared exactly with letter case. Positions count from 1;
// cursor 0 stands before the first name.
class TokenList {
 public:
  static constexpr std::size_t LENGTH = 24;
  using Token = std::array<char, LENGTH>;

  void append(std::string_view text);
  // Finds `text` (cut or padded to 24 characters); when found the cursor is
  // left at its position.
  bool find(std::string_view text);
  // Position of `text` (0 when absent) without moving the cursor.
  int position_of(std::string_view text) const;
  int cursor() const { return cursor_; }
  void reset() { cursor_ = 0; }
  // Advances the cursor; false (cursor unchanged) past the last name.
  bool next();
  // The name at the cursor, or at `position`, with its trailing blanks.
  std::string_view current() const { return at(cursor_); }
  std::string_view at(int position) const;
  int count() const { return static_cast<int>(tokens_.size()); }
  // Drops the names after the first `count` (for undoing appends).
  void truncate(int count);
  void clear();

  static Token make_token(std::string_view text);

 private:
  std::vector<Token> tokens_;
  int cursor_ = 0;
};
