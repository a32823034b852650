#include "utils90/xobjects.h"

#include <gtest/gtest.h>

#include "utils90/exceptions.h"

class ValueObjectTest : public testing::Test {
 protected:
  void SetUp() override { COND_reset_all(); }
};

TEST_F(ValueObjectTest, Conversions) {
  EXPECT_EQ(ValueObject(7).to_double(), 7.0);
  EXPECT_EQ(ValueObject(2.5).to_double(), 2.5);
  EXPECT_EQ(ValueObject(std::int64_t{1} << 40).to_integer(), std::int64_t{1} << 40);
  EXPECT_EQ(ValueObject(7).text(), "7");
  EXPECT_EQ(ValueObject(-2.5).text(), "-2.5000000000000000");
  EXPECT_EQ(ValueObject("H2O").text(), "H2O");
  EXPECT_FALSE(COND_value().raised());
}

TEST_F(ValueObjectTest, ConversionsThatDoNotFitRaiseTheValueCondition) {
  const struct {
    ValueObject value;
    bool to_double;
    const char* message;
  } cases[] = {
      {ValueObject("1.5"), true, "Value not convertible to double precision"},
      {ValueObject("3"), false, "Value not convertible to integer"},
      {ValueObject(3.0), false, "Value not convertible to integer"},
  };
  for (const auto& c : cases) {
    COND_arm(COND_value());
    const double result = c.to_double ? c.value.to_double() : double(c.value.to_integer());
    EXPECT_EQ(result, 0.0) << c.message;
    EXPECT_EQ(COND_value().message(), c.message);
    EXPECT_TRUE(COND_caught(COND_value()));
  }
}

TEST(GrowableText, KeepsTrailingBlanksAndConcatenates) {
  GrowableText text("abc  ");
  text += "d";
  const GrowableText joined = text + GrowableText(" e ");
  EXPECT_EQ(text.str(), "abc  d");
  EXPECT_EQ(joined.str(), "abc  d e ");
  EXPECT_EQ(joined.size(), 9u);
}
