// The install's masthead check gives the agent's verdict at its start, with the reason, for the
// test deployment this binary trusts as built in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/masthead_install_check.h"
#include "sites/testing/test_pki.h"

namespace {

using CoreTests::WriteFile;
using SitesTest::TestPKI;

std::string Body() {
  return "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
         "X-Tarnel-Site-Name: ActionSite\r\nOrganization: Test Org\r\nFrom: operator@server.example\r\n"
         "X-Tarnel-Site-Gather-Url: http://server.example:52311/cgi-bin/gather.exe/vuzazuvede\r\n\r\n"
         "--mh\r\nContent-Type: text/plain\r\n\r\nWelcome.\r\n--mh--\r\n";
}

const char kUnsigned[] =
    "it is not signed by a registrar whose certificate this build carries (CERTIFICATES names the deployment's)";

TEST(MastheadInstallCheck, GivesTheAgentsVerdictWithItsReason) {
  TestPKI& pki = TestPKI::Instance();
  pki.Issue("installaction", "/O=Test Org/CN=Action Site Signer/name=Server:server.example", "registrar384", 501);
  pki.Issue("installforeign", "/O=Test Org/CN=Action Site Signer/name=Server:server.example", "foreignregistrar",
            502);
  const struct {
    const char* name;
    std::string bytes;
    std::string refusal;
  } cases[] = {
      {"signed for this deployment", pki.Sign(Body(), "installaction", {"registrar384"}), ""},
      {"a text file", "# TVKClient\n\nA computer-management agent.\n", "it does not read as a masthead"},
      {"empty", "", "it does not read as a masthead"},
      {"not signed", Body(), kUnsigned},
      {"signed under a registrar nobody trusts", pki.Sign(Body(), "installforeign", {"foreignregistrar"}), kUnsigned},
  };
  const std::string folder = ::testing::TempDir() + "/masthead_install_check";
  std::filesystem::create_directories(folder);
  for (const auto& test : cases) {
    const std::string file = folder + "/masthead.kvmh";
    WriteFile(file, test.bytes);
    EXPECT_EQ(MastheadInstallRefusal(FileLocation(file)), test.refusal) << test.name;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
