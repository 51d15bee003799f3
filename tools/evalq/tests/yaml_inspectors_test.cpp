// YAML documents as a user of evalq meets them: a file and a text given in the question,
// their scalars converted as the agent converts them.
#include <gtest/gtest.h>

#include <filesystem>

#include "program_run.h"

// Runs evalq once over a YAML file and a YAML text given in the question, and checks how plain
// scalars convert at the limits of a 32-bit integer and in single precision. One conversion is
// meant to fail, and the run still ends with status 0.
TEST(EvalqYaml, ScalarConversions) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  // 2147483647 is the largest 32-bit signed integer; 2147483648 is one past it, so it is typed as
  // a yaml float and its integer conversion fails.
  const std::string yamlFile =
      folder.Write("app.yaml", "limits:\n  small: 2147483647\n  large: 2147483648\n  ratio: 0.1\n");
  const std::string doc = "yaml of file \"" + yamlFile + "\"";
  const std::string questions = "Q: (path \"$.limits.small\" of " + doc + ") as integer\n" +
                                "Q: (path \"$.limits.large\" of " + doc + ") as integer\n" +
                                "Q: type of path \"$.limits.large\" of " + doc + "\n" +
                                "Q: (path \"$.limits.ratio\" of " + doc + ") as float\n" +
                                "Q: (yaml of \"-2147483648\") as integer\n";
  const std::string file = folder.Write("in.qna", questions);
  const ProgramResult result = RunEvalq({file}, "", root, folder.Path(), {{"LANG", "C.UTF-8"}});
  EXPECT_EQ(result.status, 0) << result.err;
  // 0.1 has no exact single-precision form: the nearest value, 0.100000001490116..., shows as
  // 0.10000000149012. The lowest integer, -2147483648, still converts.
  EXPECT_EQ(result.out, "Q: (path \"$.limits.small\" of " + doc + ") as integer\nA: 2147483647\n\n" +
                            "Q: (path \"$.limits.large\" of " + doc + ") as integer\n" +
                            "E: The expression could not be evaluated: 28InvalidYAMLIntegerConversion\n\n" +
                            "Q: type of path \"$.limits.large\" of " + doc + "\nA: yaml float\n\n" +
                            "Q: (path \"$.limits.ratio\" of " + doc + ") as float\nA: 0.10000000149012\n\n" +
                            "Q: (yaml of \"-2147483648\") as integer\nA: -2147483648\n\n");
}
