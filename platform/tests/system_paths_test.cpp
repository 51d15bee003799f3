#include "platform/system_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class SystemPathsTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("TVK_ROOT"); }
};

TEST_F(SystemPathsTest, RealRootWhenUnset) {
  unsetenv("TVK_ROOT");
  EXPECT_EQ(SystemPaths::Root(), "");
  EXPECT_EQ(SystemPaths::Map("/var/opt/TVKClient"), "/var/opt/TVKClient");
}

TEST_F(SystemPathsTest, RootStandsInForSlash) {
  struct Case {
    const char* root;
    const char* builtIn;
    const char* mapped;
  };
  const Case cases[] = {
      {"/tmp/r", "/var/opt/TVKClient", "/tmp/r/var/opt/TVKClient"},
      {"/tmp/r/", "/etc/opt/TVKClient/vuzazuvede.kvmh", "/tmp/r/etc/opt/TVKClient/vuzazuvede.kvmh"},
      {"/tmp/r//", "/var/tmp", "/tmp/r/var/tmp"},
      {"/", "/opt/TVKClient/bin", "/opt/TVKClient/bin"},
      {"", "/var/opt/TVKCommon", "/var/opt/TVKCommon"},
      {"/tmp/r", "relative/name", "relative/name"},
  };
  for (const Case& c : cases) {
    setenv("TVK_ROOT", c.root, 1);
    EXPECT_EQ(SystemPaths::Map(c.builtIn), c.mapped) << c.root << " " << c.builtIn;
  }
}

}  // namespace
