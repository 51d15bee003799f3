// Mastheads signed with openssl smime -sign by signers of the test deployment, parsed into the
// record: accepted, and refused for each reason a masthead can be refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "crypto/signing_digest_settings.h"
#include "sites/masthead.h"
#include "sites/masthead_reading.h"
#include "sites/masthead_signature_policy.h"
#include "sites/testing/test_pki.h"

namespace {

using SitesTest::Authority;
using SitesTest::TestPKI;

// The version line is not counted as an operator: the list has two entries, and bob is at index 1.
constexpr char kOperators[] =
    "version=2\r\n"
    ":seq=1:cn=alice:type=Operator:dbname=a1:actions=Enable:\r\n"
    ":seq=2:cn=bob:type=Master:dbname=b2:actions=Disable:\r\n";

// The multipart/related masthead body, with `headers` (CR LF lines) among its headers.
std::string MastheadBody(const std::string& headers) {
  // The given headers must end in CR LF, because the text after them starts with the empty line
  // that closes the header block. The body has no gather URL of its own, so a caller has to supply
  // one for the action rule to read.
  return "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
         "X-Tarnel-Site-Name: ActionSite\r\n"
         "Organization: Test Org\r\n" +
         headers +
         "\r\n--mh\r\n"
         "Content-Type: text/plain\r\n\r\n"
         "Welcome to the site.\r\n"
         "--mh\r\n"
         "Content-Type: text/plain\r\n"
         "Content-ID: operator-list\r\n\r\n" +
         kOperators +
         "\r\n--mh--\r\n";
}

// The host is partly in capitals while the signers' label says server.example, so accepting this
// masthead also shows that the comparison ignores case.
const std::string kGather = "X-Tarnel-Site-Gather-Url: http://SERVER.example:52311/cgi-bin/gather?id=1\r\n";

// Signers of the test deployment, made once.
struct Signers {
  // A registrar has to be issued before the signers that name it, so "testregistrar" comes before
  // "undertest" and "mastrelregistrar" before the two Mastrel signers. registrar384, registrar256
  // and foreignregistrar are not issued here and have to exist in the TestPKI already.
  Signers() {
    TestPKI& pki = TestPKI::Instance();
    pki.Issue("action", "/O=Test Org/CN=Action Site Signer/name=Server:server.example", "registrar384", 101);
    pki.Issue("action256", "/O=Test Org/CN=Action Signer 256/name=Server:server.example", "registrar256", 102);
    pki.Issue("stranger", "/O=Test Org/CN=Stranger/name=Server:server.example", "foreignregistrar", 103);
    pki.Issue("elsewhere", "/O=Test Org/CN=Elsewhere/name=Server:other.example", "registrar384", 104);
    pki.Issue("testregistrar", "/O=Test Deployment/CN=Test VuzazuVede Registrar: x", "root384", 105,
              Authority("sha384"));
    pki.Issue("mastrelregistrar", "/O=Test Deployment/CN=MastrelSite Registrar: Test", "root384", 107,
              Authority("sha384"));
    // The backslash keeps the slash inside the value; a bare slash would start the next name
    // field. The label therefore reads GatherURL:cgi-bin/gather.
    pki.Issue("mastrel", "/O=Test Org/CN=Mastrel Signer/name=Sitename:ActionSite/name=GatherURL:cgi-bin\\/gather",
              "mastrelregistrar", 108);
    pki.Issue("mastrelhttp",
              "/O=Test Org/CN=Mastrel Signer/name=Sitename:ActionSite/name=GatherURL:http:\\/\\/server.example\\/gather",
              "mastrelregistrar", 109);
    pki.Issue("undertest", "/O=Test Org/CN=Under Test/name=Server:server.example", "testregistrar", 106);
  }
};

const Signers& TheSigners() {
  // A local static is built on the first call and kept for the rest of the run, so the
  // certificates are issued once, however many tests sign with them.
  static const Signers signers;
  return signers;
}

std::string Write(const std::string& name, const std::string& bytes) {
  const std::string path = TestPKI::Instance().File(name);
  // Binary mode keeps the CR LF pairs and the signed bytes unchanged. The unnamed stream closes at
  // the end of the statement, so the file is complete before anyone parses it, and a repeated name
  // replaces the earlier file.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// "parsed", or the class name of what the parse threw.
std::string ParseOutcome(Masthead& masthead, const std::string& path, std::string* cause = nullptr) {
  GuardReceiverBase guard;
  try {
    masthead.Parse(FileLocation(path), FileLocation(path), guard);
    return "parsed";
  } catch (const NoAuthorizedSignature& refused) {
    // Just this refusal fills `cause`; after any other outcome the caller's string is unchanged.
    // An exception of another type leaves the function and fails the test.
    if (cause) *cause = std::string(refused.GetMessage().View());
    return "NoAuthorizedSignature";
  } catch (const InvalidMastheadError&) {
    return "InvalidMastheadError";
  }
}

std::string Signed(const std::string& body, const std::string& signer = "action", const char* digest = "sha256",
                   const std::vector<std::string>& chain = {"registrar384"}) {
  // The signers must exist before Sign() looks one up by name. `chain` names the registrars sent
  // along, so a caller that changes the signer usually has to change it too.
  TheSigners();
  return TestPKI::Instance().Sign(body, signer, chain, digest);
}

TEST(MastheadParse, AcceptsAnActionSiteMastheadAndFillsTheRecord) {
  const std::string path = Write("good.kvmh", Signed(MastheadBody(kGather + "X-Tvk-Action-Lock-Omit-Site: one\r\n")));
  Masthead masthead;
  ASSERT_EQ(ParseOutcome(masthead, path), "parsed");
  EXPECT_EQ(masthead.loadState, MastheadLoadState::Loaded);
  // Kind 2 belongs to an action site and kind 1 to a Mastrel site, as the gather URL cases below
  // show.
  EXPECT_EQ(masthead.registrarKind, 2);
  EXPECT_EQ(masthead.authorityName, "Action Site Signer");
  EXPECT_EQ(masthead.siteName, "ActionSite");
  EXPECT_EQ(masthead.organization, "Test Org");
  // The masthead has no header for the interval, so this is the default.
  EXPECT_EQ(masthead.updateInterval, MastheadHeaderSet::kOneDay);
  EXPECT_EQ(masthead.fillCount, 1u);
  EXPECT_TRUE(masthead.partRanges.image.IsEmpty());
  EXPECT_TRUE(masthead.partRanges.encryptionCertificate.IsEmpty());

  // The parts are found in the file itself.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const MastheadPartRange text = masthead.partRanges.text;
  // Finding the text at offset 0 shows that the range starts at the part's content, after its
  // headers, and counts from the start of the file and not of the signed body.
  EXPECT_EQ(bytes.substr(text.start, text.end - text.start).find("Welcome to the site."), 0u);
  OperatorList operators;
  ASSERT_TRUE(masthead.ReadOperatorList(FileLocation(path), operators));
  ASSERT_EQ(operators.Size(), 2u);
  EXPECT_EQ(operators.At(1).cn, "bob");

  // A second parse into the same record counts again and keeps one copy of each omitted site.
  ASSERT_EQ(ParseOutcome(masthead, path), "parsed");
  EXPECT_EQ(masthead.fillCount, 2u);
  EXPECT_EQ(masthead.actionLockOmittedSites.size(), 1u);
}

TEST(MastheadParse, RefusesWhatTheSignatureDoesNotCover) {
  std::string message = Signed(MastheadBody(kGather));
  const std::size_t at = message.find("ActionSite");
  ASSERT_NE(at, std::string::npos);
  // One letter of the site name changes and the length does not, so the message still splits into
  // the same parts and the signature check has to refuse it.
  message[at] = 'X';
  Masthead masthead;
  std::string cause;
  EXPECT_EQ(ParseOutcome(masthead, Write("tampered.kvmh", message), &cause), "NoAuthorizedSignature") << cause;
  // A refused parse must not leave the record marked as loaded.
  EXPECT_EQ(masthead.loadState, MastheadLoadState::NotLoaded);
}

TEST(MastheadParse, RefusesSignersTheDeploymentDidNotRegister) {
  struct Case {
    const char* name;
    std::string message;
    const char* cause;
  };
  // Each signed case spoils one thing. The stranger has the right server label under a foreign
  // registrar, "elsewhere" has the right registrar with another host's label, and the sha1 case
  // uses the signer that is accepted with sha256. The cause text then tells which check refused
  // it.
  const Case cases[] = {
      {"foreign registrar", Signed(MastheadBody(kGather), "stranger", "sha256", {"foreignregistrar"}), "X509VerifyError"},
      {"server label of another host", Signed(MastheadBody(kGather), "elsewhere"), "UnacceptableMastheadType"},
      {"registrar named for tests", Signed(MastheadBody(kGather), "undertest", "sha256", {"testregistrar"}),
       "UnacceptableMastheadType"},
      {"sha1 signature", Signed(MastheadBody(kGather), "action", "sha1"), "Digest Algorithm \"sha1\" not allowed"},
      {"no envelope", MastheadBody(kGather), ""},
  };
  for (const Case& c : cases) {
    Masthead masthead;
    std::string cause;
    EXPECT_EQ(ParseOutcome(masthead, Write("refused.kvmh", c.message), &cause), "NoAuthorizedSignature") << c.name;
    EXPECT_NE(cause.find(c.cause), std::string::npos) << c.name << ": " << cause;
  }
}

TEST(MastheadParse, GatherURLMustNameAServer) {
  struct Case {
    std::string gather;
    const char* signer;
    const char* registrar;
    const char* outcome;
    int kind;
  };
  // The action rule wants a host, so a relative URL reaches the check only from a Mastrel site,
  // whose signer names its gather URL exactly.
  const Case cases[] = {
      {"cgi-bin/gather", "mastrel", "mastrelregistrar", "InvalidMastheadError", 0},
      {"http://server.example/gather", "mastrelhttp", "mastrelregistrar", "parsed", 1},
      {"file://server.example/etc/gather", "action", "registrar384", "InvalidMastheadError", 0},
      {"FILE://Server.Example/etc/gather", "action", "registrar384", "InvalidMastheadError", 0},
      {"https://server.example/gather", "action", "registrar384", "parsed", 2},
  };
  for (const Case& c : cases) {
    const std::string body = MastheadBody("X-Tarnel-Site-Gather-Url: " + c.gather + "\r\n");
    Masthead masthead;
    std::string cause;
    // InvalidMastheadError, as opposed to NoAuthorizedSignature, shows that the signature was
    // accepted and the URL itself was refused. That holds for the relative URL and for both
    // spellings of the file scheme.
    EXPECT_EQ(ParseOutcome(masthead, Write("gather.kvmh", Signed(body, c.signer, "sha256", {c.registrar})), &cause),
              c.outcome)
        << c.gather << " " << cause;
    // Kind 0 marks the refused cases, for which no registrar kind is checked.
    if (c.kind) {
      EXPECT_EQ(masthead.registrarKind, c.kind) << c.gather;
    }
  }
}

TEST(MastheadParse, LocationStandsInForAMissingGatherURL) {
  // The action rule reads the gather URL's host, so a masthead with only a location is one of
  // a Mastrel site: its rule does not apply here, and the signer is refused.
  Masthead masthead;
  const std::string body = MastheadBody("X-Tarnel-Site-Location: http://server.example/site\r\n");
  EXPECT_EQ(ParseOutcome(masthead, Write("location.kvmh", Signed(body))), "NoAuthorizedSignature");
}

TEST(MastheadParse, HeadersOfTheOuterEnvelopeAreIgnored) {
  // These two lines join the envelope's own headers, outside the signed content. The signature
  // still holds, so the parse succeeds, but the values must come from the signed body: the site
  // name stays "ActionSite" and the report URL stays empty.
  const std::string message = "X-Tarnel-Site-Name: Outer\r\nX-Tarnel-Site-Report-Url: http://evil/\r\n" +
                              Signed(MastheadBody(kGather));
  Masthead masthead;
  ASSERT_EQ(ParseOutcome(masthead, Write("outer.kvmh", message)), "parsed");
  EXPECT_EQ(masthead.siteName, "ActionSite");
  EXPECT_TRUE(masthead.reportUrl.empty());
}

TEST(MastheadParse, AcceptedKindsAndRootsDecide) {
  const std::string path = Write("kinds.kvmh", Signed(MastheadBody(kGather)));
  // Works one level below Masthead::Parse so that the accepted kinds can be chosen. The same file
  // is read with each value, so a different result can come just from `kinds`.
  const auto read = [&](std::int32_t kinds) -> std::string {
    GuardReceiverBase guard;
    MastheadHeaderSetMaker maker(guard);
    MastheadHeaderSet headers;
    maker.SetOutput(headers, 2);
    MastheadSignaturePolicy policy;
    PKCS7MessageSet set;
    try {
      ParseMastheadFile(FileLocation(path), maker, set, SignaturePolicy::AddTrustedRoots(policy, headers, kinds));
      // The signer's type is taken from the message set, which the parse has to fill first.
      return MastheadSignerType(set) == MastheadSignerKind::ActionSite ? "action site" : "other";
    } catch (const NoAuthorizedSignature& refused) {
      return std::string(refused.GetMessage().View());
    }
  };
  EXPECT_EQ(read(MastheadKinds::kEveryMasthead), "action site");
  EXPECT_EQ(read(MastheadKinds::kActionSiteAlternate), "action site");
  EXPECT_NE(read(MastheadKinds::kMastrelSite).find("UnacceptableMastheadType"), std::string::npos);

  // The SHA-256 root is trusted only while sha256 signs.
  Masthead masthead;
  // The message is signed with sha384 and just its registrar leads to the SHA-256 root. When the
  // digests are then limited to sha384, the message digest is still allowed, so the refusal comes
  // from the root.
  const std::string under256 = Write("root256.kvmh", Signed(MastheadBody(kGather), "action256", "sha384", {"registrar256"}));
  EXPECT_EQ(ParseOutcome(masthead, under256), "parsed");
  SigningDigestSettings& digests = TheSigningDigestSettings();
  digests.Set(SigningDigestSettings::DefaultDownloadDigests(), DigestAlgorithmList{"sha384"}, false);
  std::string cause;
  EXPECT_EQ(ParseOutcome(masthead, under256, &cause), "NoAuthorizedSignature");
  // The settings are shared by the whole process, so later tests would otherwise run with sha384
  // alone. The checks above use EXPECT, which carries on after a failure, so a failed check does
  // not skip this reset.
  digests.ResetToDefaults();
}

}  // namespace
