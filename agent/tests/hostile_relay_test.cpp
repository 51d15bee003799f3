// The real agent against a relay that misbehaves: bodies longer than the signed list states or
// than any list can be, bodies cut short, a body trickled a byte at a time. Each case runs the
// agent until its gather of the action site fails, and checks what the agent kept on disk and
// what it logged. Answers at registration and to a report's post past any genuine size are
// refused as they are read. Beside them, the agent started under umask 000 makes nothing that
// other users may write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using GatherTests::JsonText;

constexpr std::uintmax_t kMiB = 1024 * 1024;

// The largest regular file below `folder`, and the paths of those named `name`.
std::uintmax_t LargestFile(const std::string& folder) {
  std::uintmax_t largest = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file(error) && !it->is_symlink(error)) {
      // A file the agent removes meanwhile has no size (and is no longer kept).
      const std::uintmax_t size = it->file_size(error);
      if (!error) largest = std::max(largest, size);
    }
  return largest;
}

std::vector<std::string> FilesNamed(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->path().filename() == name) found.push_back(it->path().string());
  return found;
}

// What the relay answers in place of the standard route for a path, as the fields of a route.
struct Answer {
  std::string path;
  std::function<std::string(const std::string& list, const std::string& content)> fields;
};

struct RelayCase {
  const char* label;
  Answer answer;
  const char* logged;  // a part of the failure line
  std::chrono::seconds within;
};

void PrintTo(const RelayCase& c, std::ostream* out) { *out << c.label; }

std::string Route(const std::string& prefix, const std::string& fields) {
  return "{\"prefix\": " + JsonText(prefix) + ", \"status\": 200, " + fields + "}";
}

const RelayCase kCases[] = {
    {"a site file announced far longer than listed",
     {"/files/actions.qvf", [](const std::string&, const std::string&) { return "\"bodySize\": 8388608"; }},
     "FAILED to Synchronize", std::chrono::seconds(30)},
    {"a site file streamed far past its listed size with no length",
     {"/files/actions.qvf",
      [](const std::string&, const std::string& content) {
        return "\"body\": " + JsonText(content) + ", \"padTo\": 8388608, \"noLength\": true";
      }},
     "FAILED to Synchronize", std::chrono::seconds(30)},
    {"a site file cut short of its length",
     {"/files/actions.qvf",
      [](const std::string&, const std::string& content) {
        return "\"body\": " + JsonText(content.substr(0, content.size() / 2)) +
               ", \"contentLength\": " + std::to_string(content.size());
      }},
     "FAILED to Synchronize", std::chrono::seconds(30)},
    {"a site file trickled a byte at a time",
     {"/files/actions.qvf",
      [](const std::string&, const std::string& content) {
        return "\"body\": " + JsonText(content) + ", \"trickle\": 0.5";
      }},
     "FAILED to Synchronize", std::chrono::seconds(90)},
    {"a file list announced past any list's size",
     {"/cgi-bin/gather.exe/vuzazuvede",
      [](const std::string& list, const std::string&) {
        return "\"body\": " + JsonText(list) + ", \"contentLength\": 209715200";
      }},
     "FAILED to Synchronize", std::chrono::seconds(30)},
    {"a file list streamed past any list's size with no length",
     {"/cgi-bin/gather.exe/vuzazuvede",
      [](const std::string&, const std::string&) { return "\"bodySize\": 68157440, \"noLength\": true"; }},
     "FAILED to Synchronize", std::chrono::seconds(60)},
    {"a file list cut short is a short response, not a forged one",
     {"/cgi-bin/gather.exe/vuzazuvede",
      [](const std::string& list, const std::string&) {
        return "\"body\": " + JsonText(list.substr(0, list.size() - 200)) +
               ", \"contentLength\": " + std::to_string(list.size());
      }},
     "FAILED to Synchronize", std::chrono::seconds(30)},
};

class HostileRelay : public AgentEndToEndBase, public ::testing::WithParamInterface<RelayCase> {};

