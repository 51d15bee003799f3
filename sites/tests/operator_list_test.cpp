#include <gtest/gtest.h>

#include "sites/operator_list.h"

namespace {

TEST(OperatorList, FirstLineDecidesAcceptance) {
  OperatorList list;
  EXPECT_TRUE(list.Parse("VERSION=2\n:seq=1:cn=alice:type=Master:dbname=a:actions=Enable:\n"));
  EXPECT_EQ(list.Size(), 1u);
  EXPECT_FALSE(list.Parse("version=3\n:seq=1:cn=alice:type=Master:dbname=a:actions=Enable:\n"));
  EXPECT_EQ(list.Size(), 0u);
}

TEST(OperatorList, SkipsBadRecordsAndDecodesValues) {
  OperatorList list;
  ASSERT_TRUE(list.Parse(
      "version=2\r\n"
      ":seq=0:cn=zero:type=T:dbname=z:actions=Enable:\r\n"
      ":seq=-4:cn=neg:type=T:dbname=n:actions=Enable:\r\n"
      ":seq=2:cn=a%3Ab:type=T:dbname=ab:actions=Enable:dbis=TRUE:\r\n"
      ":seq=3:cn=empty:type=T:dbname=:actions=Enable:\r\n"
      ":seq=4:cn=bad%:type=T:dbname=x:actions=Enable:\r\n"
      ":seq=5:cn=last:type=T:dbname=L:actions=Disable:dbis=true\r\n"
      ":seq=6:cn=unterminated:type=T:dbname=u:actions=Enable:"));
  ASSERT_EQ(list.Size(), 2u);
  EXPECT_EQ(list.At(0).cn, "a:b");
  EXPECT_TRUE(list.At(0).dbis);
  EXPECT_TRUE(list.At(0).enabled);
  EXPECT_EQ(list.At(1).cn, "last");
  EXPECT_FALSE(list.At(1).dbis);
  EXPECT_FALSE(list.At(1).enabled);
  EXPECT_THROW(list.At(2), BadOperatorIndex);
  EXPECT_EQ(list.FindByDbName("l").cn, "last");
  EXPECT_EQ(list.FindByDbName("nobody").type, "Administrator");
}

TEST(OperatorList, UniqueFlagsAndEquality) {
  OperatorList list;
  list.Add(1, "Bob", "Master", "b1", true, false);
  list.Add(2, "bob", "MASTER", "b2", true, false);
  list.Add(3, "bob", "master", "b3", true, true);
  EXPECT_FALSE(list.At(0).unique);
  EXPECT_FALSE(list.At(1).unique);
  EXPECT_TRUE(list.At(2).unique);
  OperatorList copy;
  copy.Assign(list);
  EXPECT_TRUE(copy.Equals(list));
  copy.Add(4, "carol", "Master", "c", true, false);
  EXPECT_FALSE(copy.Equals(list));
}

}  // namespace
