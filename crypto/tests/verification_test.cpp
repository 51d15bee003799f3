/*
 * Checks certificate verification and the trust store against a small set of certificates made
 * with the openssl command. TestPKI builds the files in a temporary folder, and PKI() shares one
 * instance among the tests. Verdict verifies a leaf through the code under test, while
 * OpenSSLVerdict asks the command about the same files, so the two results can be compared. The
 * other tests cover the exception classes, the agent callback, and the filling, configuring and
 * copying of stores. A test that uses the certificates must first assert Ready(), because a failed
 * build is only recorded and not raised.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <typeinfo>

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include "crypto/client_certificate_version.h"
#include "crypto/openssl/bio.h"
#include "crypto/system_object_ids.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/x509_crl.h"
#include "crypto/x509_store.h"
#include "crypto/x509_verify_error.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

// A root, an intermediate and its CA database, an intermediate without certificate signing in
// its key usage, and leaves: valid, expired without and with the client-certificate version,
// not yet valid, revoked (with the intermediate's CRL from `openssl ca -gencrl`), and one issued
// by the intermediate that may not sign certificates. Made once with the openssl command.
class TestPKI {
 public:
  TestPKI() {
    // The script is a raw string reopened twice to insert the folder path and the object
    // identifier, so the sequence of a closing parenthesis and a double quote must not occur in
    // its shell text. The here-document for ca.cnf is unquoted, so the shell would expand a dollar
    // sign in it. Order matters: inter.pem must exist before issue runs, and the CRL is made after
    // the revocation so that it lists the revoked leaf. The expired and future leaves have fixed
    // dates; the future one starts in 2040.
    const std::string script = R"(set -e
cd ")" + folder_.Path() + R"("
mkdir issued; touch index.txt; echo 1000 > serial; echo 01 > crlnumber
cat > ca.cnf <<CONF
[ca]
default_ca = inter
[inter]
dir = .
database = index.txt
new_certs_dir = issued
serial = serial
crlnumber = crlnumber
default_md = sha256
policy = any
unique_subject = no
certificate = inter.pem
private_key = inter.key
default_crl_days = 30
[any]
commonName = supplied
[leaf]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf_v1]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)" + DottedText(TVKClientCertificateVersionObjectId()) + R"( = ASN1:INTEGER:1
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[bad_ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CONF
for k in root inter bad leaf; do openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $k.key 2>/dev/null; done
openssl req -x509 -new -key root.key -subj "/CN=Test Root" -days 3650 -addext "keyUsage=critical,keyCertSign,cRLSign" -out root.pem
intermediate() {
  openssl req -new -key $1.key -subj "/CN=Test $1" -out $1.csr
  openssl x509 -req -in $1.csr -CA root.pem -CAkey root.key -set_serial $2 -days 3650 -extfile ca.cnf -extensions $3 -out $1.pem 2>/dev/null
}
intermediate inter 2 ca_ext
intermediate bad 3 bad_ca_ext
issue() { openssl req -new -key leaf.key -subj "/CN=$1" -out $1.csr; openssl ca -config ca.cnf -batch -notext -in $1.csr -out $1.pem -extensions $2 "${@:3}" 2>/dev/null; }
issue valid leaf -days 3650
issue expired leaf -startdate 20200101000000Z -enddate 20210101000000Z
issue expired_v1 leaf_v1 -startdate 20200101000000Z -enddate 20210101000000Z
issue future leaf -startdate 20400101000000Z -enddate 20410101000000Z
issue revoked leaf -days 3650
openssl ca -config ca.cnf -revoke revoked.pem 2>/dev/null
openssl ca -config ca.cnf -gencrl -out crl.pem 2>/dev/null
openssl req -new -key leaf.key -subj "/CN=wrong usage" -out wrong.csr
openssl x509 -req -in wrong.csr -CA bad.pem -CAkey bad.key -set_serial 77 -days 365 -extfile ca.cnf -extensions leaf -out wrong_usage.pem 2>/dev/null
echo done)";
    WriteAll(folder_.File("make.sh"), script);
    // Bash is named explicitly because the script uses its "${@:3}" slice to pass on the extra
    // date options. Error output is merged in so that Log() can show it.
    log_ = TestPeer::Run("bash '" + folder_.File("make.sh") + "' 2>&1");
    // The word is echoed last, and set -e ends the script at the first failing command, so finding
    // it means that the whole set was made.
    ready_ = log_.find("done") != std::string::npos;
  }

  bool Ready() const { return ready_; }
  // What making it printed.
  const std::string& Log() const { return log_; }
  std::string File(const std::string& name) const { return folder_.File(name); }

  // Each call reads and decodes the file again, so two calls for one name give equal certificates
  // in separate objects. AddIfAbsentKeepsOneCopy makes use of that.
  OwnedX509 Certificate(const std::string& name) const {
    const std::string pem = ReadAll(File(name + ".pem"));
    OwnedBIO bio = NewMemoryBIO(UText(pem));
    return ReadX509FromPEM(bio.get());
  }
  OwnedX509CRL RevocationList() const {
    const std::string pem = ReadAll(File("crl.pem"));
    OwnedBIO bio = NewMemoryBIO(UText(pem));
    // The function returns a new object, which the owner takes over. The null arguments mean no
    // object to reuse and no password callback.
    return OwnedX509CRL(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
  }

  // The first error `openssl verify` reports for the leaf (0 when it verifies).
  int OpenSSLVerdict(const std::string& leaf, bool crlCheck) const {
    // Only the root is trusted. Both intermediates are offered as untrusted helpers, the same
    // arrangement that Verdict builds in memory.
    std::string command = "openssl verify -CAfile '" + File("root.pem") + "' -untrusted '" + File("inter.pem") +
                          "' -untrusted '" + File("bad.pem") + "'";
    // This option checks the leaf alone for revocation, so the intermediate's CRL is enough and
    // none from the root is needed.
    if (crlCheck) command += " -crl_check -CRLfile '" + File("crl.pem") + "'";
    int status = 0;
    const std::string output = TestPeer::Run(command + " '" + File(leaf + ".pem") + "' 2>&1", &status);
    std::smatch match;
    // A line such as "error 10 at 0 depth lookup" gives 10. The search stops at the first match,
    // so later errors do not count.
    if (std::regex_search(output, match, std::regex("error (\\d+) at"))) return std::stoi(match[1]);
    // Without such a line the exit status decides. The -1 equals no expected value in the table,
    // so a command that failed for another reason cannot pass as a verdict.
    return status == 0 ? 0 : -1;
  }

  // Our verification of the leaf against the same files: 0, or the X509VerifyError code.
  int Verdict(const std::string& leaf, bool crlCheck, bool lenient = false) const {
    OwnedX509Store store = NewX509Store();
    OwnedX509 root = Certificate("root");
    X509Store::AddCertificate(store.get(), root.get());
    if (crlCheck) {
      OwnedX509CRL crl = RevocationList();
      X509Store::AddCRL(store.get(), crl.get());
      // Having the CRL in the store does not cause a check by itself; this flag makes verification
      // consult it.
      X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK);
    }
    if (lenient) X509_STORE_set_verify_cb(store.get(), AgentVerifyCallback);
    OwnedX509Stack untrusted = NewX509Stack();
    // The temporary owner ends with this statement, so the code relies on the stack holding a
    // reference of its own.
    X509Stack::Push(untrusted.get(), Certificate("inter").get());
    X509Stack::Push(untrusted.get(), Certificate("bad").get());
    OwnedX509 target = Certificate(leaf);
    try {
      OwnedX509Stack chain = VerifyX509Certificate(store.get(), target.get(), untrusted.get(), X509_PURPOSE_ANY);
      // A successful chain starts with the leaf and ends with the trusted root. X509_cmp compares
      // contents, so it does not matter whether the chain holds the same objects.
      EXPECT_EQ(X509_cmp(sk_X509_value(chain.get(), 0), target.get()), 0);
      EXPECT_EQ(X509_cmp(sk_X509_value(chain.get(), sk_X509_num(chain.get()) - 1), root.get()), 0);
      return 0;
    } catch (const X509VerifyGenericError& failure) {
      // Catching the base class covers results with a class of their own as well as those without,
      // and the code is available in both cases.
      return failure.code;
    }
  }

 private:
  // The files are read at each call of Certificate or a verdict method, so the folder has to live
  // as long as this object.
  TempFolder folder_;
  bool ready_ = false;
  std::string log_;
};

const TestPKI& PKI() {
  // Built on the first call, so the openssl commands run once per process, whichever test comes
  // first.
  static const TestPKI pki;
  return pki;
}

}  // namespace

// Each verdict is compared twice: with the openssl command, and with a fixed code that would
// reveal both sides going wrong together. The revoked leaf appears with and without the CRL check,
// so that only the check explains its two results.
TEST(CertificateVerification, VerdictsMatchOpenSSLVerify) {
  ASSERT_TRUE(PKI().Ready()) << PKI().Log();
  struct Case {
    const char* leaf;
    bool crlCheck;
    int expected;
  } cases[] = {
      {"valid", false, 0},
      {"valid", true, 0},
      {"expired", false, X509_V_ERR_CERT_HAS_EXPIRED},
      {"expired_v1", false, X509_V_ERR_CERT_HAS_EXPIRED},
      {"future", false, X509_V_ERR_CERT_NOT_YET_VALID},
      {"revoked", false, 0},
      {"revoked", true, X509_V_ERR_CERT_REVOKED},
      // An issuer whose key usage leaves out certificate signing is no CA.
      {"wrong_usage", false, X509_V_ERR_INVALID_CA},
  };
  for (const Case& c : cases) {
    // The verdicts are plain numbers, so the trace names the leaf in a failure message.
    SCOPED_TRACE(std::string(c.leaf) + (c.crlCheck ? " with CRL check" : ""));
    const int ours = PKI().Verdict(c.leaf, c.crlCheck);
    EXPECT_EQ(ours, PKI().OpenSSLVerdict(c.leaf, c.crlCheck));
    EXPECT_EQ(ours, c.expected);
  }
  // Failed verifications can leave entries in OpenSSL's error queue for this thread; clearing it
  // keeps them from later tests.
  ERR_clear_error();
}

TEST(CertificateVerification, FailuresRaiseTheirOwnClass) {
  ASSERT_TRUE(PKI().Ready()) << PKI().Log();
  OwnedX509Store store = NewX509Store();
  X509Store::AddCertificate(store.get(), PKI().Certificate("root").get());
  OwnedX509Stack untrusted = NewX509Stack();
  X509Stack::Push(untrusted.get(), PKI().Certificate("inter").get());
  // The class carries the result as its template argument, and 10 is the value of
  // X509_V_ERR_CERT_HAS_EXPIRED.
  EXPECT_THROW(VerifyX509Certificate(store.get(), PKI().Certificate("expired").get(), untrusted.get(), X509_PURPOSE_ANY),
               X509VerifyError<10>);
  // Without the intermediate the chain has no way to the root.
  EXPECT_THROW(VerifyX509Certificate(store.get(), PKI().Certificate("valid").get(), nullptr, X509_PURPOSE_ANY),
               X509VerifyError<20>);
  // A null store is reported with a class of its own, before the missing intermediate could
  // matter.
  EXPECT_THROW(VerifyX509Certificate(nullptr, PKI().Certificate("valid").get(), nullptr, X509_PURPOSE_ANY),
               NoTrustedCertificates);
}

// The callback lets validity errors pass for leaves without the version extension, both expired
// and not yet valid. With version 1 the same expiry is refused. Revocation and an invalid CA are
// refused even though those leaves carry no version.
TEST(CertificateVerification, AgentCallbackToleratesValidityOfOlderCertificates) {
  ASSERT_TRUE(PKI().Ready()) << PKI().Log();
  // The leaf_v1 section of the script adds the extension with the integer 1. A certificate without
  // it counts as version 0.
  EXPECT_EQ(GetClientCertificateVersion(PKI().Certificate("expired_v1").get()), 1);
  EXPECT_EQ(GetClientCertificateVersion(PKI().Certificate("expired").get()), 0);
  EXPECT_EQ(PKI().Verdict("valid", false, true), 0);
  EXPECT_EQ(PKI().Verdict("future", false, true), 0);
  EXPECT_EQ(PKI().Verdict("expired", false, true), 0);
  EXPECT_EQ(PKI().Verdict("expired_v1", false, true), X509_V_ERR_CERT_HAS_EXPIRED);
  EXPECT_EQ(PKI().Verdict("revoked", true, true), X509_V_ERR_CERT_REVOKED);
  EXPECT_EQ(PKI().Verdict("wrong_usage", false, true), X509_V_ERR_INVALID_CA);
}

TEST(TrustStore, AddIfAbsentKeepsOneCopy) {
  ASSERT_TRUE(PKI().Ready()) << PKI().Log();
  OwnedX509Store store = NewX509Store();
  OwnedX509 root = PKI().Certificate("root");
  EXPECT_FALSE(X509Store::Contains(store.get(), root.get()));
  X509Store::AddIfAbsent(store.get(), root.get());
  // A separately decoded, equal certificate counts as present.
  X509Store::AddIfAbsent(store.get(), PKI().Certificate("root").get());
  EXPECT_TRUE(X509Store::Contains(store.get(), root.get()));
  EXPECT_FALSE(X509Store::Contains(store.get(), PKI().Certificate("inter").get()));
  // Two additions of equal certificates leave one object. The list would also hold CRLs, but none
  // is added here.
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store.get())), 1);
}

TEST(TrustStore, ParametersDecideTheVerification) {
  ASSERT_TRUE(PKI().Ready()) << PKI().Log();
  OwnedX509Store store = NewX509Store();
  X509Store::AddCertificate(store.get(), PKI().Certificate("root").get());
  OwnedX509CRL crl = PKI().RevocationList();
  X509Store::AddCRL(store.get(), crl.get());
  OwnedX509Stack untrusted = StackOf({PKI().Certificate("inter").get()});
  // The CRL is already in the store, yet the revoked leaf verifies because nothing has asked for a
  // CRL check.
  EXPECT_NO_THROW(VerifyX509Certificate(store.get(), PKI().Certificate("revoked").get(), untrusted.get(), X509_PURPOSE_ANY));
  X509_VERIFY_PARAM* parameters = X509_VERIFY_PARAM_new();
  X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_CRL_CHECK);
  X509Store::SetParam(store.get(), parameters);
  // The parameters are freed before the next verification, which therefore relies on the store
  // having its own copy of the flag.
  X509_VERIFY_PARAM_free(parameters);
  EXPECT_THROW(VerifyX509Certificate(store.get(), PKI().Certificate("revoked").get(), untrusted.get(), X509_PURPOSE_ANY),
               X509VerifyError<23>);

  OwnedX509StoreContext context;
  OwnedX509 leaf = PKI().Certificate("revoked");
  InitX509StoreContext(context, store.get(), leaf.get(), untrusted.get());
  // The context refers to the very store it was set up with, not to a duplicate.
  EXPECT_EQ(X509StoreContext::Store(context.get()), store.get());
  EXPECT_THROW(VerifyX509StoreContext(context.get()), X509VerifyError<23>);
  // The error stays readable in the context after the exception has been thrown.
  EXPECT_EQ(X509StoreContext::Error(context.get()), X509_V_ERR_CERT_REVOKED);
}

TEST(TrustStore, AddObjectRefusesOtherTypes) {
  OwnedX509Store store = NewX509Store();
  // A new object holds neither a certificate nor a CRL, which makes it the type to refuse.
  X509_OBJECT* empty = X509_OBJECT_new();
  EXPECT_THROW(X509Store::AddObject(store.get(), empty), AddToX509_STORE_Failed);
  // After the refusal the object still belongs to the caller.
  X509_OBJECT_free(empty);
}

namespace {

// Passes on the decision it is given, so verification behaves as without a callback. The copy test
// only compares its address.
int CountingCallback(int ok, X509_STORE_CTX*) { return ok; }

}  // namespace

// The original gets one certificate, one CRL, a flag, callbacks and application data, and the copy
// must show each of them and reach the same verdicts.
TEST(TrustStore, CopyVerifiesTheSameChainsWithTheSameCallbacks) {
  ASSERT_TRUE(PKI().Ready()) << PKI().Log();
  OwnedX509Store store = NewX509Store();
  X509Store::AddCertificate(store.get(), PKI().Certificate("root").get());
  OwnedX509CRL crl = PKI().RevocationList();
  X509Store::AddCRL(store.get(), crl.get());
  X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK);
  X509_STORE_set_verify_cb(store.get(), AgentVerifyCallback);
  X509_STORE_set_cleanup(store.get(), nullptr);
  // Only the address is compared, so a local variable will do as application data; the copy must
  // hold the same pointer.
  int marker = 0;
  X509_STORE_set_ex_data(store.get(), 4, &marker);

  OwnedX509Store copy = DuplicateX509Store(store.get());
  EXPECT_EQ(X509_STORE_get_verify_cb(copy.get()), &AgentVerifyCallback);
  EXPECT_EQ(X509_STORE_get_ex_data(copy.get(), 4), &marker);
  // One root certificate and one CRL make two objects.
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(copy.get())), 2);
  // Masking leaves just the flag under test, as the parameters may carry others.
  EXPECT_EQ(X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(copy.get())) & X509_V_FLAG_CRL_CHECK,
            static_cast<unsigned long>(X509_V_FLAG_CRL_CHECK));

  OwnedX509Stack untrusted = NewX509Stack();
  X509Stack::Push(untrusted.get(), PKI().Certificate("inter").get());
  // The expired leaf passes only if the agent callback came along, and the revoked one fails only
  // if the CRL and the flag did.
  for (X509_STORE* each : {store.get(), copy.get()}) {
    EXPECT_NO_THROW(VerifyX509Certificate(each, PKI().Certificate("expired").get(), untrusted.get(), X509_PURPOSE_ANY));
    EXPECT_THROW(VerifyX509Certificate(each, PKI().Certificate("revoked").get(), untrusted.get(), X509_PURPOSE_ANY),
                 X509VerifyError<23>);
  }
  // A second callback shows that the copy takes whichever one the store has at that moment.
  X509_STORE_set_verify_cb(store.get(), CountingCallback);
  EXPECT_EQ(X509_STORE_get_verify_cb(DuplicateX509Store(store.get()).get()), &CountingCallback);
}

namespace {

// The callbacks are plain functions without a state argument, so their counts have to live outside
// them. Nothing resets the counters, and one test reads them.
int checkIssuedCalls = 0;
int compareCalls = 0;

int CountingCheckIssued(X509_STORE_CTX*, X509* certificate, X509* issuer) {
  ++checkIssuedCalls;
  // The order of the arguments changes here: the callback gets the certificate first,
  // X509_check_issued wants the issuer first. X509_V_OK means a match and becomes 1.
  return X509_check_issued(issuer, certificate) == X509_V_OK;
}

int CountingCompare(const X509_OBJECT* const* a, const X509_OBJECT* const* b) {
  ++compareCalls;
  // Objects of different types are ordered by type, so a certificate's name is never compared with
  // another kind of object.
  if (X509_OBJECT_get_type(*a) != X509_OBJECT_get_type(*b)) return X509_OBJECT_get_type(*a) - X509_OBJECT_get_type(*b);
  // The types are equal by now, so testing one is enough. Other kinds count as equal among
  // themselves.
  if (X509_OBJECT_get_type(*a) != X509_LU_X509) return 0;
  return X509_NAME_cmp(X509_get_subject_name(X509_OBJECT_get0_X509(*a)), X509_get_subject_name(X509_OBJECT_get0_X509(*b)));
}

}  // namespace

TEST(TrustStore, InstalledIssuerMatchingIsUsedByLaterVerifications) {
  ASSERT_TRUE(PKI().Ready()) << PKI().Log();
  OwnedX509Store store = NewX509Store();
  X509Store::AddCertificate(store.get(), PKI().Certificate("root").get());
  // A second certificate gives the store two entries, so putting them in order takes at least one
  // comparison.
  X509Store::AddCertificate(store.get(), PKI().Certificate("bad").get());
  OwnedX509Stack untrusted = NewX509Stack();
  X509Stack::Push(untrusted.get(), PKI().Certificate("inter").get());

  EXPECT_NO_THROW(VerifyX509Certificate(store.get(), PKI().Certificate("valid").get(), untrusted.get(), X509_PURPOSE_ANY));
  // Before the installation, verifying leaves the store without a matching function of its own.
  EXPECT_EQ(X509_STORE_get_check_issued(store.get()), nullptr);

  IssuerMatching::Install(CountingCheckIssued, CountingCompare);
  EXPECT_NO_THROW(VerifyX509Certificate(store.get(), PKI().Certificate("valid").get(), untrusted.get(), X509_PURPOSE_ANY));
  // Install names no store, so its setting reaches beyond this test and must be taken back. The
  // check before it does not end the test on failure, so this line is still reached.
  IssuerMatching::Install(nullptr, nullptr);
  EXPECT_GT(checkIssuedCalls, 0);
  EXPECT_GT(compareCalls, 0);
  // The store keeps what it was given.
  EXPECT_EQ(X509_STORE_get_check_issued(store.get()), &CountingCheckIssued);
}

TEST(VerifyErrors, EachResultHasItsClassOrTheBase) {
  // A sample of results that have their own class. The typeid of the caught reference gives the
  // class actually thrown, which must not be the bare base.
  for (int code : {2, 3, 9, 10, 23, 32, 50, 79}) {
    try {
      ThrowX509VerifyError(code);
    } catch (const X509VerifyGenericError& failure) {
      EXPECT_EQ(failure.code, code);
      EXPECT_NE(typeid(failure), typeid(X509VerifyGenericError)) << code;
    }
  }
  // These values lie outside or right beside the ones above, such as 24 after 23 or 49 and 51
  // around 50. They arrive as the base class itself with the code kept, even 0 and -1.
  for (int code : {-1, 0, 1, 24, 33, 49, 51, 78, 80}) {
    try {
      ThrowX509VerifyError(code);
    } catch (const X509VerifyGenericError& failure) {
      EXPECT_EQ(failure.code, code);
      EXPECT_EQ(typeid(failure), typeid(X509VerifyGenericError)) << code;
    }
  }
  EXPECT_THROW(ThrowX509VerifyError(10), X509VerifyError<10>);
  EXPECT_THROW(ThrowX509VerifyError(79), X509VerifyError<79>);
  try {
    ThrowX509VerifyError(9);
  } catch (const X509VerifyError<10>&) {
    ADD_FAILURE() << "9 caught as 10";
  } catch (const X509VerifyError<9>& failure) {
    EXPECT_STREQ(failure.what(), typeid(X509VerifyError<9>).name());
  }
}
