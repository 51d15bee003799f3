// The IPS inspectors as a user of evalq meets them, over an installed image of one package
// under the data root: its versions compared with strings, well formed or not.
#include <gtest/gtest.h>

#include <filesystem>

#include "program_run.h"

TEST(EvalqIps, VersionsComparedWithStrings) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  std::filesystem::create_directories(root + "/var/pkg/state/known");
  folder.Write("root/var/pkg/pkg5.image", "[CONFIGURATION]\nversion = 3\n");
  folder.Write("root/var/pkg/state/known/catalog.base.C",
               R"({"pubA": {"library/zlib": [{"signature-sha-1": "s", "version": "1.2,5.11-0.1:20120919T185104Z",)"
               R"( "metadata": {"states": [0, 2]}}]}})");
  const std::string version = "(version with time of package \"library/zlib\" of ips image)";
  struct Case {
    std::string question;
    std::string answer;
  };
  // A string that is no well-formed version compares with the parts its parse set.
  const Case cases[] = {
      {version + " = \"1.2.0,5.11-0.1:20120919T185104Z\"", "A: True"},
      {version + " < \"1.10\"", "A: True"},
      {version + " = \"1:2:3\"", "A: False"},
      {"\"1-2-3\" < " + version, "A: True"},
      {"exists package \"library/zlib\" whose (fmri of it = \"pkg://pubA/library/zlib@1.2,5.11-0.1:20120919T185104Z\")"
       " of ips image",
       "A: True"},
  };
  std::string questions, expected;
  for (const Case& c : cases) {
    questions += "Q: " + c.question + "\n";
    expected += "Q: " + c.question + "\n" + c.answer + "\n\n";
  }
  const std::string file = folder.Write("in.qna", questions);
  const ProgramResult result = RunEvalq({file}, "", root, folder.Path(), {{"LANG", "C.UTF-8"}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected);
}
