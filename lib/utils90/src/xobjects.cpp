#include "utils90/xobjects.h"

#include "utils90/exceptions.h"
#include "utils90/listout.h"

double ValueObject::to_double() const {
  if (const auto* i = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&value_)) return *d;
  COND_raise(COND_value(), "Value not convertible to double precision");
  return 0.0;
}

std::int64_t ValueObject::to_integer() const {
  if (const auto* i = std::get_if<std::int64_t>(&value_)) return *i;
  COND_raise(COND_value(), "Value not convertible to integer");
  return 0;
}

std::string ValueObject::text() const {
  if (const auto* i = std::get_if<std::int64_t>(&value_)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value_)) return LIST_real_text(*d);
  return std::get<std::string>(value_);
}
