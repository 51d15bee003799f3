// An action's signature against its site: actions signed with openssl smime -sign under the test
// deployment, the action site's masthead signed by the deployment's publisher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/files/file_error.h"
#include "settings/client_folders.h"
#include "sites/testing/test_pki.h"
#include "sites/tests/site_test_support.h"

namespace {

using namespace SiteTests;
using SitesTest::Authority;
using SitesTest::TestPKI;

// A whole MIME entity, with its own Content-Type line and blank line, because it goes to the
// signer as it stands. The only "a.bin" in it is what the tampering below replaces.
constexpr char kAction[] = "Content-Type: text/plain\r\n\r\ndownload http://relay.example/a.bin\r\nwait true\r\n";

// The masthead, written where the agent reads the action site's masthead.
void WriteMasthead() {
  // The lambda runs once per process, on the first test's SetUp. Later calls only look at the
  // saved result, so the certificates are issued and the masthead written a single time.
  static const bool written = [] {
    TestPKI& pki = TestPKI::Instance();
    // The publisher needs the authority option because the next two certificates are issued under
    // it. "actsibling" has the same server name and the same registrar, but stands beside the
    // publisher instead of below it.
    pki.Issue("actpublisher", "/O=Test Org/CN=Action Publisher/name=Server:server.example", "registrar384", 301,
              Authority("sha256"));
    pki.Issue("actoperator", "/O=Test Org/CN=Action Operator/name=DBName:Lab Operators", "actpublisher", 302);
    pki.Issue("actplain", "/O=Test Org/CN=Plain Operator", "actpublisher", 303);
    pki.Issue("actsibling", "/O=Test Org/CN=Sibling/name=Server:server.example", "registrar384", 304);
    const std::string path = pki.File("action-site.kvmh");
    // Set before the location is asked for at the end of the lambda; the last argument replaces a
    // value already in the environment.
    setenv("TVKClientActionMastheadPath", path.c_str(), 1);
    // The stream is a temporary, so the file is closed and complete when this statement ends.
    std::ofstream(path, std::ios::binary) << pki.Sign(
        "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
        "X-Tarnel-Site-Gather-Url: http://server.example:52311/cgi-bin/gather\r\n"
        "\r\n--mh\r\n\r\nbody\r\n--mh--\r\n",
        "actpublisher", {"registrar384"});
    return GetActionMastheadLocation().Text() == path;
  }();
  // ASSERT_TRUE returns from the function it stands in, so it can't be used inside the lambda,
  // which returns a bool.
  ASSERT_TRUE(written);
}

class ActionSignatureTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    WriteMasthead();
    site = NewSite(Descriptor(">Master Action Site"), UText("http://s/a"), UText("actionsite"), UText());
    // The folder must exist before a signature is checked: the last test removes it and gets a
    // FileIOError.
    std::filesystem::create_directories(site->SiteFolder().Text());
  }
  Site* site = nullptr;
};

TEST_F(ActionSignatureTest, SignerMustDescendFromTheMastheadsAuthority) {
  TestPKI& pki = TestPKI::Instance();
  std::string tampered = pki.Sign(kAction, "actoperator", {"actpublisher", "registrar384"});
  // Both names are five characters long, so the content changes while its length and the signature
  // stay as they were.
  tampered.replace(tampered.find("a.bin"), 5, "b.bin");
  struct Case {
    std::string text;
    bool verified;
    const char* signer;
  };
  // "actoperator" is reported by its DBName entry, "Lab Operators". "actplain" has no such entry
  // and is reported by the common name of its issuer, "Action Publisher". The sibling is refused
  // in spite of its matching server name, and unsigned text is refused without an exception.
  const Case cases[] = {
      {pki.Sign(kAction, "actoperator", {"actpublisher", "registrar384"}), true, "Lab Operators"},
      {pki.Sign(kAction, "actplain", {"actpublisher", "registrar384"}), true, "Action Publisher"},
      {tampered, false, ""},
      {pki.Sign(kAction, "actsibling", {"registrar384"}), false, ""},
      {kAction, false, ""},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so the empty name expected of a refusal shows that nothing was filled
    // in.
    std::string signer;
    EXPECT_EQ(Site::VerifyActionSignature(site, UText(c.text), signer), c.verified) << c.text.substr(0, 200);
    EXPECT_EQ(signer, c.signer);
  }
}

// Certificates in the site folder join the search for signers and change nothing for a good one.
TEST_F(ActionSignatureTest, SiteFolderCertificatesJoinTheSignerSearch) {
  TestPKI& pki = TestPKI::Instance();
  // With no chain carried along, the message itself does not bring the signer's issuer; the first
  // check passes before the site folder holds any certificate.
  const std::string bare = pki.Sign(kAction, "actoperator", {});
  std::string signer;
  EXPECT_TRUE(Site::VerifyActionSignature(site, UText(bare), signer));
  WriteFile(site->SiteFolder().Text() + "/publisher_crt.dat", pki.PEM("actpublisher"));
  EXPECT_TRUE(Site::VerifyActionSignature(site, UText(bare), signer));
  EXPECT_EQ(signer, "Lab Operators");
}

// The two failures differ in kind: a null site is an ordinary false, while a site whose folder is
// gone raises. The text is the same well-signed one in both calls, so the signature can't be the
// cause.
TEST_F(ActionSignatureTest, NoSiteIsFalseAndAMissingSiteFolderRaises) {
  const std::string text = TestPKI::Instance().Sign(kAction, "actoperator", {"actpublisher", "registrar384"});
  std::string signer;
  EXPECT_FALSE(Site::VerifyActionSignature(nullptr, UText(text), signer));
  std::filesystem::remove_all(site->SiteFolder().Text());
  EXPECT_THROW(Site::VerifyActionSignature(site, UText(text), signer), FileIOError);
}

}  // namespace
