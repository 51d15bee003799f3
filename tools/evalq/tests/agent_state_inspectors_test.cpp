// The agent-state families as the query tool answers them: modules and versions from its own
// version table, administrators from the settings files, and the families whose facets only
// the agent supplies failing with NoInspectorContext.
#include <gtest/gtest.h>

#include <filesystem>

#include "program_run.h"

namespace {

std::string Setting(const std::string& section, const std::string& name, const std::string& value) {
  return "[Software\\Vantor\\MastrelClient\\Settings\\" + section + "\\" + name + "]\nvalue=" + value + "\n";
}

// Each question with its answer lines ("A: ..." or "E: ...").
std::string Transcript(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string text;
  for (const auto& [question, answer] : rows) text += "Q: " + question + "\n" + answer + "\n\n";
  return text;
}

}  // namespace

TEST(EvalqAgentState, ModulesAdministratorsAndAgentOnlyFacets) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  folder.Write("root/var/opt/TVKClient/tvkclient.config",
               Setting("Client", "__LockState", "true") + Setting("Administrators", "alice", "Allow") +
                   Setting("Administrators", "bob", "deny") + Setting("Administrators", "carol", "ALLOW"));
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"names of modules", "A: HostApplication"},
      {"version of module \"HostApplication\" = version \"11.0.5.203\"", "A: True"},
      {"version of client = version of module \"HostApplication\"", "A: True"},
      {"version string \"ProductName\" of module \"HostApplication\"", "A: EvalQ"},
      {"version string \"Comments\" of module \"HostApplication\"", "A: "},
      {"exists module \"hostapplication\"", "A: False"},
      {"names of administrators of client", "A: alice\nA: carol"},
      {"exists administrator \"bob\" of client", "A: False"},
      {"enabled of administrative rights of client", "A: True"},
      {"power level as string", "A: full battery power plugged in"},
      {"locked of action lock state", "E: No inspector context."},
      {"exists evaluationcycle of client", "E: No inspector context."},
      {"number of track tarnels of evaluationcycle of client", "E: No inspector context."},
      {"exists selected server", "E: No inspector context."},
      {"upload progress of client", "E: No inspector context."},
  };
  std::string input;
  for (const auto& row : rows) input += "Q: " + row.first + "\n";
  ProgramResult result = RunEvalq({folder.Write("in.qna", input)}, "", root, folder.Path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Transcript(rows));
}
