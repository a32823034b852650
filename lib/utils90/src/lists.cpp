#include "utils90/lists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "utils90/listout.h"

void ValueList::append(std::any value) {
  if (!value.has_value()) {
    LIST_write("ERROR in init_ListItem: invalid argument");
    std::fflush(stdout);
    std::_Exit(0);
  }
  items_.push_back(std::move(value));
}

TokenList::Token TokenList::make_token(std::string_view text) {
  Token token;
  token.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), LENGTH), token.begin());
  return token;
}

void TokenList::append(std::string_view text) { tokens_.push_back(make_token(text)); }

int TokenList::position_of(std::string_view text) const {
  const Token wanted = make_token(text);
  const auto found = std::find(tokens_.begin(), tokens_.end(), wanted);
  return found == tokens_.end() ? 0 : static_cast<int>(found - tokens_.begin()) + 1;
}

bool TokenList::find(std::string_view text) {
  const int position = position_of(text);
  if (position == 0) return false;
  cursor_ = position;
  return true;
}

bool TokenList::next() {
  if (cursor_ >= count()) return false;
  ++cursor_;
  return true;
}

std::string_view TokenList::at(int position) const {
  if (position < 1 || position > count()) return {};
  const Token& token = tokens_[static_cast<std::size_t>(position - 1)];
  std::string_view text(token.data(), LENGTH);
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

void TokenList::truncate(int count) {
  if (count < 0 || count >= this->count()) return;
  tokens_.resize(static_cast<std::size_t>(count));
  cursor_ = std::min(cursor_, count);
}

void TokenList::clear() {
  tokens_.clear();
  cursor_ = 0;
}
