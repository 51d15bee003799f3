// Fast questions signed with openssl smime -sign by operators of the test deployment's
// action-site authority, read into their query record: the fields and texts, and every reason
// a question is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include "crypto/openssl/bio.h"
#include "crypto/signed_attributes.h"
#include "crypto/x509_certificate.h"
#include "query/fast/fast_question_maker.h"
#include "query/fast/tests/operator_authority.h"
#include "sites/testing/test_pki.h"

namespace {

using FastQueryTest::OperatorAuthority;
using FastQueryTest::OperatorOptions;
using SitesTest::TestPKI;

constexpr char kPropertyReference[] = "Content-Type: application/x-vantor-zozureva-property-reference\r\n\r\n";

// The signed content: the query's headers, then one part per question.
std::string Content(const std::string& headers, const std::vector<std::string>& questions,
                    const char* partHeader = kPropertyReference) {
  std::string content = "Content-Type: multipart/digest; boundary=\"qq\"\r\n" + headers + "\r\n";
  for (const std::string& question : questions) content += "--qq\r\n" + std::string(partHeader) + question + "\r\n";
  return content + "--qq--\r\n";
}

const std::string kHeaders =
    "Query-Issuer-Name: somebody\r\n"
    "Query-Issuer-Name: alice\r\n"
    "Query-Issuer-IsMO: 0\r\n"
    "Query-Id: 7\r\n"
    "X-Applicable-When: exists file \"/etc/passwd\"\r\n"
    "X-Unknown: ignored\r\n"
    "X-Applicable-When: version of client >= \"9\"\r\n"
    "Query-Context-IsLC: 1\r\n";

// Operators of the authority, issued once.
struct Operators {
  Operators() {
    OperatorAuthority& authority = OperatorAuthority::Instance();
    authority.Issue("alice", "alice");
    authority.Issue("notyet", "not yet", {"400101000000Z", "410101000000Z", false});
    authority.Issue("expiredold", "expired old", {"200101000000Z", "210101000000Z", false});
    authority.Issue("expiredmarked", "expired marked", {"200101000000Z", "210101000000Z", true});
  }
};

void NeedOperators() { static const Operators operators; }

const std::vector<std::string> kOperatorChain = {"authority", "registrar384"};

std::string Signed(const std::string& content, const std::string& signer = "alice",
                   const std::vector<std::string>& chain = kOperatorChain) {
  NeedOperators();
  return OperatorAuthority::Sign(content, signer, chain);
}

// "read", the class of a format or id refusal, or the signature refusal's own text (which
// names its cause).
std::string Read(const std::string& message, FastQuery& record,
                 const PKCS7MessageSet* trust = &OperatorAuthority::Instance().MastheadTrust()) {
  const std::string path = TestPKI::Instance().File("question.eml");
  std::ofstream(path, std::ios::binary) << message;
  FastQuestionSignaturePolicy policy(trust);
  try {
    FastQuestionMaker::ReadFile(FileLocation(path), policy, record);
    return "read";
  } catch (const NoAuthorizedSignature& refused) {
    return std::string(refused.GetMessage().View());
  } catch (const InvalidQuestionID&) {
    return "InvalidQuestionID";
  } catch (const InvalidQuestionFormat&) {
    return "InvalidQuestionFormat";
  }
}

FastQuery Record(std::uint32_t id) {
  FastQuery record;
  record.id = id;
  return record;
}

// The content signed through the library, with the "TVK Action Authorized" attribute set.
std::string SignedWithActionAuthorization(const std::string& content, bool authorized) {
  NeedOperators();
  const TestPKI& pki = TestPKI::Instance();
  OwnedX509 signer = pki.Certificate("alice");
  const std::string keyText = [&] {
    std::ifstream in(pki.File("alice.key"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  OwnedBIO keyBio = NewMemoryBIO(UText(keyText));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr);
  STACK_OF(X509)* chain = sk_X509_new_null();
  for (const std::string& name : kOperatorChain) sk_X509_push(chain, pki.Certificate(name).release());

  const int flags = PKCS7_DETACHED | PKCS7_BINARY | PKCS7_PARTIAL;
  PKCS7* p7 = PKCS7_sign(signer.get(), key, chain, nullptr, flags);
  PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
  X509_ATTRIBUTE* attribute = MakeActionAuthorizedAttribute(authorized);
  X509at_add1_attr(&info->auth_attr, attribute);
  FreeX509Attribute(attribute);
  OwnedBIO data = NewMemoryBIO(UText(content));
  EXPECT_EQ(PKCS7_final(p7, data.get(), flags), 1);

  OwnedBIO again = NewMemoryBIO(UText(content));
  BIO* out = BIO_new(BIO_s_mem());
  EXPECT_EQ(SMIME_write_PKCS7(out, p7, again.get(), flags & ~PKCS7_PARTIAL), 1);
  char* bytes = nullptr;
  const long length = BIO_get_mem_data(out, &bytes);
  std::string message(bytes, static_cast<std::size_t>(length));
  BIO_free(out);
  PKCS7_free(p7);
  sk_X509_pop_free(chain, X509_free);
  EVP_PKEY_free(key);
  return message;
}

void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

TEST(FastQuestionMaker, FillsTheRecordFromASignedQuestion) {
  // Query headers count only in the signed content's own header: not in a question part's...
  std::string message = Signed(Content(kHeaders, {"names of files of folder \"/tmp\"", "first\r\nsecond\r\nthird"},
                                       "Content-Type: application/x-vantor-zozureva-property-reference\r\n"
                                       "Query-Issuer-Name: part\r\nQuery-Id: 8\r\n\r\n"));
  // ...nor in the unsigned envelope's.
  ReplaceOnce(message, "MIME-Version: 1.0", "Query-Issuer-Name: mallory\nX-Applicable-When: false\nMIME-Version: 1.0");
  // A line break of another form inside the signed content still verifies: the digest is of
  // the CR LF form, and the question text is joined with CR LF whatever the break was.
  ReplaceOnce(message, "first\r\n", "first\n");
  FastQuery record = Record(7);
  ASSERT_EQ(Read(message, record), "read");
  EXPECT_EQ(record.id, 7u);
  EXPECT_EQ(record.issuerName, "alice");
  EXPECT_EQ(record.issuerIsMasterOperator, "0");
  EXPECT_EQ(record.clientContext, "1");
  EXPECT_EQ(record.applicability, (std::vector<std::string>{"exists file \"/etc/passwd\"", "version of client >= \"9\""}));
  EXPECT_EQ(record.questions, (std::vector<std::string>{"names of files of folder \"/tmp\"", "first\r\nsecond\r\nthird"}));
  EXPECT_TRUE(record.answers.empty());
  EXPECT_EQ(record.state, FastQuery::ApplicabilityPending);
}

TEST(FastQuestionMaker, ComparesTheIdAsDecimalText) {
  struct Case {
    std::uint32_t id;
    const char* header;
    const char* outcome;
  };
  const Case cases[] = {
      {7, "Query-Id: 7\r\n", "read"},
      {0, "Query-Id: 0\r\n", "read"},
      {4294967295u, "Query-Id: 4294967295\r\n", "read"},
      {7, "Query-Id: 007\r\n", "InvalidQuestionID"},
      {7, "Query-Id: 8\r\n", "InvalidQuestionID"},
      {0, "Query-Id: \r\n", "InvalidQuestionID"},
      {0, "", "InvalidQuestionID"},
      // The last occurrence counts.
      {7, "Query-Id: 8\r\nQuery-Id: 7\r\n", "read"},
  };
  for (const Case& c : cases) {
    FastQuery record = Record(c.id);
    EXPECT_EQ(Read(Signed(Content(std::string("Query-Issuer-Name: alice\r\n") + c.header, {"true"})), record), c.outcome)
        << c.id << " / " << c.header;
  }
  EXPECT_EQ(std::string(InvalidQuestionID().GetMessage().View()),
            "Question ID returned from the server is different from the one received by the notification");
}

TEST(FastQuestionMaker, ChecksTheSignatureBeforeTheId) {
  // Without an id, a good signature still fails on the id; a broken one fails on its signature.
  std::string message = Signed(Content("Query-Issuer-Name: alice\r\n", {"exists file \"/etc/hosts\""}));
  FastQuery record = Record(7);
  EXPECT_EQ(Read(message, record), "InvalidQuestionID");
  ReplaceOnce(message, "/etc/hosts", "/etc/hostz");
  record = Record(7);
  EXPECT_EQ(Read(message, record).rfind("NoAuthorizedSignature", 0), 0u);
}

TEST(FastQuestionMaker, RefusesUnacceptableSigners) {
  NeedOperators();
  TestPKI::Instance().Issue("foreigner", "/O=Test Org/CN=foreigner", "foreignregistrar", 401);
  const std::string content = Content(kHeaders, {"true"});
  struct Case {
    const char* what;
    std::string message;
    const char* outcomeHas;
  };
  std::string flipped = Signed(Content(kHeaders, {"names of files of folder \"/tmp\""}));
  ReplaceOnce(flipped, "/tmp", "/tmq");
  const Case cases[] = {
      {"a flipped byte in a question part", flipped, "PKCS7SignatureVerifyFailed"},
      // The authority itself signs with three certificates: it may publish, but is no operator.
      {"a three-certificate chain", Signed(content, "authority", {"registrar384"}),
       "FileListSignatureAuthorizationDenied"},
      {"TVK Action Authorized false", SignedWithActionAuthorization(content, false), "ActionAuthorizationDenied"},
      {"an expired signer with version mark 1", Signed(content, "expiredmarked"), "X509VerifyError"},
      {"a signer of another deployment", Signed(content, "foreigner", {"foreignregistrar", "foreignroot"}),
       "X509VerifyError"},
  };
  for (const Case& c : cases) {
    FastQuery record = Record(7);
    const std::string outcome = Read(c.message, record);
    EXPECT_EQ(outcome.rfind("NoAuthorizedSignature", 0), 0u) << c.what << ": " << outcome;
    EXPECT_NE(outcome.find(c.outcomeHas), std::string::npos) << c.what << ": " << outcome;
  }
}

TEST(FastQuestionMaker, AcceptsSignersTheLenientCheckForgives) {
  NeedOperators();
  const std::string content = Content(kHeaders, {"true"});
  for (const char* signer : {"notyet", "expiredold"}) {
    FastQuery record = Record(7);
    EXPECT_EQ(Read(Signed(content, signer), record), "read") << signer;
  }
  FastQuery record = Record(7);
  EXPECT_EQ(Read(SignedWithActionAuthorization(content, true), record), "read");
}

TEST(FastQuestionMaker, RefusesWithoutMastheadSignatures) {
  FastQuery record = Record(7);
  const std::string outcome = Read(Signed(Content(kHeaders, {"true"})), record, nullptr);
  EXPECT_NE(outcome.find("NoMastheadSignatureAvailable"), std::string::npos) << outcome;
}

TEST(FastQuestionMaker, RefusesAnotherStructure) {
  const std::string question = Content(kHeaders, {"true"});
  std::string mixed = Signed(question);
  ReplaceOnce(mixed, "multipart/signed", "multipart/mixed");
  FastQuery record = Record(7);
  EXPECT_EQ(Read(mixed, record), "InvalidQuestionFormat");
  // Refused before a header of the signed content is read.
  EXPECT_TRUE(record.issuerName.empty());
  EXPECT_TRUE(record.applicability.empty());

  const std::string cases[] = {
      Signed(Content(kHeaders, {"true", "false"}, "Content-Type: text/plain\r\n\r\n")),
      Signed(Content(kHeaders, {"true"}, "\r\n")),
      Signed("Content-Type: multipart/mixed; boundary=\"qq\"\r\n" + kHeaders + "\r\n--qq\r\n" + kPropertyReference +
             "true\r\n--qq--\r\n"),
      Signed("Content-Type: multipart/digest\r\n" + kHeaders + "\r\n--qq\r\n" + kPropertyReference + "true\r\n--qq--\r\n"),
      Signed(std::string(kPropertyReference) + "true\r\n"),
      question,
  };
  for (const std::string& message : cases) {
    record = Record(7);
    EXPECT_EQ(Read(message, record), "InvalidQuestionFormat") << message;
  }
}

TEST(FastQuestionMaker, TrustsTheBuiltInSha384RegistrarForMastheadsWithoutIt) {
  // A masthead signed under the SHA-256 registrar, and an operator of the same authority (its
  // key and serial, certified again) under the built-in SHA-384 registrar.
  NeedOperators();
  TestPKI& pki = TestPKI::Instance();
  pki.Issue("authority256", "/O=Test Org/CN=Action Site Authority/name=Server:server.example", "registrar256", 501,
            SitesTest::Authority("sha256"));
  pki.Issue("authority384", "/O=Test Org/CN=Action Site Authority/name=Server:server.example", "registrar384", 501,
            SitesTest::Authority("sha256", "authority256"));
  pki.Issue("bob", "/O=Test Org/CN=bob", "authority384", 502);
  pki.Issue("stranger", "/O=Test Org/CN=stranger", "authority", 503);
  const PKCS7MessageSet trust = OperatorAuthority::MastheadSignatures("authority256", {"registrar256"});
  ASSERT_EQ(trust.AuthorizedChainCount(), 1u);

  const std::string content = Content(kHeaders, {"true"});
  FastQuery record = Record(7);
  EXPECT_EQ(Read(Signed(content, "bob", {"authority384", "registrar384"}), record, &trust), "read");
  // Its chain verifies through the built-in certificates, but its authority is not the masthead's.
  record = Record(7);
  const std::string outcome = Read(Signed(content, "stranger", kOperatorChain), record, &trust);
  EXPECT_NE(outcome.find("CertificateNotAuthorizedToPublish"), std::string::npos) << outcome;
}

TEST(FastQuestionMaker, CutsTheReplayedContentTypeTo512Bytes) {
  // The envelope's Content-Type reaches the signed-message reader through a 512-byte copy: a
  // boundary beyond it is lost, and the message no longer splits into its signed parts.
  std::string message = Signed(Content(kHeaders, {"true"}));
  FastQuery record = Record(7);
  std::string padded = message;
  ReplaceOnce(padded, "multipart/signed;", "multipart/signed; x-padding=\"" + std::string(300, 'p') + "\";");
  EXPECT_EQ(Read(padded, record), "read");
  ReplaceOnce(message, "multipart/signed;", "multipart/signed; x-padding=\"" + std::string(600, 'p') + "\";");
  record = Record(7);
  EXPECT_EQ(Read(message, record), "NoVerifiedSignature");
}

}  // namespace
