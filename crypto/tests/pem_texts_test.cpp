// Key, certificate, request and name texts against what the openssl program reads and
// prints, and private-key files under passwords in two encodings.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include <sys/stat.h>

#include "crypto/pem_texts.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/tests/signing_fixture.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

// The trailing 2>&1 joins error output to the result, so when openssl fails its message shows up
// in the compared string. It binds only to the last command of the line.
std::string InFolder(const Material& m, const std::string& command) {
  return TestPeer::Run("cd '" + m.folder.Path() + "' && " + command + " 2>&1");
}

std::string Fingerprint(const std::string& file, const Material& m) {
  return InFolder(m, "openssl x509 -noout -fingerprint -sha256 -in " + file);
}

TEST(PEMTexts, KeysMatchWhatTheOpenSSLProgramWrites) {
  const Material m;
  EXPECT_EQ(WithModule([&] {
              OwnedKey key = m.Key("s.key");
              std::string report;
              const std::string pem = PrivateKeyToPEMString(key.get());
              if (pem != InFolder(m, "openssl pkey -in s.key")) report += "private PEM differs|";
              // EVP_PKEY_eq returns 1 for equal keys, 0 for different ones and a negative number
              // when it can't compare them, so anything but 1 is a failure.
              if (EVP_PKEY_eq(ReadPrivateKeyFromMemory(UText(pem)).get(), key.get()) != 1) report += "no round trip|";
              const std::string pub = PublicKeyToPEMString(key.get());
              if (pub != InFolder(m, "openssl pkey -in s.key -pubout")) report += "public PEM differs|";
              // The comparison looks at the public parts, so a key read from the public PEM can
              // equal the full private key.
              if (EVP_PKEY_eq(ReadPublicKeyFromMemory(UText(pub)).get(), key.get()) != 1) report += "no public trip|";
              try {
                ReadPublicKeyFromMemory(UText("not a key"));
                report += "garbage read|";
              } catch (const PEMReadPublicKeyFailed&) {
              }
              // An empty result is also what a body that dies early gives, so success is spelled
              // out as ok.
              return report.empty() ? std::string("ok") : report;
            }),
            "ok");
}

TEST(PEMTexts, CertificatesAndStacksKeepTheirFingerprints) {
  const Material m;
  EXPECT_EQ(WithModule([&] {
              std::string report;
              OwnedX509 signer = m.Certificate("s.pem");
              WriteAll(m.folder.File("ours.pem"), X509ToPEMString(signer.get()));
              if (Fingerprint("ours.pem", m) != Fingerprint("s.pem", m)) report += "fingerprint differs|";
              const std::string text = X509ToTextAndPEMString(signer.get());
              if (text.rfind("Certificate:\n", 0) != 0 || !Contains(text, ReadAll(m.folder.File("s.pem"))))
                report += "text form|";

              OwnedX509 ca = m.Certificate("ca.pem"), second = m.Certificate("t.pem");
              OwnedX509Stack stack = StackOf({ca.get(), signer.get(), second.get()});
              // A span is a start index and an end index that is itself left out: {0, 1} gives
              // just ca.pem and {2, 1} is empty. An end of -1 or one past the stack, such as 100,
              // means up to the last certificate, and a start of -1 means from the first.
              const struct {
                X509StackSpan span;
                std::string expected;
              } spans[] = {{{-1, -1}, "ca.pem s.pem t.pem"}, {{2, 1}, ""}, {{0, 100}, "ca.pem s.pem t.pem"},
                           {{1, -1}, "s.pem t.pem"}, {{0, 1}, "ca.pem"}};
              for (const auto& s : spans) {
                std::string expected;
                // The names are walked in stack order, and each file's text is followed by one
                // more newline, which the code under test must write as well.
                for (const char* name : {"ca.pem", "s.pem", "t.pem"})
                  if (Contains(s.expected, name)) expected += ReadAll(m.folder.File(name)) + "\n";
                if (X509StackToPEMString(stack.get(), s.span) != expected) report += "span " + s.expected + "|";
              }
              if (!Contains(X509StackToTextString(stack.get(), {1, 2}), "Subject: CN=Signer")) report += "text span|";

              const std::string two = ReadAll(m.folder.File("s.pem")) + ReadAll(m.folder.File("t.pem")) + "trailer\n";
              // The trailer line holds no PEM start, so reading must stop there without failing
              // and keep the two certificates found.
              OwnedX509Stack read = ReadX509StackFromMemory(UText(two));
              if (sk_X509_num(read.get()) != 2 || X509_cmp(sk_X509_value(read.get(), 1), second.get()) != 0)
                report += "stack read|";
              if (X509_cmp(X509FromPEMBytes(UText(two)).get(), signer.get()) != 0) report += "first of two|";
              try {
                ReadX509StackFromMemory(UText("no certificate here\n"));
                report += "empty stack read|";
              } catch (const PEMReadX509Failed&) {
              }
              return report.empty() ? std::string("ok") : report;
            }),
            "ok");
}

TEST(PEMTexts, RequestsStillVerifyAfterTheRoundTrip) {
  const Material m;
  EXPECT_EQ(WithModule([&] {
              // The self-signature covers the encoded request body, so openssl can verify the
              // rewritten file only if reading and writing left that body unchanged.
              OwnedX509Req request = ReadX509ReqFromMemory(UText(ReadAll(m.folder.File("s.csr"))));
              WriteAll(m.folder.File("ours.csr"), X509ReqToPEMString(request.get()));
              std::string report = InFolder(m, "openssl req -verify -noout -in ours.csr");
              try {
                ReadX509ReqFromMemory(UText(ReadAll(m.folder.File("s.pem"))));
                report += "|a certificate read as a request";
              } catch (const PEMReadX509_REQ_Failed&) {
              }
              return report;
            }),
            "Certificate request self-signature verify OK\n");
}

