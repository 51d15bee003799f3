// The TLS failure's message with and without an OpenSSL error queued (checked against the
// openssl program's own text of the code), and the certificate bundle's duplicating copy.
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <string>

#include "crypto/certificate_bundle.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/transportable_errors.h"
#include "testsupport/peer.h"

namespace {

std::string Text(UText text) { return std::string(text.begin, text.Length()); }

// Queues OpenSSL's own failure for a PEM text that is no certificate; answers its code.
unsigned long QueueRealFailure() {
  // Clears older entries first, so the code peeked at below belongs to this failure. Peeking
  // leaves it queued for the Http_err_SSL that is built next.
  ERR_clear_error();
  BIO* memory = BIO_new_mem_buf("not a certificate", -1);
  X509* none = PEM_read_bio_X509(memory, nullptr, nullptr, nullptr);
  BIO_free(memory);
  EXPECT_EQ(none, nullptr);
  return ERR_peek_error();
}

std::string OpenSSLProgramText(unsigned long code) {
  char hex[16];
  // errstr reads the code as hexadecimal.
  std::snprintf(hex, sizeof hex, "%lX", code);
  return TestPeer::TrimTrailingNewlines(TestPeer::Run(std::string("openssl errstr ") + hex));
}

}  // namespace

TEST(HttpErrSSL, MessageCarriesTheQueuedOpenSSLText) {
  ERR_clear_error();
  const Http_err_SSL quiet(UText("SSL failed to set SNI"));
  EXPECT_EQ(Text(quiet.GetMessage()), "SSL failed to set SNI");
  EXPECT_EQ(quiet.OpenSSLCode(), 0u);
  EXPECT_STREQ(quiet.what(), "SSL failed to set SNI");

  const unsigned long code = QueueRealFailure();
  ASSERT_NE(code, 0u);
  const std::string expected = OpenSSLProgramText(code);
  ASSERT_FALSE(expected.empty());
  const Http_err_SSL queued(UText("SSL failed to read the certificate"));
  EXPECT_EQ(queued.OpenSSLCode(), code);
  EXPECT_EQ(Text(queued.GetMessage()), "SSL failed to read the certificate: " + expected);

  // Queued afresh, so this part does not depend on whether building `queued` left the error in
  // place.
  QueueRealFailure();
  // A code passed in is kept as given, here 5, while the text after the colon still comes from the
  // queue.
  const Http_err_SSL withCode(5, UText("SSL failed to complete the handshake"));
  EXPECT_EQ(withCode.OpenSSLCode(), 5u);
  EXPECT_EQ(Text(withCode.GetMessage()), "SSL failed to complete the handshake: " + expected);
  ERR_clear_error();
}

TEST(CertificateBundle, CopyHoldsItsOwnHandles) {
  CertificateBundle original;
  EXPECT_TRUE(original.IsEmpty());
  OwnedKey key = CryptoTest::ECKey();
  OwnedX509 certificate = CryptoTest::MakeCertificate(key.get(), "client", "client", 1);
  CryptoTest::SignWith(certificate.get(), key.get());
  // The bundle takes over the handles, hence release(). The key must have finished signing the
  // certificate before it is given away.
  original.SetClientKey(key.release());
  original.SetClientCertificate(certificate.release());
  original.SetCACertificate(CryptoTest::SelfSigned("authority", 2).release());
  original.SetTrustStore(X509_STORE_new());
  original.options.forceTLS = 1;
  original.options.serverAccepted = 1;

  CertificateBundle copy(original);
  // Different pointers with equal contents: the certificate was duplicated, not shared. The key is
  // checked the same way below.
  EXPECT_NE(copy.clientCertificate, original.clientCertificate);
  EXPECT_EQ(X509_cmp(copy.clientCertificate, original.clientCertificate), 0);
  EXPECT_EQ(X509_cmp(copy.caCertificate, original.caCertificate), 0);
  EXPECT_NE(copy.clientKey, original.clientKey);
  EXPECT_EQ(EVP_PKEY_eq(copy.clientKey, original.clientKey), 1);
  // A handle that was not set stays null in the copy.
  EXPECT_EQ(copy.extraCertificate, nullptr);
  EXPECT_NE(copy.trustStore, nullptr);
  EXPECT_TRUE(copy.options == original.options);

  // The copy outlives the original's handles (the sanitizer build sees any shared one).
  original.Release();
  EXPECT_TRUE(original.IsEmpty());
  // Uses the copied handles after the original's were released; a shared handle would already be
  // freed here.
  EXPECT_EQ(X509_check_private_key(copy.clientCertificate, copy.clientKey), 1);
  CertificateBundle assigned;
  assigned = copy;
  // Self-assignment must keep the contents. Releasing the old handles before copying would leave
  // nothing to copy.
  assigned = assigned;
  EXPECT_EQ(X509_cmp(assigned.caCertificate, copy.caCertificate), 0);
}
