// The query tool watches running programs through the application-usage summary but leaves
// the agent's statistics files exactly as they are, in both of its evaluation modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>

#include "program_run.h"

namespace {

std::string BigEndian32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

TEST(EvalqAppUsage, StatisticsFilesAreNeverChanged) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  const std::string usage = root + "/var/opt/TVKClient/__TVKData/__Global/UsageData";
  std::filesystem::create_directories(usage);
  // The summary is on, tracks the tool itself, and path mode is off: an agent would upgrade
  // the version-3 file, delete the broken one, collapse the paths, prune "other" and record
  // the tool's own run.
  folder.Write("root/var/opt/TVKClient/tvkclient.config",
               "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_UsageManager_EnableAppUsageSummary]\n"
               "value=1\n"
               "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_UsageManager_EnableAppUsageSummaryApps]\n"
               "value=+:evalq:app:\n");
  const std::string withPath =
      BigEndian32(5) + BigEndian32(1) + BigEndian32(3) + std::string(84, '\0') + BigEndian32(8) + "/opt/app";
  folder.Write("root/var/opt/TVKClient/__TVKData/__Global/UsageData/app.stat", withPath);
  folder.Write("root/var/opt/TVKClient/__TVKData/__Global/UsageData/evalq.stat", BigEndian32(3) + std::string(36, '\1'));
  folder.Write("root/var/opt/TVKClient/__TVKData/__Global/UsageData/broken.stat", std::string(39, 'x'));
  folder.Write("root/var/opt/TVKClient/__TVKData/__Global/UsageData/other.stat", withPath);
  const auto before = FolderContents(usage);

  const std::string questions = folder.Write("in.qna", "Q: 1 + 1\n");
  ProgramResult fileMode = RunEvalq({questions}, "", root, folder.Path());
  EXPECT_EQ(fileMode.status, 0) << fileMode.err;
  EXPECT_EQ(fileMode.out, "Q: 1 + 1\nA: 2\n\n");
  ProgramResult typed = RunEvalq({}, "2 + 2\n3 + 3\n", root, folder.Path());
  EXPECT_EQ(typed.status, 0) << typed.err;
  EXPECT_NE(typed.out.find("A: 6"), std::string::npos) << typed.out;

  EXPECT_EQ(FolderContents(usage), before);
}

}  // namespace