TEST(PEMTexts, NameTextIsTheOneLineFormWithoutSpacesAroundEquals) {
  TempFolder folder;
  // The second subject has a comma and quotes, which the one-line form must quote or escape, and
  // bytes outside ASCII. The third repeats CN, so order and duplicates must survive. The first
  // comes out as C=US, CN=host.
  const char* subjects[] = {"/C=US/CN=host", "/C=DE/O=Acme, Inc./OU=R+D/CN=h\xC3\xA9st \"q\"",
                            "/CN=first/CN=second/emailAddress=a@b.example"};
  for (const char* subject : subjects) {
    // Without -out the certificate goes to standard output; standard error is dropped to keep
    // progress text out of the PEM. The subject stands in single quotes, so it can't contain one
    // itself.
    const std::string pem = TestPeer::Run("cd '" + folder.Path() +
                                          "' && openssl req -x509 -utf8 -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
                                          "-nodes -keyout k.pem -days 1 -subj '" +
                                          subject + "' 2>/dev/null");
    const std::string expected = TestPeer::TrimTrailingNewlines(TestPeer::RunWithStdin(
        "openssl x509 -noout -subject -nameopt oneline,-space_eq", pem));
    OwnedBIO bio = NewMemoryBIO(UText(pem));
    OwnedX509 certificate = ReadX509FromPEM(bio.get());
    EXPECT_EQ("subject=" + X509NameToText(X509_get_subject_name(certificate.get())), expected) << subject;
  }
}

// A key under a password typed in ISO-8859-1 opens with the UTF-8 form of that password.
TEST(PEMTexts, KeyFileOpensWithTheUTF8FormOfALatin1Password) {
  const Material m;
  WriteAll(m.folder.File("latin1.pw"), "caf\xE9\n");
  InFolder(m, "openssl pkcs8 -topk8 -v2 aes-256-cbc -in s.key -passout file:latin1.pw -out latin1.key");
  // The locale is built in the test's own folder, so the run doesn't depend on it being installed;
  // LOCPATH later points the C library there.
  InFolder(m, "mkdir -p locales && localedef -i en_US -f ISO-8859-1 locales/en_US.ISO-8859-1");
  EXPECT_EQ(WithModule([&] {
              const FileLocation file(m.folder.File("latin1.key"));
              std::string report;
              // Under UTF-8 the typed bytes differ from the UTF-8 form: neither try matches.
              std::setlocale(LC_CTYPE, "C.UTF-8");
              report += CanReadPrivateKeyFile(file, UText("caf\xC3\xA9")) ? "utf8 locale opens|" : "";
              ::setenv("LOCPATH", m.folder.File("locales").c_str(), 1);
              // setlocale returns null when the locale can't be loaded, for instance because
              // localedef failed; the returned text then names that cause instead of a key error.
              if (!std::setlocale(LC_CTYPE, "en_US.ISO-8859-1")) return std::string("no ISO-8859-1 locale");
              // In this locale the character that is C3 A9 in UTF-8 is the single byte E9, so
              // converting the given password yields the one the file was encrypted with.
              OwnedKey key = ReadPrivateKeyFile(file, UText("caf\xC3\xA9"));
              if (EVP_PKEY_eq(key.get(), m.Key("s.key").get()) != 1) report += "another key|";
              report += PrivateKeyFileOpens(file, UText("caf\xE9")) ? "" : "latin1 bytes fail|";
              report += CanReadPrivateKeyFile(file, UText("cafe")) ? "wrong password opens|" : "";
              try {
                ReadPrivateKeyFile(file, UText("cafe"));
              } catch (const ReadPrivateKeyFailed&) {
                // Written only when the exception arrives, so the expected text proves both the
                // refusal and that no earlier check added to the report.
                report += "refused";
              }
              return report;
            }),
            "refused");
}

TEST(PEMTexts, RewritingAKeyFileReplacesItWholeOrNotAtAll) {
  const Material m;
  // The key gets a folder of its own so that the later listing shows anything a rewrite leaves
  // beside it.
  InFolder(m, "mkdir keys && openssl pkcs8 -topk8 -in s.key -passout pass:old -out keys/client.key");
  const std::string before = ReadAll(m.folder.File("keys/client.key"));
  EXPECT_EQ(WithModule([&] {
              const FileLocation file(m.folder.File("keys/client.key"));
              std::string report;
              try {
                RewritePrivateKeyFile(file, UText("wrong"), UText("new"));
                report += "wrong password rewrote|";
              } catch (const ReadPrivateKeyFailed&) {
              }
              // The comparison is on raw bytes, so even a re-encryption under the same password,
              // with its new salt, would show.
              if (ReadAll(m.folder.File("keys/client.key")) != before) report += "changed by a failure|";
              RewritePrivateKeyFile(file, UText("old"), UText("n\xC3\xA9w"));
              return report;
            }),
            "");
  EXPECT_EQ(InFolder(m, "openssl pkey -noout -in keys/client.key -passin pass:old >/dev/null 2>&1 || echo refused"),
            "refused\n");
  // printf turns the octal escapes 303 and 251 into the bytes C3 A9, so the new file must be
  // encrypted under the UTF-8 form of the password.
  EXPECT_EQ(InFolder(m, "openssl pkey -in keys/client.key -passin pass:$(printf 'n\\303\\251w')"),
            InFolder(m, "openssl pkey -in s.key"));
  EXPECT_EQ(InFolder(m, "ls keys"), "client.key\n");
  EXPECT_EQ(InFolder(m, "stat -c %a keys/client.key"), "600\n");
}

}  // namespace
