// The relay's answer to which of an action's files it holds, as the real agent reads it against
// the fake relay: each line speaks for its own file, so one the relay garbled among good ones
// leaves only its own file unheld.
#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using GatherTests::Sha1Hex;

class ItemizedDownloadsEndToEnd : public AgentEndToEndBase {
 protected:
  ItemizedDownloadsEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}
  std::size_t RequestsFor(const std::string& prefix) const {
    std::size_t count = 0;
    for (const std::string& path : RequestedPaths()) count += path.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }
};

// Two files known by their hashes; the relay's answer holds both, with a line between them whose
// digest is no hexadecimal (an odd count of digits) and one that is no line at all. Both files
// are taken as held: they are fetched from the relay and the action runs with them.
TEST_F(ItemizedDownloadsEndToEnd, AGarbledLineAmongGoodOnesLeavesTheirFilesHeld) {
  const std::string r = root.Path();
  const std::string one = "first file of the action\n", two = "second file of the action\n";
  const std::string files = Base() + "/files/";
  const std::string script = "prefetch one.bin sha1:" + Sha1Hex(one) + " size:" + std::to_string(one.size()) + " " +
                             files + "one.bin\r\nprefetch two.bin sha1:" + Sha1Hex(two) + " size:" +
                             std::to_string(two.size()) + " " + files + "two.bin\r\ncopy __Download/one.bin \"" + r +
                             "/one\"\r\ncopy __Download/two.bin \"" + r + "/two\"";
  const std::string answer = "1\naid=71,index=1,hash=" + Sha1Hex(one) +
                             ",state=Available\naid=null,index=null,hash=abc,state=Available\nnot a line\n"
                             "aid=71,index=2,hash=" + Sha1Hex(two) + ",state=Available\n";
  // The relay serves an action's files by the action's id and their numbers.
  const std::string relayFiles = "/qxmirror/downloads/71/";
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {{71, script}}),
                                      {PrefixRoute("/DownloadRequest", "", answer),
                                       PrefixRoute(relayFiles + "1", "", one), PrefixRoute(relayFiles + "2", "", two)}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:71) ending action", std::chrono::seconds(120))) << root.LogText();
  EXPECT_EQ(ReadFile(r + "/one"), one);
  EXPECT_EQ(ReadFile(r + "/two"), two);
  const std::string log = root.LogText();
  EXPECT_NE(log.find("ItemizedDownloadsAvailable: true (action id 71)"), std::string::npos) << log;
  EXPECT_EQ(log.find("ItemizedDownloadsAvailable: false"), std::string::npos) << log;
  // From the relay, once each; the files' own URLs are never asked.
  EXPECT_EQ(RequestsFor(relayFiles + "1"), 1u);
  EXPECT_EQ(RequestsFor(relayFiles + "2"), 1u);
  EXPECT_EQ(RequestsFor("/files/one.bin") + RequestsFor("/files/two.bin"), 0u);
  if (HasFailure())
    for (const std::string& path : RequestedPaths()) std::cout << path << "\n";
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
