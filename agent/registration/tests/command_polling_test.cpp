#include "agent/registration/command_polling.h"

#include <string>

#include "agent/core/control_manager.h"
#include "agent/registration/tests/registration_test_support.h"
#include "sites/site.h"

using namespace RegistrationTests;

namespace {

const std::string kCgi = "/cgi-bin/qxmastrel/clientregister.exe";
const std::string kPoll = kCgi + "?RequestType=FetchCommands&ComputerID=0&CanHandleMVPings=1";

class CommandPolling : public RelayTest {
 protected:
  void SetUp() override {
    RelayTest::SetUp();
    while (PolledCommands::Instance().Next().code != 0) {
    }
  }
  std::uint32_t Poll(const std::string& body, bool acceptForceRefresh, const std::string& extra = "") {
    Relay().SetScript("{\"routes\": [{\"path\": \"" + kPoll + "\", \"status\": 200, \"body\": \"" + body + "\"" +
                      extra + "}]}");
    HttpConnectionSettings settings;
    return PollForCommands(UText(HttpBase() + kCgi), settings, acceptForceRefresh);
  }
  std::vector<std::uint32_t> Drain() {
    std::vector<std::uint32_t> codes;
    for (ControlCommand c = PolledCommands::Instance().Next(); c.code != 0; c = PolledCommands::Instance().Next())
      codes.push_back(c.code);
    return codes;
  }
};

TEST_F(CommandPolling, ARepeatedRegisterValueIsRecordedOnce) {
  EXPECT_EQ(Poll("x-tvk-command-register: 7\\r\\n", true), 0u);
  const std::vector<std::string> lines = log_.Take();
  EXPECT_TRUE(Contains(lines, "PollForCommands: Requesting commands"));
  EXPECT_TRUE(Contains(lines, "PollForCommands: commands to process: 0"));
  EXPECT_EQ(Poll("x-tvk-command-register: 7\\r\\n", true), 0u);
  EXPECT_EQ(Drain(), std::vector<std::uint32_t>{CommandCode::kRegister});
  const std::vector<std::string> requests = NewRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("\"path\": \"" + kPoll + "\""), std::string::npos) << requests[0];
  // A new value is recorded again; a malformed one is not.
  Poll("x-tvk-command-register: 8\\r\\n", true);
  Poll("x-tvk-command-register: 9a\\r\\n", true);
  EXPECT_EQ(Drain(), std::vector<std::uint32_t>{CommandCode::kRegister});
}

TEST_F(CommandPolling, AnAnswerOfAMegabyteLessOneIsNotParsed) {
  struct Case {
    int size;
    std::uint32_t register_;
    bool recorded;
  } cases[] = {{1048575, 21, false}, {1048574, 22, true}, {0, 23, false}};
  for (const Case& c : cases) {
    const std::string body = c.size ? "x-tvk-command-register: " + std::to_string(c.register_) + "\\r\\n" : "";
    Poll(body, true, ", \"padTo\": " + std::to_string(c.size));
    EXPECT_EQ(Drain().size(), c.recorded ? 1u : 0u) << c.size;
    EXPECT_TRUE(Contains(log_.Take(), "PollForCommands: commands to process: 0"));
  }
}

TEST_F(CommandPolling, ForceRefreshIsRecordedOnlyWhenAccepted) {
  EXPECT_EQ(Poll("x-tvk-command-forcerefresh: 31 4\\r\\n", false), 1u);
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(Poll("x-tvk-command-forcerefresh: 31 4\\r\\n", true), 1u);
  EXPECT_EQ(PolledCommands::Instance().ForceRefreshVersion(), 31u);
  const ControlCommand command = PolledCommands::Instance().Next();
  EXPECT_EQ(command.code, CommandCode::kForceRefresh);
  EXPECT_EQ(command.first, 4u);
  // The same version again records nothing.
  Poll("x-tvk-command-forcerefresh: 31\\r\\n", true);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(CommandPolling, ResendReportNeedsThreeNumbersAndANonZeroFirst) {
  struct Case {
    const char* line;
    std::uint32_t count;
  } cases[] = {{"0 1 2", 0}, {"5 1", 0}, {"5 1 x", 0}, {"5 1 2", 1}, {"5 3 4", 0}, {"6 3 4", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(Poll(std::string("x-tvk-command-resendreport: ") + c.line + "\\r\\n", true), c.count) << c.line;
    EXPECT_EQ(Drain().size(), c.count) << c.line;
  }
}

TEST_F(CommandPolling, GatherRequestsAreDroppedMergedOrAdded) {
  Site* lab = NewSite(SiteDescriptor(), UText("http://sites.example/Lab"), UText("lab"), UText());
  ASSERT_NE(lab, nullptr);
  lab->currentVersion = 12;
  Site* tools = NewSite(SiteDescriptor(), UText("http://sites.example/tools"), UText("tools"), UText());
  ASSERT_NE(tools, nullptr);
  tools->currentVersion = 3;
  const std::string body =
      "x-tvk-command-siteversion: http://sites.example/Lab 12\\r\\n"       // up to date: dropped
      "x-tvk-command-siteversion: http://sites.example/nosuch 5\\r\\n"     // no such site: dropped
      "x-tvk-command-siteversion: http://SITES.example/tools 4\\r\\n";     // added (case ignored)
  EXPECT_EQ(Poll(body, true), 1u);
  EXPECT_EQ(PolledCommands::Instance().GatherRequestCount(), 1u);
  // The same URL again updates the waiting entry and is not counted.
  EXPECT_EQ(Poll("x-tvk-command-siteversion: http://SITES.example/tools 9\\r\\n", true), 0u);
  EXPECT_EQ(PolledCommands::Instance().GatherRequestCount(), 1u);
  const ControlCommand command = PolledCommands::Instance().Next();
  EXPECT_EQ(command.code, CommandCode::kGatherHash);
  EXPECT_EQ(command.first, 9u);
  EXPECT_EQ(command.second, ComplementedChecksum(UText("http://sites.example/tools")));
  Sites::DeleteAll();
}

TEST_F(CommandPolling, AFailedTransferRecordsNothing) {
  Relay().SetScript(Routes({}));
  HttpConnectionSettings settings;
  EXPECT_EQ(PollForCommands(UText(HttpBase() + kCgi), settings, true), 0u);
  EXPECT_TRUE(Contains(log_.Take(), "PollForCommands: GetURL failed"));
}

}  // namespace
