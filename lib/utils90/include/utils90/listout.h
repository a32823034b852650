// List-style message records: the one way every library writes its
// messages to standard output.
//
// A record begins with one blank. Text pieces follow each other without a
// gap; a text piece after a number is set off by one blank. A whole number
// takes one separating blank and is right-aligned in 11 characters. A real
// number takes one separating blank and is written with 17 significant
// digits (fixed notation for 0.1 <= |x| < 1e16, otherwise a mantissa with
// an exponent of at least three digits, e.g. 1.2500000000000000E-005).
//
//   LIST_write("ERROR: Degree of polynomial larger than", 8);
//   -> " ERROR: Degree of polynomial larger than           8"
#pragma once

#include <concepts>
#include <cstdio>
#include <string>
#include <string_view>

// Text of a real number in the list style (no separating blank).
std::string LIST_real_text(double x);

// The same text written into a caller's buffer without allocating (for
// messages written while a model is evaluated); yields its length.
inline constexpr size_t LIST_REAL_CHARS = 32;
size_t LIST_real_chars(double x, char (&out)[LIST_REAL_CHARS]);

// One message record under construction.
class ListRecord {
 public:
  ListRecord() : text_(" ") {}

  ListRecord& text(std::string_view piece);
  ListRecord& integer(long long value);
  ListRecord& real(double value);

  ListRecord& operator<<(std::string_view piece) { return text(piece); }
  ListRecord& operator<<(const char* piece) { return text(piece); }
  ListRecord& operator<<(const std::string& piece) { return text(piece); }
  ListRecord& operator<<(char c) { return text(std::string_view(&c, 1)); }
  ListRecord& operator<<(bool) = delete;
  template <std::integral I>
  ListRecord& operator<<(I value) { return integer(static_cast<long long>(value)); }
  template <std::floating_point F>
  ListRecord& operator<<(F value) { return real(static_cast<double>(value)); }

  // The record without line end.
  const std::string& str() const { return text_; }
  // Writes the record and a line end to `out` (standard output by default).
  void write(std::FILE* out = stdout) const;

 private:
  std::string text_;
  bool after_number_ = false;
};

// The record made of `pieces`, without line end.
template <class... Pieces>
std::string LIST_format(const Pieces&... pieces) {
  ListRecord record;
  ((record << pieces), ...);
  return record.str();
}

// Writes the record made of `pieces` as one line on standard output.
template <class... Pieces>
void LIST_write(const Pieces&... pieces) {
  ListRecord record;
  ((record << pieces), ...);
  record.write();
}
