#include "utils90/xdicts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>

#include "utils90/exceptions.h"
#include "utils90/xobjects.h"

class DictionaryTest : public testing::Test {
 protected:
  void SetUp() override { COND_reset_all(); }
};

TEST_F(DictionaryTest, DuplicateKeyRaisesAndKeepsTheFirstValue) {
  Dictionary<std::string> d;
  EXPECT_TRUE(d.insert("H2      ", "first"));
  COND_arm(COND_container());
  EXPECT_FALSE(d.insert("H2      ", "second"));
  EXPECT_EQ(COND_container().message(), "key H2       already in dictionary");
  EXPECT_TRUE(COND_caught(COND_container()));
  EXPECT_EQ(d.get("H2      "), "first");
  EXPECT_EQ(d.size(), 1u);
}

TEST_F(DictionaryTest, MissingKeyRaisesAndYieldsAnEmptyValue) {
  Dictionary<std::array<std::string, 4>> d;
  d.insert("O2", {"l1", "l2", "l3", "l4"});
  EXPECT_EQ(d.get("O2")[3], "l4");
  EXPECT_EQ(d.find("H2"), nullptr);  // no raise
  COND_arm(COND_container());
  EXPECT_EQ(d.get("H2")[0], "");
  EXPECT_EQ(COND_container().message(), "key H2 not found in dictionary");
  EXPECT_TRUE(COND_caught(COND_container()));
  // Keys are texts compared as they are: blanks count.
  EXPECT_FALSE(d.contains("O2 "));
}

TEST_F(DictionaryTest, TextFormInKeyOrder) {
  Dictionary<ValueObject> d;
  EXPECT_EQ(d.text(), "{}");
  d.insert("b", 2);
  d.insert("a", "text");
  d.insert("c", 0.5);
  EXPECT_EQ(d.text(), "{a:text,b:2,c:0.50000000000000000}");

  Dictionary<std::array<int, 2>> pairs;
  pairs.insert("k", {1, 2});
  testing::internal::CaptureStdout();
  pairs.write();
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " {k:[1,2]}\n");
}

TEST_F(DictionaryTest, UnarmedDuplicateEndsTheRun) {
  Dictionary<int> d;
  d.insert("x", 1);
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        d.insert("x", 2);
      },
      testing::ExitedWithCode(1),
      "^ Code error: An unhandled exception was raised\n key x already in dictionary\n$");
}
