#include "utils90/exceptions.h"

#include <gtest/gtest.h>
#include <unistd.h>

class ConditionTest : public testing::Test {
 protected:
  void SetUp() override { COND_reset_all(); }
  Condition a{"a"};
  Condition b{"b"};
};

TEST_F(ConditionTest, ArmedRaiseKeepsLastMessageAndCaughtClears) {
  COND_arm(a);
  COND_raise(a, "first");
  COND_raise(a, "second");
  EXPECT_TRUE(COND_is_raised(a));
  EXPECT_EQ(a.message(), "second");
  EXPECT_TRUE(COND_caught(a));
  EXPECT_FALSE(a.raised());
  EXPECT_FALSE(a.armed());
  EXPECT_FALSE(COND_caught(a));
}

TEST_F(ConditionTest, CaughtStopsAtFirstRaised) {
  COND_arm(a, b);
  COND_raise(a, "x");
  COND_raise(b, "y");
  EXPECT_TRUE(COND_caught(a, b));
  EXPECT_FALSE(a.raised());
  EXPECT_TRUE(b.raised());
  EXPECT_TRUE(b.armed());
  EXPECT_TRUE(COND_caught(a, b));
  EXPECT_FALSE(b.raised());
  EXPECT_FALSE(COND_caught(a, b));
}

TEST_F(ConditionTest, MessageIsCutAt256Characters) {
  COND_arm(a);
  COND_raise(a, std::string(300, 'x'));
  EXPECT_EQ(a.message().size(), COND_MESSAGE_LENGTH);
  COND_caught(a);
}

TEST_F(ConditionTest, UnarmedRaiseEndsWithStatusOne) {
  // Standard output goes to standard error in the child so the lines can be matched.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        Condition c{"c"};
        COND_raise(c, "something broke   ");
      },
      testing::ExitedWithCode(1),
      "^ Code error: An unhandled exception was raised\n something broke\n$");
}

TEST_F(ConditionTest, CaughtDisarms) {
  COND_arm(a);
  EXPECT_FALSE(COND_caught(a));
  EXPECT_EXIT(COND_raise(a, "late"), testing::ExitedWithCode(1), "");
}

TEST_F(ConditionTest, FailedAssertionRaisesGeneralCondition) {
  COND_arm(COND_general());
  COND_assert(true, "fine");
  EXPECT_FALSE(COND_general().raised());
  COND_assert(false, "broken invariant");
  EXPECT_EQ(COND_general().message(), "broken invariant");
  EXPECT_TRUE(COND_caught(COND_general()));
}

TEST(OutOfMemory, EndsWithMessageOnStderr) {
  EXPECT_EXIT(COND_out_of_memory(), testing::ExitedWithCode(1),
              "Allocation would exceed memory limit");
}
