// The query tool starts the cryptographic module before it evaluates: a FIPS mode the
// settings require but that cannot be entered stops it, one only the masthead asks for does not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/evalq/tests/program_run.h"

namespace {

void WriteFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

const char kFipsMasthead[] =
    "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"m\"\r\n"
    "X-TVK-Require-FIPS-Cryptography: 1\r\n"
    "\r\n--m\r\n\r\nbody\r\n--m--\r\n";

TEST(EvalqCryptoModule, RequiredFipsThatCannotBeEnteredStopsTheTool) {
  TemporaryFolder root;
  std::filesystem::create_directories(root.Path() + "/empty");
  WriteFile(root.Path() + "/var/opt/TVKClient/tvkclient.config",
            "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Cryptography_FipsMode]\nvalue = required\n");
  const ProgramResult result =
      RunEvalq({}, "1+1\n", root.Path(), root.Path(), {{"TVK_LIBPATH", root.Path() + "/empty"}});
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find("Cryptographic module failed to initialize required FIPS mode:"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.out.find("A: 2"), std::string::npos);
}

TEST(EvalqCryptoModule, OptionalFipsFromTheMastheadFallsBackAndAnswers) {
  TemporaryFolder root;
  std::filesystem::create_directories(root.Path() + "/empty");
  WriteFile(root.Path() + "/masthead.kvmh", kFipsMasthead);
  const ProgramResult result = RunEvalq({}, "1+1\n", root.Path(), root.Path(),
                                        {{"TVK_LIBPATH", root.Path() + "/empty"},
                                         {"TVKClientActionMastheadPath", root.Path() + "/masthead.kvmh"}});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("Cryptographic module failed to enter optional FIPS mode:"), std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("A: 2"), std::string::npos) << result.out;
}

}  // namespace
