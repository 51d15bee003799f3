// The client and the agent's state as the query tool sees them on a prepared data folder: the
// client is evalq's own file with the agent's folders, the process's encodings answer for the
// character sets, and whatever needs the running agent has no inspector context.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "program_run.h"

TEST(EvalqClient, PropertiesOnAPreparedDataFolder) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  const std::string storage = root + "/var/opt/TVKClient";
  std::filesystem::create_directories(storage + "/__TVKData/__Global");
  const std::string program = std::filesystem::canonical(EVALQ_PROGRAM).string();
  const std::pair<std::string, std::string> cases[] = {
      {"brand of client", "A: Vantor"},
      {"build target of client", "A: Solaris 11 Sparc"},
      {"pathname of client", "A: " + program},
      {"pathname of data folder of client", "A: " + storage + "/__TVKData"},
      {"pathname of storage folder of client", "A: " + storage},
      {"deployment character set of client = qvf character set of client", "A: True"},
      {"exists local character set of client", "A: True"},
      {"report character set of client", "E: No inspector context."},
      {"character sets of client", "E: No inspector context."},
      {"registration cidr address of client", "E: No inspector context."},
      {"last command time of client", "E: No inspector context."},
      {"authenticating of client", "E: No inspector context."},
      {"exists client cryptography", "A: False"},
      {"wake on lan subnet cidr string", "E: No inspector context."},
      {"action", "E: No inspector context."},
      {"download folder", "E: No inspector context."},
      {"exists analysis", "E: No inspector context."},
      {"exists bios", "A: False"},
      {"number of settings of client", "A: 0"},
      {"exists setting \"color\" of client", "A: False"},
      {"number of sites", "A: 0"},
      {"exists current site", "A: False"},
  };
  std::string input, expected;
  for (const auto& [question, answer] : cases) {
    input += "Q: " + question + "\n";
    expected += "Q: " + question + "\n" + answer + "\n\n";
  }
  ProgramResult result = RunEvalq({folder.Write("in.qna", input)}, "", root, folder.Path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected);
}

// Setting names and values are read from the agent's settings file as UTF-8, the encoding the
// agent keeps them in, whatever evalq's own environment: under an empty environment and under
// LC_ALL=C too; bytes that are no UTF-8 are told as such.
TEST(EvalqClient, SettingsOfTheFileAreReadInTheAgentsEncoding) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  const std::string section = "[Software\\Vantor\\MastrelClient\\Settings\\Client\\";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  folder.Write("root/var/opt/TVKClient/tvkclient.config", section + "Percent]\nvalue = a%FFb\n" + section +
                                                              "Raw]\nvalue = a\xFF" "b\n" + section +
                                                              "Accent]\nvalue = caf%C3%A9\n" + section +
                                                              "Caf%C3%A9]\nvalue = 1\n");
  const std::string failed = "E: Unrepresentable binary data in binary_string. Not UTF-8.";
  const std::pair<std::string, std::string> cases[] = {
      {"value of setting \"Percent\" of client", failed},
      {"value of setting \"Raw\" of client", failed},
      {"value of setting \"Accent\" of client = \"caf%C3%A9\"", "A: True"},
      {"length of value of setting \"Accent\" of client", "A: 4"},
      {"setting \"Raw\" of client as string", failed},
      {"setting \"Accent\" of client as string = \"Accent=caf%C3%A9\"", "A: True"},
      {"value of setting \"Caf%C3%A9\" of client", "A: 1"},
      {"number of (names of settings of client) whose (it = \"Caf%C3%A9\")", "A: 1"},
  };
  std::string input, expected;
  for (const auto& [question, answer] : cases) {
    input += "Q: " + question + "\n";
    expected += "Q: " + question + "\n" + answer + "\n\n";
  }
  // The value itself is written out in evalq's own locale, which an ASCII one cannot hold.
  const std::string shown = "value of setting \"Accent\" of client";
  input += "Q: " + shown + "\n";
  const std::string questions = folder.Write("in.qna", input);
  // An empty environment as cron or `env -i` give it, but for the root the test needs.
  const auto emptyEnvironment = [&root] {
    clearenv();
    setenv("TVK_ROOT", root.c_str(), 1);
    return std::string();
  };
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    std::function<std::string()> beforeExec;
    const char* shownAnswer;
  } environments[] = {
      {"LC_ALL=C.UTF-8", {{"LC_ALL", "C.UTF-8"}}, {}, "A: caf\xC3\xA9"},
      {"LC_ALL=C", {{"LC_ALL", "C"}}, {}, "E: Transcoding Failure of result"},
      {"no environment", {}, emptyEnvironment, "E: Transcoding Failure of result"},
  };
  for (const auto& run : environments) {
    SCOPED_TRACE(run.name);
    ProgramResult result = RunEvalqAt(EVALQ_PROGRAM, {questions}, "", root, folder.Path(), run.environment, run.beforeExec);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected + "Q: " + shown + "\n" + run.shownAnswer + "\n\n");
  }
}
