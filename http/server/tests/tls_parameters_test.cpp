/*
 * Checks the pieces a server TLS context is configured from: splitting one cipher text into its
 * TLS 1.2 and TLS 1.3 parts, the stored cipher setting, the list of supported ciphers and the
 * finite-field Diffie-Hellman keys. ContextFor ties the first to the third by applying the split
 * parts to a real context, whose ciphers are then compared with those the openssl program lists.
 * The setting is also read by several threads while another replaces it. Expected values come from
 * literals here or from openssl.
 */
#include "http/server/tls_parameters.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/server/server_defaults.h"
#include "testsupport/peer.h"
#include "text/strings/text_range_utilities.h"

namespace {

// Written out here and not taken from ServerDefaults, so a change to the default setting fails
// these tests.
const std::string kDefault = "HIGH:!ADH:!AECDH:!kDH:!kECDH:!kRSA:!PSK:!SRP:!SHA1";

TEST(SplitCipherList, EntriesGoToTheirProtocol) {
  // A name goes to the TLS 1.3 side only on an exact match: lower case or an added _X keeps it
  // with the TLS 1.2 ciphers. Blanks around an entry are dropped but empty entries stay, so ":" is
  // two empty entries and comes back as ":", while an empty text gives two empty parts.
  struct Case {
    const char* list;
    const char* tls12;
    const char* tls13;
  } cases[] = {
      {"HIGH:!ADH:!AECDH:!kDH:!kECDH:!kRSA:!PSK:!SRP:!SHA1", "HIGH:!ADH:!AECDH:!kDH:!kECDH:!kRSA:!PSK:!SRP:!SHA1", ""},
      {"TLS_AES_256_GCM_SHA384:HIGH", "HIGH", "TLS_AES_256_GCM_SHA384"},
      {"  HIGH  : TLS_AES_128_GCM_SHA256 ", "HIGH", "TLS_AES_128_GCM_SHA256"},
      {"tls_aes_128_gcm_sha256", "tls_aes_128_gcm_sha256", ""},
      {"HIGH::!SHA1", "HIGH::!SHA1", ""},
      {"TLS_AES_128_CCM_8_SHA256:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_CCM_SHA256",
       "", "TLS_AES_128_CCM_8_SHA256:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_CCM_SHA256"},
      {"TLS_AES_128_GCM_SHA256_X:HIGH+aRSA", "TLS_AES_128_GCM_SHA256_X:HIGH+aRSA", ""},
      {"", "", ""},
      {":", ":", ""},
  };
  for (const Case& c : cases) {
    const CipherListParts parts = SplitCipherList(UText(c.list));
    EXPECT_EQ(parts.tls12Ciphers, c.tls12) << '"' << c.list << '"';
    EXPECT_EQ(parts.tls13Suites, c.tls13) << '"' << c.list << '"';
  }
  // The whole TLS 1.3 default goes to the suites, in its order.
  const CipherListParts suites = SplitCipherList(ServerDefaults::TLS13Suites);
  EXPECT_EQ(suites.tls13Suites, ServerDefaults::TLS13Suites.View());
  EXPECT_EQ(suites.tls12Ciphers, "");
}

// The process locale for the length of a test: the list is kept in its encoding.
class ScopedLocale {
 public:
  // The current name is read before the change and copied into a string, because a later setlocale
  // call may overwrite the buffer it returned.
  explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, name); }
  ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }

 private:
  std::string previous_;
};

TEST(CipherListSetting, EmptyTextRestoresTheDefault) {
  // The bytes C3 A9 used below are one accented letter in UTF-8, so the test needs a locale whose
  // encoding can hold it.
  const ScopedLocale utf8("C.UTF-8");
  CipherListSetting setting;
  EXPECT_EQ(setting.Copy(), kDefault);
  setting.Set(UText("HIGH+aRSA"));
  EXPECT_EQ(setting.Get().AsUText().ToStdString(), "HIGH+aRSA");
  EXPECT_EQ(setting.Copy(), "HIGH+aRSA");
  // "HIGH+aRSA" has 9 characters, so index 9 must be the terminator at which a C function stops
  // reading.
  EXPECT_EQ(setting.Copy().c_str()[9], '\0');
  // Not validated: OpenSSL judges it when a context is made.
  setting.Set(UText("not a cipher \xC3\xA9"));
  EXPECT_EQ(setting.Get().AsUText().ToStdString(), "not a cipher \xC3\xA9");
  setting.Set(UText());
  EXPECT_EQ(setting.Get().AsUText().ToStdString(), kDefault);
  // The process-wide one starts at the default.
  EXPECT_EQ(CipherListSetting::Instance().Copy(), kDefault);
}

