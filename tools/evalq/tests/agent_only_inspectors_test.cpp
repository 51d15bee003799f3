// The query tool has no agent behind it: the inspectors that need the agent's identity or its
// pending restarts fail with NoInspectorContext, while those that need neither answer.
#include <gtest/gtest.h>

#include <filesystem>

#include "program_run.h"

TEST(EvalqAgentOnlyInspectors, FailWithoutTheAgentsContext) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  const std::string questions[] = {"computer id", "name of registration server", "version of current relay",
                                   "name of download server", "last relay select time", "pending restart",
                                   "pending restart names"};
  std::string input, expected;
  for (const std::string& q : questions) {
    input += "Q: " + q + "\n";
    expected += "Q: " + q + "\nE: No inspector context.\n\n";
  }
  input += "Q: exists registration server\nQ: exists current relay\nQ: exists download server\nQ: pending login\n";
  expected +=
      "Q: exists registration server\nA: True\n\nQ: exists current relay\nA: True\n\n"
      "Q: exists download server\nA: True\n\nQ: pending login\nA: False\n\n";
  ProgramResult result = RunEvalq({folder.Write("in.qna", input)}, "", root, folder.Path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, expected);
}
