#include <gtest/gtest.h>

#include <string>

#include "agent/registration/registration_answer.h"

namespace {

struct ComputerIdCase {
  const char* value;
  bool ok;
  std::uint64_t id;
  std::uint16_t port;
  bool hasSequence;
  bool reportCheck;
  std::uint64_t acknowledged;
  std::uint64_t full;
};

TEST(ComputerIdHeader, ParsesFieldsAndRefusesBadFormats) {
  const ComputerIdCase cases[] = {
      {"123,5,52311", true, 123, 52311, false, false, 0, 0},
      {"123,5,0", false, 0, 0, false, false, 0, 0},
      {"123,5,65535", false, 0, 0, false, false, 0, 0},
      {"123,5,65534", true, 123, 65534, false, false, 0, 0},
      {"123,5,1", true, 123, 1, false, false, 0, 0},
      {"0,5,52311", false, 0, 0, false, false, 0, 0},
      {"123,5,52311,1,40", true, 123, 52311, true, true, 40, 0},
      {"123,5,52311,0,40", true, 123, 52311, true, false, 40, 0},
      {"123,5,52311,1,40,38", true, 123, 52311, true, true, 40, 38},
      {"123,5,52311,2,40", true, 123, 52311, false, false, 0, 0},  // no flag: the rest is not read
      {"123,5,52311,1", false, 0, 0, false, false, 0, 0},
      {"123,5,52311,1,", false, 0, 0, false, false, 0, 0},
      {"18446744073709551615,5,80", true, 18446744073709551615u, 80, false, false, 0, 0},
      {"18446744073709551616,5,80", false, 0, 0, false, false, 0, 0},
      {"123,x,80", false, 0, 0, false, false, 0, 0},
      {"123", false, 0, 0, false, false, 0, 0},
      {"", false, 0, 0, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ComputerIdFields fields;
    ASSERT_EQ(ParseComputerIdHeader(UText(c.value), fields), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(fields.computerId, c.id);
    EXPECT_EQ(fields.listenPort, c.port);
    EXPECT_EQ(fields.hasReportSequence, c.hasSequence);
    EXPECT_EQ(fields.reportCheck, c.reportCheck);
    EXPECT_EQ(fields.acknowledged, c.acknowledged);
    EXPECT_EQ(fields.fullReportSequence, c.full);
  }
}

TEST(ServerIdentityHeader, TakesNumberAndNameOrNeither) {
  const struct {
    const char* value;
    std::uint32_t id;
    const char* name;
  } cases[] = {
      {"7;Main", 7, "Main"},
      {"Main", 0, ""},
      {"  12  ;Second ", 12, "Second"},
      {"7", 7, ""},
      {"4294967295;Big", 4294967295u, "Big"},
      {"4294967296;Big", 0, ""},
      {"7a;Main", 0, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const ServerIdentity identity = ParseServerIdentity(UText(c.value));
    EXPECT_EQ(identity.serverId, c.id);
    EXPECT_EQ(identity.serverName, c.name);
  }
}

TEST(PersistentConnectionHeader, CodesAndMessages) {
  const struct {
    const char* value;
    std::int32_t code;
  } cases[] = {{"", 1}, {"0", 0}, {"  0", 0}, {"3", 3}, {"4", 4}, {"x", 1}, {"99", 99}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(PersistentConnectionCode(UText(c.value)), c.code);
  }
  EXPECT_STREQ(PersistentConnectionMessage(0), "RegisterOnce: Client is entitled to open a persistent connection.");
  EXPECT_STREQ(PersistentConnectionMessage(99), "RegisterOnce: Client is not eligible for a persistent connection.");
  EXPECT_NE(std::string(PersistentConnectionMessage(4)).find("maximum number of persistent connections"),
            std::string::npos);
}

}  // namespace
