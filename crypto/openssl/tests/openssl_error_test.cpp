/*
 * Checks the text that failure exceptions build from OpenSSL's per-thread error queue. The tests
 * queue known errors, construct a failure, and compare its text with the reasons joined by "; "
 * and followed by the class name in parentheses. The queue is shared state that outlives a single
 * test, so the tests that compare texts begin by clearing it.
 */
#include <gtest/gtest.h>

#include <string>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/evperr.h>
#include <openssl/pemerr.h>

#include "crypto/openssl/openssl_error.h"
#include "platform/exceptions/exception_pl.h"

namespace {

// The qualified call bypasses virtual dispatch, so this gives the base text without the queued
// reasons.
std::string ClassName(const DebuggableException& failure) { return failure.DebuggableException::what(); }

unsigned long Queue(int library, int reason) {
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  ERR_raise(library, reason);
  // Peeking leaves the entry queued for the failure under test; the newest entry is the one just
  // raised, whatever was queued before it.
  return ERR_peek_last_error();
}

TEST(OpenSSLError, EmptyQueueGivesTheClassName) {
  ERR_clear_error();
  NewBIOFailed failure;
  EXPECT_EQ(std::string(failure.what()), ClassName(failure));
  EXPECT_NE(ClassName(failure).find("NewBIOFailed"), std::string::npos);
  EXPECT_EQ(failure.GetMessage().View(), ClassName(failure));
}

TEST(OpenSSLError, JoinsEveryQueuedReasonAndEmptiesTheQueue) {
  ERR_clear_error();
  const unsigned long first = Queue(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM);
  const unsigned long second = Queue(ERR_LIB_PEM, PEM_R_NO_START_LINE);
  BIOWriteFailed failure;
  ASSERT_NE(ERR_reason_error_string(first), nullptr);
  ASSERT_NE(ERR_reason_error_string(second), nullptr);
  const std::string expected = std::string(ERR_reason_error_string(first)) + "; " + ERR_reason_error_string(second) +
                               " (" + ClassName(failure) + ")";
  EXPECT_EQ(std::string(failure.what()), expected);
  // Zero means an empty queue: building the text has consumed both entries.
  EXPECT_EQ(ERR_peek_error(), 0u);
  EXPECT_EQ(failure.GetMessage().View(), expected);
}

TEST(OpenSSLError, CodeWithoutReasonStringGivesTheNullReasonText) {
  ERR_clear_error();
  const unsigned long code = Queue(ERR_LIB_USER, 4000);
  ASSERT_EQ(ERR_reason_error_string(code), nullptr);
  FlushBIOFailed failure;
  EXPECT_EQ(std::string(failure.what()), "Error reason string is null, code = " + std::to_string(code) + ".\n (" +
                                             ClassName(failure) + ")");
}

TEST(OpenSSLError, TextIsReadOnceAndTravelsWithCopies) {
  ERR_clear_error();
  Queue(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM);
  PKCS7SignatureVerifyFailed failure;
  const std::string first = failure.what();
  // Queued after the text was first read, so it must not appear in the failure or in its copy.
  Queue(ERR_LIB_PEM, PEM_R_NO_START_LINE);
  EXPECT_EQ(std::string(failure.what()), first);
  const PKCS7SignatureVerifyFailed copy(failure);
  EXPECT_EQ(std::string(copy.what()), first);
  ERR_clear_error();

  // Carried as its own class with its text through the caught-exception registry.
  std::unique_ptr<CaughtException> caught;
  try {
    throw failure;
  } catch (...) {
    caught = CaptureCurrentException();
  }
  EXPECT_EQ(std::string(caught->what()), first);
  try {
    caught->Rethrow();
    FAIL();
  } catch (const PKCS7SignatureVerifyFailed& rethrown) {
    EXPECT_EQ(std::string(rethrown.what()), first);
  }
}

TEST(OpenSSLError, FipsReadFailureIsAPrivateKeyReadFailure) {
  // EXPECT_THROW also accepts a derived class, so these lines prove the inheritance that a handler
  // for the broader type relies on.
  EXPECT_THROW(throw DisabledForFIPSReadFailed(), ReadPrivateKeyFailed);
  EXPECT_THROW(throw ReadPrivateKeyFailed(), OpenSSLError);
}

}  // namespace