TEST_P(HostileRelay, TheGatherFailsAndNothingPastItsBoundStays) {
  const RelayCase& c = GetParam();
  const std::string content = ActionFile(deployment, 17, "#!/bin/sh\nexit 0\n");
  const std::string list = deployment.Sign(FileList(Base(), "actions.qvf", content));
  relay.SetScript(StandardRelayScript(deployment, Base(), content, {Route(c.answer.path, c.answer.fields(list, content))}));

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog(c.logged, c.within)) << root.LogText() << agent.StandardError();
  const std::string log = root.LogText();
  EXPECT_EQ(log.find("Successful Synchronization"), std::string::npos) << log;
  // A cut or refused list is never taken for a list whose signature failed.
  EXPECT_EQ(log.find("authenticity"), std::string::npos) << log;
  EXPECT_EQ(log.find("NoVerifiedSignature"), std::string::npos) << log;
  // Nothing the relay sent past its bound is kept: the agent's own files are small, the refused
  // site file was never written past its listed size, and the list fetched is gone.
  EXPECT_LT(LargestFile(root.StorageFolder()), kMiB);
  EXPECT_EQ(FilesNamed(root.StorageFolder(), "FileLNew"), std::vector<std::string>{});
  bool asked = false;
  for (const std::string& path : RequestedPaths()) asked = asked || path.rfind(c.answer.path, 0) == 0;
  EXPECT_TRUE(asked);

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileRelay, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RelayCase>& info) {
                           std::string name;
                           for (const char* p = info.param.label; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// An answer of the relay far past any genuine one, at registration or to a report's post, whose
// headers say it went well: it is refused while it is read, its exchange fails, and no more of
// it than its bound ever lands on disk.
struct OversizedAnswer {
  const char* label;
  const char* path;
  const char* logged;
};

void PrintTo(const OversizedAnswer& c, std::ostream* out) { *out << c.label; }

class OversizedRelayAnswer : public AgentEndToEndBase, public ::testing::WithParamInterface<OversizedAnswer> {};

TEST_P(OversizedRelayAnswer, IsRefusedWhileItIsRead) {
  const OversizedAnswer& c = GetParam();
  const std::string content = ActionFile(deployment, 17, "#!/bin/sh\nexit 0\n");
  const std::string headers = "\"headers\": {\"x-vantor-zozureva-computerid\": \"123,1,52311\", "
                              "\"x-vantor-zozureva-status\": \"1\"}, ";
  relay.SetScript(StandardRelayScript(deployment, Base(), content,
                                      {Route(c.path, headers + "\"bodySize\": 1610612736, \"noLength\": true")}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog(c.logged, std::chrono::seconds(60))) << root.LogText() << agent.StandardError();
  EXPECT_TRUE(PollUntil([&] { return LargestFile(root.StorageFolder()) < kMiB; })) << LargestFile(root.StorageFolder());
  EXPECT_LT(root.LogText().size(), 256 * 1024u);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OversizedRelayAnswer,
    ::testing::Values(OversizedAnswer{"Registration", "/cgi-bin/qxmastrel/clientregister.exe",
                                      "RegisterOnce: GetURL failed - "},
                      OversizedAnswer{"ReportPost", "/cgi-bin/post.exe", "Error posting report to: '"}),
    [](const ::testing::TestParamInfo<OversizedAnswer>& info) { return std::string(info.param.label); });

// A file list that must come signed but holds no list at all, only a multipart level: it is
// refused as unsigned, so the action site, never gathered, is not stored with an empty list.
// Stopped then, the agent gathers the signed list at its next start and runs its action once.
class UnsignedEmptyFileList : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {};

TEST_P(UnsignedEmptyFileList, IsRefusedAndTheSignedListIsGatheredAtTheNextStart) {
  const std::string runs = root.Path() + "/runs17";
  const std::string content =
      ActionFile(deployment, 17, "#!/bin/sh\necho ran >> " + runs + "\n", "", "not exists file \"" + runs + "\"");
  const std::string bare = "Content-Type: multipart/mixed; boundary=m\r\n";
  relay.SetScript(StandardRelayScript(deployment, Base(), content,
                                      {Route("/cgi-bin/gather.exe/vuzazuvede", "\"body\": " + JsonText(bare))}));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("FAILED to Synchronize", std::chrono::seconds(30))) << root.LogText();
    const std::string log = root.LogText();
    EXPECT_EQ(log.find("Successful Synchronization"), std::string::npos) << log;
    EXPECT_EQ(FilesNamed(root.StorageFolder(), "FileList"), std::vector<std::string>{});
    EXPECT_EQ(FilesNamed(root.StorageFolder(), "FileLNew"), std::vector<std::string>{});
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  EXPECT_FALSE(std::filesystem::exists(runs));
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(60))) << root.LogText();
    EXPECT_TRUE(agent.WaitForLog("(action:17) ending action", std::chrono::seconds(120))) << root.LogText();
    EXPECT_EQ(FilesNamed(root.StorageFolder(), "FileList").size(), 1u);
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  EXPECT_EQ(ReadFile(runs), "ran\n");
}

INSTANTIATE_TEST_SUITE_P(Stops, UnsignedEmptyFileList,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

class AgentUmask : public AgentEndToEndBase {};

// Started under umask 000, the agent makes no folder or file that another user may write.
TEST_F(AgentUmask, NothingTheAgentMakesIsWritableByOthers) {
  const std::string content = ActionFile(deployment, 17, "#!/bin/sh\nexit 0\n");
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  AgentOptions options = LocalAgent();
  options.umask = 0;
  AgentProcess agent(root, options);
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite'")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully")) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();

  std::vector<std::string> open;
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.StorageFolder())) {
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) != 0 || S_ISLNK(status.st_mode)) continue;
    ++seen;
    if ((status.st_mode & 022) != 0) open.push_back(entry.path().string());
  }
  EXPECT_GT(seen, 10u);
  EXPECT_EQ(open, std::vector<std::string>{});
  for (const char* made : {"/__TVKData", "/__TVKData/__Global/Logs", "/tvkclient.config"})
    EXPECT_TRUE(std::filesystem::exists(root.StorageFolder() + made)) << made;
}

}  // namespace
