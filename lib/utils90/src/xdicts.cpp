#include "utils90/xdicts.h"

#include "utils90/exceptions.h"

void XDICT_raise_duplicate(std::string_view key) {
  std::string message = "key ";
  message += key;
  message += " already in dictionary";
  COND_raise(COND_container(), message);
}

void XDICT_raise_missing(std::string_view key) {
  std::string message = "key ";
  message += key;
  message += " not found in dictionary";
  COND_raise(COND_container(), message);
}
