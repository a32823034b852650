#include "utils90/lists.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

TEST(ValueList, KeepsCopiesOfAnyTypeInOrder) {
  ValueList list;
  std::string text = "abc";
  list.append(1);
  list.append(text);
  list.append(std::vector<double>{1.5, 2.5});
  text = "changed";  // the list holds its own copy
  ASSERT_EQ(list.size(), 3u);
  auto item = list.begin();
  EXPECT_EQ(std::any_cast<int>(*item++), 1);
  EXPECT_EQ(std::any_cast<std::string>(*item++), "abc");
  EXPECT_EQ(std::any_cast<std::vector<double>>(*item++)[1], 2.5);
  EXPECT_EQ(item, list.end());
  list.clear();
  EXPECT_TRUE(list.empty());
}

TEST(ValueList, ItemWithoutValueStopsWithStatusZero) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        ValueList list;
        list.append(std::any());
      },
      testing::ExitedWithCode(0), "^ ERROR in init_ListItem: invalid argument\n$");
}

TEST(TokenList, ExactTwentyFourCharacterLookupWithCursor) {
  TokenList names;
  names.append("T");
  names.append("c_H2");
  names.append("theta_PT(S)_and_more_than_24");
  EXPECT_EQ(names.count(), 3);

  EXPECT_TRUE(names.find("c_H2"));
  EXPECT_EQ(names.cursor(), 2);
  EXPECT_TRUE(names.find("c_H2                          "));  // trailing blanks beyond 24
  EXPECT_FALSE(names.find("C_H2"));                           // letter case counts
  EXPECT_FALSE(names.find("c_H"));
  EXPECT_EQ(names.cursor(), 2);  // a failed lookup leaves the cursor
  EXPECT_TRUE(names.find("theta_PT(S)_and_more_tha"));
  EXPECT_EQ(names.cursor(), 3);
  EXPECT_EQ(names.current(), "theta_PT(S)_and_more_tha");
  EXPECT_EQ(names.position_of("T"), 1);
  EXPECT_EQ(names.position_of("x"), 0);
}

TEST(TokenList, WalkTruncateAndClear) {
  TokenList names;
  for (const char* name : {"a", "b", "c"}) names.append(name);
  std::string walked;
  names.reset();
  while (names.next()) walked += names.current();
  EXPECT_EQ(walked, "abc");
  EXPECT_EQ(names.cursor(), 3);
  EXPECT_EQ(names.at(0), "");
  EXPECT_EQ(names.at(4), "");

  names.truncate(1);
  EXPECT_EQ(names.count(), 1);
  EXPECT_EQ(names.cursor(), 1);
  EXPECT_FALSE(names.find("b"));
  names.clear();
  EXPECT_EQ(names.count(), 0);
  EXPECT_FALSE(names.next());
}
