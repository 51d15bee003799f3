// The query tool starts the cryptographic module before it evaluates: a FIPS mode the
// settings require but that cannot be entered stops it, one only the masthead asks for does not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/evalq/tests/program_run.h"

namespace {

// Creates the missing folders above the file first, as a stream does not. Binary mode writes the
// line ends exactly as given, which the masthead's CR LF headers rely on.
void WriteFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// A site masthead whose header asks for FIPS cryptography. It carries no signature, and the test
// below shows that the request is still seen.
const char kFipsMasthead[] =
    "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"m\"\r\n"
    "X-TVK-Require-FIPS-Cryptography: 1\r\n"
    "\r\n--m\r\n\r\nbody\r\n--m--\r\n";

TEST(EvalqCryptoModule, RequiredFipsThatCannotBeEnteredStopsTheTool) {
  TemporaryFolder root;
  // TVK_LIBPATH is pointed at this empty folder in both FIPS tests, so the two runs differ in who
  // asks for the mode: the settings file here, the masthead in the next.
  std::filesystem::create_directories(root.Path() + "/empty");
  WriteFile(root.Path() + "/var/opt/TVKClient/tvkclient.config",
            "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Cryptography_FipsMode]\nvalue = required\n");
  const ProgramResult result =
      RunEvalq({}, "1+1\n", root.Path(), root.Path(), {{"TVK_LIBPATH", root.Path() + "/empty"}});
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find("Cryptographic module failed to initialize required FIPS mode:"), std::string::npos)
      << result.err;
  // The question on standard input must stay unanswered: the failure comes before evaluation, not
  // after it.
  EXPECT_EQ(result.out.find("A: 2"), std::string::npos);
}

TEST(EvalqCryptoModule, OptionalFipsFromTheMastheadFallsBackAndAnswers) {
  TemporaryFolder root;
  std::filesystem::create_directories(root.Path() + "/empty");
  WriteFile(root.Path() + "/masthead.kvmh", kFipsMasthead);
  const ProgramResult result = RunEvalq({}, "1+1\n", root.Path(), root.Path(),
                                        {{"TVK_LIBPATH", root.Path() + "/empty"},
                                         {"TVKClientActionMastheadPath", root.Path() + "/masthead.kvmh"}});
  // The same failure is only reported when the mode is optional, and the question is answered with
  // status 0.
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("Cryptographic module failed to enter optional FIPS mode:"), std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("A: 2"), std::string::npos) << result.out;
}

// A masthead there but unreadable, or no masthead at all, is said in one line and the tool
// answers without FIPS, at its prompt and as the agent's query child alike.
TEST(EvalqCryptoModule, AnUnreadableMastheadIsSaidOnceAndTheToolGoesOn) {
  const struct {
    const char* name;
    bool folder;
    std::vector<std::string> arguments;
  } cases[] = {
      {"not a masthead", false, {}},
      {"a folder", true, {}},
      {"not a masthead, query child", false, {"-qc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder root;
    const std::string masthead = root.Path() + "/masthead.kvmh";
    // A folder at the masthead's path exists but has no contents to read as a file, which is a
    // different failure from a file whose text is no masthead.
    if (c.folder)
      std::filesystem::create_directories(masthead);
    else
      WriteFile(masthead, "no headers at all, and no body\n");
    const ProgramResult result =
        RunEvalq(c.arguments, c.arguments.empty() ? "1+1\n" : "", root.Path(), root.Path(),
                 {{"TVKClientActionMastheadPath", masthead}});
    const std::string line = "Unable to open masthead for FIPS mode, defaulting to disabled\n";
    const std::size_t at = result.err.find(line);
    EXPECT_NE(at, std::string::npos) << result.err;
    // Searching again from one past the first hit proves the line is there only once. If the first
    // search found nothing, at + 1 wraps round to 0 and this simply searches the whole text again.
    EXPECT_EQ(result.err.find(line, at + 1), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Failed to refresh fips mode configuration"), std::string::npos) << result.err;
    // The query child was sent no question, so there is no answer to look for.
    if (c.arguments.empty()) {
      EXPECT_EQ(result.status, 0);
      EXPECT_NE(result.out.find("A: 2"), std::string::npos) << result.out;
    }
  }
}

}  // namespace
