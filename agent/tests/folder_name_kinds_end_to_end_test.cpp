// evalq under an eight-bit locale, whose content encoding is the locale's: a folder's plain
// listing reads every name in the locale, while its string-named listing takes only the names
// whose bytes are text in the content encoding and UTF-8 as well, and its binary-named listing
// carries the others in bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::WriteFile;

TEST(FolderNameKinds, StringNamedFilesAreTextInTheContentEncodingAndUTF8) {
  AgentRoot root;
  const std::string locales = root.Path() + "/locales";
  ASSERT_TRUE(BuildLocale(locales, "fr_FR.ISO-8859-1"));
  const std::string folder = root.Path() + "/names";
  std::filesystem::create_directories(folder);
  WriteFile(folder + "/plain", "p");
  WriteFile(folder + "/caf\xe9", "latin");
  const std::string of = " of folder \"" + folder + "\"";
  const std::string output =
      EvalqOutput(root, {"names of files" + of, "names of string named files" + of, "number of binary named files" + of},
                  {"LOCPATH=" + locales, "LC_ALL=fr_FR.ISO-8859-1", "LANG", "LC_CTYPE"});
  // evalq writes its answers in the locale's encoding.
  EXPECT_NE(output.find("A: caf\xe9\nA: plain\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Q: names of string named files" + of + "\nA: plain\nT: "), std::string::npos) << output;
  EXPECT_NE(output.find("Q: number of binary named files" + of + "\nA: 2\n"), std::string::npos) << output;
}

}  // namespace
