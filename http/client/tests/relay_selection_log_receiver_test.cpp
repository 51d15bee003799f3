// The relay-selection log sink writes into the real event message log: each case runs in a
// child (this binary again) whose own settings root turns the log on at level 1000.
#include "http/client/relay_selection_log_receiver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "agent/core/event_message_log.h"
#include "data/tests/scratch_folder.h"
#include "settings/tests/process_root.h"
#include "testsupport/peer.h"

namespace {

std::string Letters(std::size_t length, char first) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(first + i % 26);
  return text;
}

std::string TestBinary() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

std::string Setting(const std::string& name, const std::string& value) {
  return "[Software\\Vantor\\MastrelClient\\Settings\\Client\\" + name + "]\nvalue = " + value + "\n";
}

// The texts of the event log's lines, without the time stamp and the closing blank.
std::vector<std::string> RunCase(const std::string& name) {
  ScratchFolder root;
  const std::string log = root.Path() + "/emsg.log";
  int status = -1;
  TestPeer::Run("TVK_SINK_LOG='" + log + "' TVK_SINK_CASE=" + name + " '" + TestBinary() +
                    "' --gtest_also_run_disabled_tests --gtest_filter='EMsgHostSelectorReceiver.DISABLED_Child'"
                    " >/dev/null",
                &status);
  EXPECT_EQ(status, 0) << name;
  static const std::regex line(R"([A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d [+-]\d{4} (.*) )");
  std::vector<std::string> texts;
  std::ifstream in(log, std::ios::binary);
  for (std::string text; std::getline(in, text);) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(text, match, line)) << text;
    texts.push_back(match.size() > 1 ? match[1].str() : text);
  }
  return texts;
}

}  // namespace

TEST(EMsgHostSelectorReceiver, DISABLED_Child) {
  // The child's settings root is its own, made before main.
  std::filesystem::create_directories(ProcessRoot() + "/var/opt/TVKClient");
  ResetAgentConfiguration(Setting("_TVKClient_EMsg_Detail", "1000") +
                          Setting("_TVKClient_EMsg_File", std::getenv("TVK_SINK_LOG")));
  ConfigureEventMessageLog();
  const std::string which = std::getenv("TVK_SINK_CASE") ? std::getenv("TVK_SINK_CASE") : "";
  EMsgHostSelectorReceiver receiver;
  if (which == "1500") {
    receiver.Begin();
    receiver.Receive(UText(Letters(1000, 'a')));
    receiver.Receive(UText(Letters(500, 'A')));
    receiver.End();
  } else if (which == "none") {
    receiver.Begin();
    receiver.Receive(UText());
    receiver.End();
  } else if (which == "passes") {
    DataReceiver::ReceiveWhole(receiver, UText("first pass"));
    receiver.End();  // emptied by the first End
    receiver.Receive(UText("left over"));
    DataReceiver::ReceiveWhole(receiver, UText("second"));  // Begin starts the buffer again
  }
}

TEST(EMsgHostSelectorReceiver, EmitsWhatFitsAsOneVerboseMessagePerPass) {
  const std::string first1024 = Letters(1000, 'a') + Letters(24, 'A');
  const struct {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      {"1500", {"VerboseMessage RelaySelectLog: " + first1024}},
      {"none", {}},
      {"passes", {"VerboseMessage RelaySelectLog: first pass", "VerboseMessage RelaySelectLog: second"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RunCase(c.name), c.lines) << c.name;
}
