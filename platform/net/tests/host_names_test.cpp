#include "platform/net/host_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(HostNames, LoopbackNames) {
  EXPECT_STREQ(LocalHostName(), "localhost");
  for (const char* name : {"localhost", "LocalHost", "127.0.0.1", "::1"})
    EXPECT_TRUE(HostAddress::IsLoopbackName(name)) << name;
  for (const char* name : {"", "localhost.", "127.0.0.2", "::0:1", "0:0:0:0:0:0:0:1"})
    EXPECT_FALSE(HostAddress::IsLoopbackName(name)) << name;
}

TEST(HostNames, OwnHostName) {
  char own[513] = {};
  ASSERT_EQ(gethostname(own, sizeof own - 1), 0);
  std::string upper(own);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  EXPECT_TRUE(HostName::IsLocalHostName("LOCALHOST", false));
  EXPECT_TRUE(HostName::IsLocalHostName(UText(upper), true));
  if (upper != "LOCALHOST") {
    EXPECT_FALSE(HostName::IsLocalHostName(UText(upper), false));
  }
  EXPECT_FALSE(HostName::IsLocalHostName("", true));
  EXPECT_FALSE(HostName::IsLocalHostName("no-such-host.invalid", true));
}

}  // namespace
