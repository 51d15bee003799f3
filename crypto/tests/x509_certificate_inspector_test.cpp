// Certificates as the inspectors see them: certificate files made by `openssl req` read
// through the cryptography facet, their fields against what `openssl x509` prints (the name
// form with the same flags), and certificates made in memory for the edges: two-digit years,
// version 1, zero and negative serial numbers, names without or with two common names, an
// algorithm the library cannot name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include <openssl/objects.h>

#include "crypto/certificate_data.h"
#include "crypto/tests/crypto_test_context.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace CryptoTest;

// The tests' own way to a certificate value: "test certificate" of a PEM file's path.
X509CertificateRecord TestCertificate(UText path) {
  // The file is read by the current inspector context, through the same ReadCertificateFile call
  // that the first test makes directly on its own context.
  return CurrentInspectorFacet<CryptoInspectorContext>().ReadCertificateFile(FileLocation(path.ToStdString()));
}

struct TestCertificateFile {
  StaticRegistrations<0, 1> r;
  TestCertificateFile() {
    r.Property("test certificate", "test certificates", "", "string", "x509 certificate",
               EvaluatorAdapters::OfDirectObject<&TestCertificate>, nullptr, nullptr);
  }
};
// The object exists for its constructor, which runs during static initialization and so registers
// the property before a test evaluates an expression with it.
const TestCertificateFile testCertificateFile;

// Both sides of the subject and issuer comparisons depend on these flags. There is no dn_rev among
// them, so the parts of a name stay in their encoded order, joined by a comma and a space, or by a
// plus sign with spaces inside a multi-valued part.
const char kNameOptions[] = "esc_2253,esc_ctrl,use_quote,utf8,dump_unknown,dump_der,sep_comma_plus_space";

// What `openssl x509` prints for one option, without its "name=" prefix and the line end.
std::string OpenSSLField(const std::string& file, const std::string& option) {
  const std::string line = TestPeer::TrimTrailingNewlines(
      TestPeer::Run("openssl x509 -in '" + file + "' -noout " + option + " -nameopt " + kNameOptions));
  // The cut is at the first equals sign, so subject=CN=first, CN=second keeps CN=first, CN=second.
  // Without an equals sign, npos + 1 wraps to 0 and the whole line comes back.
  return line.substr(line.find('=') + 1);
}

std::string Lower(std::string text) {
  // The cast to unsigned char matters for bytes above 0x7f, which tolower must not receive as
  // negative numbers.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::int64_t SecondsOf(const std::string& opensslDate) {
  // The -u flag keeps the machine's time zone out of it, and stoll stops at the line end that date
  // prints.
  return std::stoll(TestPeer::Run("date -u -d '" + opensslDate + "' +%s"));
}

X509CertificateRecord Parse(X509* certificate) {
  X509CertificateRecord record;
  ParseCertificateData(record, certificate);
  return record;
}

}  // namespace

TEST(X509CertificateInspector, FieldsOfOpenSSLCertificatesAreOpenSSLs) {
  struct Case {
    const char* subject;
    const char* commonName;
    const char* options;
  };
  // The names cover characters that need quoting or escaping, UTF-8 text, a missing common name,
  // two common names of which the first counts, and two attributes inside one part of the name. A
  // null commonName stands for an expected evaluation error.
  const Case cases[] = {
      {"/C=US/O=O/CN=C", "C", ""},
      {"/C=DE/O=Acme, Inc./OU=a=b;c/CN=caf\xc3\xa9.example", "caf\xc3\xa9.example", "-utf8"},
      {"/O=Only Organisation", nullptr, ""},
      {"/CN=first/CN=second", "first", ""},
      {"/CN=a+OU=b/O=multi", "a", "-multivalue-rdn"},
  };
  InStartedModule([&] {
    TempFolder folder;
    // The context is declared before the guard that was created with its address, so it is
    // destroyed after the guard.
    CryptoTestContext context;
    CompiledGuardPtr guard(CompiledGuard::Create(&context));
    int n = 0;
    for (const Case& c : cases) {
      const std::string file = folder.File("c" + std::to_string(n++) + ".pem");
      // The subject goes to the shell in single quotes, since spaces and the semicolon in a=b;c
      // would otherwise split the command. The key file is overwritten in each round, and only the
      // certificate files are kept apart by number.
      TestPeer::Run(std::string("openssl req -x509 -newkey rsa:2048 -nodes -keyout '") + folder.File("key.pem") +
                    "' -out '" + file + "' -set_serial 171 -days 30 " + c.options + " -subj '" + c.subject +
                    "' 2>/dev/null");
      const std::string of = " of test certificate of \"" + file + "\"";
      std::string fingerprint = OpenSSLField(file, "-fingerprint -sha1");
      // openssl prints the fingerprint as upper-case pairs with colons between them, while the
      // property gives bare lower-case digits.
      fingerprint.erase(std::remove(fingerprint.begin(), fingerprint.end(), ':'), fingerprint.end());
      EXPECT_EQ(Evaluate(*guard, "sha1" + of), "string: " + Lower(fingerprint)) << c.subject;
      // The serial number is shown in hexadecimal: 171 is 10 * 16 + 11, hence ab.
      EXPECT_EQ(Evaluate(*guard, "serial number" + of), "string: ab");
      EXPECT_EQ(Evaluate(*guard, "subject" + of), "string: " + OpenSSLField(file, "-subject")) << c.subject;
      EXPECT_EQ(Evaluate(*guard, "issuer" + of), "string: " + OpenSSLField(file, "-issuer")) << c.subject;
      EXPECT_EQ(Evaluate(*guard, "version" + of), "integer: 3");
      EXPECT_EQ(Evaluate(*guard, "public key algorithm" + of), "string: rsaEncryption");
      EXPECT_EQ(Evaluate(*guard, "signature algorithm" + of), "string: sha256WithRSAEncryption");
      EXPECT_EQ(Evaluate(*guard, "subject common name" + of),
                c.commonName ? "string: " + std::string(c.commonName) : "Error: ArgumentDoesNotExist")
          << c.subject;
      const X509CertificateRecord record = context.ReadCertificateFile(FileLocation(file));
      // The record counts microseconds since 1970 and date prints seconds, hence the factor of
      // 1000000.
      EXPECT_EQ(record.invalidBefore, SecondsOf(OpenSSLField(file, "-startdate")) * 1000000);
      EXPECT_EQ(record.invalidAfter, SecondsOf(OpenSSLField(file, "-enddate")) * 1000000);
      // This checks the two times against the -days 30 given above, without the detour through
      // openssl's printed dates.
      EXPECT_EQ(Evaluate(*guard, "invalid after" + of + " - invalid before" + of), "time interval: 30 days");
    }
    const std::string missing =
        Evaluate(*guard, "subject of test certificate of \"" + folder.File("missing.pem") + "\"");
    // The two failures are kept apart: a path that cannot be opened fails in the file step, and a
    // readable file without a PEM block fails in the PEM step. Only the part of the message that
    // names the step is compared.
    EXPECT_NE(missing.find("BIO_read_filenameFailed)"), std::string::npos) << missing;
    WriteAll(folder.File("not.pem"), "no certificate here\n");
    const std::string notPem = Evaluate(*guard, "subject of test certificate of \"" + folder.File("not.pem") + "\"");
    EXPECT_NE(notPem.find("PEMReadX509Failed)"), std::string::npos) << notPem;
  });
}

