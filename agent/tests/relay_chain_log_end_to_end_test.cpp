// The relay chain's day file met by something that is no regular file: a link to a file outside
// the agent's folders, or a FIFO, planted at the day's name before a start and again while the
// agent runs. The real agent never writes through the link or waits on the FIFO: what stands
// there goes aside with one line naming the path, the registration's line goes to a regular
// file at the day's name, the file outside stays byte for byte, and SIGTERM still ends the agent
// within 5 s. The next life, after a SIGTERM or a kill -9, does the same.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
namespace fs = std::filesystem;

constexpr char kOutsideBytes[] = "a file of someone else's\n";
constexpr char kChainLine[] = " - S - r:5(relaya) - c:123(";

enum class Damage { LinkOutside, Fifo };

struct ChainCase {
  const char* name;
  Damage damage;
  int stop;  // how the first life ends
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class RelayChainLogEndToEnd : public InNetworkNamespace,
                              public AgentEndToEndBase,
                              public ::testing::WithParamInterface<ChainCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
  }
  std::string Folder() const { return root.StorageFolder() + "/__TVKData/__Global/RelayChain"; }
  // The day's file, by the agent's local date.
  std::string Day() const { return Folder() + "/" + CoreTests::DateText("%Y%m%d") + ".txt"; }
  std::string Outside() const { return root.Path() + "/outside.txt"; }
  // What stands at the day's name goes, and the case's damage takes its place.
  void Plant() {
    fs::create_directories(Folder());
    std::error_code ignored;
    fs::remove(Day(), ignored);
    if (GetParam().damage == Damage::LinkOutside)
      ASSERT_EQ(::symlink(Outside().c_str(), Day().c_str()), 0);
    else
      ASSERT_EQ(::mkfifo(Day().c_str(), 0600), 0);
  }
  bool DayIsRegularWith(std::size_t lines) const {
    struct stat status {};
    if (::lstat(Day().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    return CountOf(ReadFile(Day()), kChainLine) == lines;
  }
  std::size_t SetAsideLines() const { return CountOf(root.LogText(), Day() + " was no regular file: moved aside to "); }
  // A registration's line reaches a regular file at the day's name, with one line about what
  // stood there, and nothing else changed.
  void ExpectLineWritten(std::size_t lines, std::size_t toldBefore) {
    EXPECT_TRUE(PollUntil([&] { return DayIsRegularWith(lines) && SetAsideLines() == toldBefore + 1; },
                          std::chrono::seconds(90)))
        << (fs::exists(Day()) ? ReadFile(Day()) : "no day file") << "\n" << root.LogText();
    EXPECT_EQ(ReadFile(Outside()), kOutsideBytes);
    EXPECT_EQ(root.LogText().find("RelayChain: Unexpected error"), std::string::npos) << root.LogText();
  }
};

TEST_P(RelayChainLogEndToEnd, WhatStandsAtTheDaysNameGoesAsideAndTheLinesAreWritten) {
  const ChainCase& c = GetParam();
  WriteFile(Outside(), kOutsideBytes);
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"),
                                      {RegisterRoute(", \"x-vantor-zozureva-relay-chain\": \"r:5(relaya)\"")}));
  Plant();
  if (HasFatalFailure()) return;
  {
    AgentProcess agent(root, LocalAgent());
    ExpectLineWritten(1, 0);
    // Again while it runs, at the moment the next registration comes to write its line.
    ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6", std::chrono::seconds(90))) << root.LogText();
    const std::string first = ReadFile(Day());
    fs::rename(Day(), root.Path() + "/first-day.txt");
    Plant();
    if (HasFatalFailure()) return;
    SendDatagram(Tvk10(1, 12, 0));
    ExpectLineWritten(1, 1);
    EXPECT_EQ(ReadFile(root.Path() + "/first-day.txt"), first);
    const auto stopped = std::chrono::steady_clock::now();
    agent.Signal(c.stop);
    EXPECT_NE(agent.Wait(std::chrono::seconds(30)), -1) << root.LogText();
    if (c.stop == SIGTERM) {
      EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    }
  }
  // The next life meets the damage at its start.
  Plant();
  if (HasFatalFailure()) return;
  AgentProcess agent(root, LocalAgent());
  ExpectLineWritten(1, 2);
  const auto stopped = std::chrono::steady_clock::now();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(std::chrono::seconds(30)), 0) << agent.StandardError();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
  EXPECT_EQ(ReadFile(Outside()), kOutsideBytes);
}

const ChainCase kCases[] = {
    {"LinkOutsideThenSigterm", Damage::LinkOutside, SIGTERM},
    {"LinkOutsideThenKill", Damage::LinkOutside, SIGKILL},
    {"FifoThenSigterm", Damage::Fifo, SIGTERM},
    {"FifoThenKill", Damage::Fifo, SIGKILL},
};

INSTANTIATE_TEST_SUITE_P(Cases, RelayChainLogEndToEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

}  // namespace
