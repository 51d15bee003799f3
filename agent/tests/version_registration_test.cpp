// The agent's own entries of the version table.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/version_resource.h"

namespace {

TEST(AgentVersionTable, NamesTheAgentAndItsVersion) {
  const struct {
    const char* key;
    std::string_view value;
  } cases[] = {
      {"ProductName", "TVKClient"},          {"InternalName", "TVKClient"},
      {"OriginalFilename", "TVKClient"},     {"FileDescription", "Vantor TVKClient Application"},
      {"Version", kProductVersion},          {"ProductVersion", kProductVersion},
      {"ModuleName", "HostApplication"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetVersionResource(UText(c.key)).View(), c.value) << c.key;
}

}  // namespace
