// Value objects (an integer, a double or a text) and growable texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// A tagged value. Conversions that do not fit raise the value-conversion
// condition (COND_value) and yield 0.
class ValueObject {
 public:
  ValueObject() = default;
  ValueObject(std::int64_t value) : value_(value) {}
  ValueObject(int value) : value_(std::int64_t{value}) {}
  ValueObject(double value) : value_(value) {}
  ValueObject(std::string_view text) : value_(std::string(text)) {}
  ValueObject(const char* text) : value_(std::string(text)) {}

  bool is_integer() const { return std::holds_alternative<std::int64_t>(value_); }
  bool is_double() const { return std::holds_alternative<double>(value_); }
  bool is_text() const { return std::holds_alternative<std::string>(value_); }

  // Integers and doubles convert; a text raises
  // "Value not convertible to double precision".
  double to_double() const;
  // Only integers convert; anything else raises "Value not convertible to integer".
  std::int64_t to_integer() const;
  // Integers in decimal, doubles in the list style, texts as they are.
  std::string text() const;

  bool operator==(const ValueObject&) const = default;

 private:
  std::variant<std::int64_t, double, std::string> value_{std::int64_t{0}};
};

// A text of any length. Made from a fixed text it keeps the trailing blanks.
class GrowableText {
 public:
  GrowableText() = default;
  explicit GrowableText(std::string_view text) : text_(text) {}

  GrowableText& operator+=(std::string_view more) {
    text_ += more;
    return *this;
  }
  GrowableText& operator+=(const GrowableText& more) { return *this += more.view(); }
  friend GrowableText operator+(GrowableText a, std::string_view b) { return a += b; }
  friend GrowableText operator+(GrowableText a, const GrowableText& b) { return a += b; }

  std::string_view view() const { return text_; }
  const std::string& str() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool operator==(const GrowableText&) const = default;

 private:
  std::string text_;
};