TEST(X509CertificateInspector, TwoDigitYearsVersionsAndSerialNumbers) {
  InStartedModule([] {
    // The times have two-digit years, where 50 to 99 mean 19xx and 00 to 49 mean 20xx, so 50 and
    // 49 are the two ends of the range. 1950 lies 7305 days before 1970, which makes -631152000
    // seconds.
    OwnedX509 certificate = MakeCertificate(SharedKey(), "host", "issuer", 0, "500101000000Z", "491231235959Z");
    SignWith(certificate.get(), SharedKey());
    X509CertificateRecord record = Parse(certificate.get());
    EXPECT_EQ(record.invalidBefore, -631152000LL * 1000000);  // the first second of 1950
    EXPECT_EQ(record.invalidAfter, 2524607999LL * 1000000);   // the last second of 2049
    EXPECT_EQ(record.serialNumber.View().ToStdString(), "0");
    EXPECT_EQ(record.version, 3);
    EXPECT_EQ(record.subject.View().ToStdString(), "CN=host");
    EXPECT_EQ(record.issuer.View().ToStdString(), "CN=issuer");
    EXPECT_EQ(record.publicKeyAlgorithm.View().ToStdString(), "id-ecPublicKey");
    EXPECT_EQ(record.signatureAlgorithm.View().ToStdString(), "ecdsa-with-SHA256");
    // A SHA-1 value has 20 bytes, written as two digits each.
    EXPECT_EQ(record.sha1.Length(), 40u);

    // The encoded version is one less than the version people speak of, so 0 here reads back as 1.
    X509SetVersion(certificate.get(), 0);
    ASN1_INTEGER* negative = MakeASN1Integer(-171);
    X509SetSerialNumber(certificate.get(), negative);
    FreeASN1Integer(negative);
    // Version and serial number belong to the signed part, so the certificate is signed again
    // after the changes.
    SignWith(certificate.get(), SharedKey());
    record = Parse(certificate.get());
    EXPECT_EQ(record.version, 1);
    // A negative number is written as a sign and its magnitude, not as two's complement bytes:
    // -171 gives -ab.
    EXPECT_EQ(record.serialNumber.View().ToStdString(), "-ab");
  });
}

TEST(X509CertificateInspector, BadTimesFailAndUnknownAlgorithmsAreEmpty) {
  InStartedModule([] {
    // The start time carries an offset of +0100 instead of the Z for UTC. Making and signing the
    // certificate goes through, and reading the time is what raises.
    OwnedX509 local = MakeCertificate(SharedKey(), "host", "host", 1, "20200101000000+0100", "20400101000000Z");
    SignWith(local.get(), SharedKey());
    EXPECT_THROW(Parse(local.get()), InvalidASN1_TIME);

    OwnedX509 certificate = SelfSigned("host", 2);
    // An identifier the library has no name for, in the signed part's algorithm field.
    ASN1_OBJECT* unknown = OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1);
    // The certificate takes over the identifier here, so it is not freed by the test and stays
    // usable below while the certificate lives. Signing again afterwards would write the real
    // algorithm back over it.
    X509_ALGOR_set0(const_cast<X509_ALGOR*>(X509_get0_tbs_sigalg(certificate.get())), unknown, V_ASN1_NULL, nullptr);
    const X509CertificateRecord record = Parse(certificate.get());
    EXPECT_TRUE(record.signatureAlgorithm.View().IsEmpty());
    EXPECT_EQ(record.publicKeyAlgorithm.View().ToStdString(), "id-ecPublicKey");
    // Asked directly, the name lookup raises for an identifier without a name. The parser above
    // turns the same case into an empty signatureAlgorithm, and the rest of the record is still
    // filled.
    EXPECT_THROW(ObjectNameText(unknown), CertificateDataError);
    EXPECT_THROW(ObjectNameText(nullptr), CertificateDataError);
    EXPECT_THROW(CertificateNameText(nullptr), CertificateDataError);
  });
}