TEST(CipherListSetting, ReadersSeeWholeValuesWhileAWriterReplacesThem) {
  CipherListSetting setting;
  // The lengths differ widely, 9, 305 and 50 characters, so a mixture of old and new text would
  // equal none of them. The default has to be among them because a reader may run before the first
  // Set.
  const std::string lists[] = {"HIGH+aRSA", std::string(300, 'A') + ":HIGH", kDefault};
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&, r] {
      // Reader 1 goes through Copy, readers 0 and 2 through Get, so both ways of reading run
      // against the writer.
      while (!stop.load()) {
        const std::string seen = (r % 2) ? setting.Copy() : setting.Get().AsUText().ToStdString();
        if (seen != lists[0] && seen != lists[1] && seen != lists[2]) ++torn;
      }
    });
  for (int i = 0; i < 3000; ++i) setting.Set(UText(lists[i % 3]));
  // Must come before the joins, since the readers loop until they see it.
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST(PthreadError, CarriesTheSystemText) {
  EXPECT_NO_THROW(ThrowIfPthreadError(0));
  try {
    ThrowIfPthreadError(EDEADLK);
    FAIL();
  } catch (const PthreadError& failure) {
    EXPECT_EQ(failure.Code(), EDEADLK);
    // Only the hexadecimal mark is looked for, because the system's wording for an error differs
    // between platforms.
    EXPECT_NE(failure.GetMessage().ToStdString().find("0x"), std::string::npos) << failure.GetMessage().ToStdString();
  }
}

using Context = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

// A server context with the parts of `list` applied as the server applies them.
Context ContextFor(const std::string& list, int maxVersion) {
  Context context(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
  EXPECT_TRUE(context);
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  if (maxVersion) SSL_CTX_set_max_proto_version(context.get(), maxVersion);
  const CipherListParts parts = SplitCipherList(UText(list));
  // An empty part is skipped, which leaves OpenSSL's own list for that protocol in place. The
  // default text names no TLS 1.3 suite, so its case below caps the version at TLS 1.2 to keep the
  // library's suites out of the comparison.
  if (!parts.tls12Ciphers.empty()) {
    EXPECT_EQ(SSL_CTX_set_cipher_list(context.get(), parts.tls12Ciphers.c_str()), 1);
  }
  if (!parts.tls13Suites.empty()) {
    EXPECT_EQ(SSL_CTX_set_ciphersuites(context.get(), parts.tls13Suites.c_str()), 1);
  }
  return context;
}

TEST(ListSupportedCipherNames, MatchesOpensslCiphers) {
  ASSERT_TRUE(TestPeer::Available("openssl"));
  struct Case {
    std::string list;
    int maxVersion;
    std::string openssl;  // the arguments that list the same ciphers
  } cases[] = {
      {kDefault, TLS1_2_VERSION, "-tls1_2 '" + kDefault + "'"},
      {"HIGH+aRSA", TLS1_2_VERSION, "-tls1_2 'HIGH+aRSA'"},
      {"TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384:ECDHE-RSA-AES128-GCM-SHA256", 0,
       "-ciphersuites TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384 'ECDHE-RSA-AES128-GCM-SHA256'"},
  };
  for (const Case& c : cases) {
    const Context context = ContextFor(c.list, c.maxVersion);
    const std::string theirs = TestPeer::TrimTrailingNewlines(TestPeer::Run("openssl ciphers -s " + c.openssl));
    // Joined with colons as openssl prints its list, so the order of the ciphers is compared as
    // well as their names.
    const std::string ours = JoinUTexts(ListSupportedCipherNames(context.get()), UText(":")).AsUText().ToStdString();
    EXPECT_EQ(ours, theirs) << c.list;
    EXPECT_FALSE(ours.empty());
  }
  EXPECT_TRUE(ListSupportedCipherNames(nullptr).empty());
}

// Given a null pointer, EVP_PKEY_get_bn_param allocates the number, so both it and the hex text
// are freed here. A key without a prime gives an empty string.
std::string PrimeHex(EVP_PKEY* key) {
  BIGNUM* prime = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_FFC_P, &prime) != 1) return {};
  char* hex = BN_bn2hex(prime);
  std::string text(hex);
  OPENSSL_free(hex);
  BN_free(prime);
  return text;
}

TEST(MakeFFDHKey, FFDHE3072HasTheGroupsPrime) {
  ASSERT_TRUE(TestPeer::Available("openssl"));
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(MakeFFDHE3072Key(), &EVP_PKEY_free);
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_DH);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 3072);
  char group[32] = {};
  ASSERT_EQ(EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr), 1);
  EXPECT_STREQ(group, "ffdhe3072");
  // The prime of the group as openssl writes it into a public key of its own.
  const std::string theirs = TestPeer::TrimTrailingNewlines(TestPeer::Run(
      "openssl genpkey -algorithm DH -pkeyopt group:ffdhe3072 2>/dev/null | openssl pkey -pubout -outform DER "
      "| openssl asn1parse -inform DER | awk '/d=3/ && /INTEGER/ {sub(/.*:/, \"\"); print; exit}'"));
  // A 3072-bit prime is 3072 / 4 = 768 hex digits. Checking the length first shows a failed
  // pipeline as such and not merely as a different prime.
  EXPECT_EQ(theirs.size(), 768u);
  EXPECT_EQ(PrimeHex(key.get()), theirs);
}

TEST(MakeFFDHKey, OtherGroupsAndUnknownNames) {
  struct Case {
    EVP_PKEY* (*make)();
    int bits;
  } cases[] = {{MakeFFDHE2048Key, 2048}, {MakeFFDHE4096Key, 4096}};
  for (const Case& c : cases) {
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(c.make(), &EVP_PKEY_free);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), c.bits);
  }
  // An unknown group name ends in an exception, so callers get no null key to test for.
  EXPECT_THROW(MakeFFDHKey("ffdhe1024"), OpenSSLError);
}

}  // namespace
