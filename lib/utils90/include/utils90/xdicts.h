// Dictionary from text keys (any length, compared as texts) to values of any
// type, kept in key order.
#pragma once

#include <concepts>
#include <cstddef>
#include <map>
#include <ranges>
#include <string>
#include <string_view>

#include "utils90/listout.h"

// Raise the container condition with the dictionary messages.
void XDICT_raise_duplicate(std::string_view key);  // "key <key> already in dictionary"
void XDICT_raise_missing(std::string_view key);    // "key <key> not found in dictionary"

// Text of a value inside the dictionary's text form: objects with a text()
// member use it, texts stand as they are, numbers in the list style (reals)
// or in decimal (integers), ranges as "[" items separated by "," "]".
template <class V>
std::string XDICT_value_text(const V& value) {
  if constexpr (requires { { value.text() } -> std::convertible_to<std::string>; }) {
    return value.text();
  } else if constexpr (std::convertible_to<const V&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::floating_point<V>) {
    return LIST_real_text(static_cast<double>(value));
  } else if constexpr (std::integral<V>) {
    return std::to_string(value);
  } else {
    static_assert(std::ranges::range<V>, "no text form for this value type");
    std::string out = "[";
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ',';
      out += XDICT_value_text(item);
      first = false;
    }
    return out + "]";
  }
}

template <class V>
class Dictionary {
 public:
  // Inserts a copy of `value` under `key`. A key already present raises
  // "key <key> already in dictionary" on the container condition and keeps
  // the first value; yields whether the value was inserted.
  bool insert(std::string_view key, V value) {
    const auto [where, inserted] = entries_.try_emplace(std::string(key), std::move(value));
    if (!inserted) XDICT_raise_duplicate(key);
    return inserted;
  }

  // The value under `key`; a missing key raises
  // "key <key> not found in dictionary" and yields an empty value.
  V get(std::string_view key) const {
    if (const V* value = find(key)) return *value;
    XDICT_raise_missing(key);
    return V{};
  }

  // The value under `key` or nullptr, without raising.
  const V* find(std::string_view key) const {
    const auto where = entries_.find(key);
    return where == entries_.end() ? nullptr : &where->second;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  void clear() { entries_.clear(); }

  // "{key:value,key:value}", "{}" when empty.
  std::string text() const {
    std::string out = "{";
    for (const auto& [key, value] : entries_) {
      if (out.size() > 1) out += ',';
      out += key;
      out += ':';
      out += XDICT_value_text(value);
    }
    return out + "}";
  }
  // Writes the text form as one list-style record.
  void write() const { LIST_write(text()); }

 private:
  std::map<std::string, V, std::less<>> entries_;
};
