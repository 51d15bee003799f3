/*
 * Checks digest computation, digest values and digest names against each other and against the
 * openssl command. OpenSSLHashReceiver takes bytes between Begin and GetHashValue and yields an
 * OpenSSLHashValue, which pairs the bytes with an algorithm NID. The same kind of value can be set
 * from raw bytes or hex text, so a stated digest can be compared with a computed one. The name
 * tests cover the parsing that turns spellings such as RSA-SHA256 into those NIDs.
 */
#include <gtest/gtest.h>

#include <string>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "data/codecs/hex_decoder.h"
#include "testsupport/peer.h"
#include "xml/mime/digest_names.h"
#include "xml/mime/file_digests.h"

namespace {

TEST(OpenSSLHashReceiver, MatchesOpenSSLDgstForEveryAlgorithm) {
  if (!TestPeer::Available("openssl")) GTEST_SKIP() << "openssl not installed";
  const std::string bytes = TestPeer::Bytes(100000, 7);
  for (const char* name : {"md5", "sha1", "sha224", "sha256", "sha384", "sha512"}) {
    OpenSSLHashReceiver receiver(EVP_get_digestbyname(name));
    receiver.Begin();
    // 4093 is not a multiple of the 64 or 128 byte blocks of these digests, so pieces end inside
    // blocks. The last one is shorter: 100000 - 24 * 4093 = 1768 bytes.
    for (std::size_t at = 0; at < bytes.size(); at += 4093)
      receiver.Receive(UText(bytes.data() + at, std::min<std::size_t>(4093, bytes.size() - at)));
    receiver.End();
    const OpenSSLHashValue& value = receiver.GetHashValue();
    const std::string theirs =
        TestPeer::RunWithInputFile(std::string("openssl dgst -") + name + " -r \"$IN\" | cut -d' ' -f1", bytes);
    // The command's output ends with a line feed, which ToHexString does not add.
    EXPECT_EQ(value.ToHexString() + "\n", theirs) << name;
    EXPECT_EQ(value.AlgorithmName().AsUText().View(), name);
    EXPECT_EQ(value.Algorithm(), EVP_MD_get_type(EVP_get_digestbyname(name)));
  }
}

TEST(OpenSSLHashReceiver, FinishesOnceUntilMoreArrives) {
  OpenSSLHashReceiver receiver(EVP_sha256());
  receiver.Begin();
  receiver.Receive(UText("abc"));
  receiver.End();
  // A copy is needed here: GetHashValue returns a reference to the receiver's own value, which
  // changes when more bytes arrive.
  const OpenSSLHashValue first = receiver.GetHashValue();
  EXPECT_EQ(first.length, 32u);
  EXPECT_EQ(first.algorithm, 672);
  EXPECT_EQ(first.ToHexString(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(first.ToHexBuffer().AsUText().View(), first.ToHexString());
  // Equal addresses show that repeated calls hand out the same stored value.
  EXPECT_EQ(&receiver.GetHashValue(), &receiver.GetHashValue());
  EXPECT_TRUE(receiver.GetHashValue() == first);

  // More bytes continue the same digest: "abc" then "def" is the digest of "abcdef".
  receiver.Receive(UText("def"));
  OpenSSLHashReceiver whole(EVP_sha256());
  DataReceiver::ReceiveWhole(whole, UText("abcdef"));
  EXPECT_TRUE(receiver.GetHashValue() == whole.GetHashValue());
  EXPECT_FALSE(receiver.GetHashValue() == first);

  // Begin starts over.
  receiver.Begin();
  receiver.Receive(UText("abc"));
  // No End was called since Begin, so GetHashValue finishes the digest by itself.
  EXPECT_TRUE(receiver.GetHashValue() == first);
}

TEST(OpenSSLHashReceiver, RefusesDigestsOutsideTheSix) {
  // SHA3-256 also gives 32 bytes, so length cannot tell it from SHA-256; it is refused by its NID.
  // Digesting itself succeeds, and the refusal comes only when the value is asked for.
  OpenSSLHashReceiver receiver(EVP_sha3_256());
  DataReceiver::ReceiveWhole(receiver, UText("abc"));
  try {
    receiver.GetHashValue();
    FAIL();
  } catch (const OpenSSLBadHashValueAlgorithm& failure) {
    EXPECT_EQ(failure.GetMessage().View(), "Bad OpenSSLHashValue algorithm NID (" +
                                               std::to_string(EVP_MD_get_type(EVP_sha3_256())) + ")");
  }
  OpenSSLHashReceiver none(nullptr);
  // A null digest is accepted by the constructor and fails at Begin.
  EXPECT_THROW(none.Begin(), NewDigestBIOFailed);
  // Nothing is digested before Begin.
  OpenSSLHashReceiver unstarted(EVP_sha1());
  EXPECT_THROW(unstarted.Receive(UText("x")), BIOWriteFailed);
  EXPECT_THROW(unstarted.GetHashValue(), OpenSSLDigestError);
  // OpenSSL keeps its error queue per thread, so entries left by these deliberate failures could
  // otherwise surface in a later test.
  ERR_clear_error();
}

TEST(OpenSSLHashValue, SetValuesCompareByAlgorithmAndBytes) {
  const std::string bytes(32, 'x');
  OpenSSLHashValue a, b, cleared, other;
  a.Assign(UText(bytes), 672);
  // The name is resolved to its NID first, so SHA-256 and 672 give equal values.
  b.AssignByName(UText(bytes), "SHA-256");
  EXPECT_TRUE(a == b);
  other.Assign(UText(bytes), 673);
  EXPECT_FALSE(a == other);
  // An unset value does not even equal itself, so two missing digests can never pass as a match.
  EXPECT_FALSE(cleared == cleared);
  EXPECT_THROW(cleared.Algorithm(), OpenSSLNoAlgorithm);
  EXPECT_THROW(cleared.AlgorithmName(), InvalidHashAlgorithmNID);
  EXPECT_EQ(cleared.ToHexString(), "");

  OpenSSLHashValue tooLong;
  // 64 bytes, the size of SHA-512, is the most a value holds. With 65 the algorithm is recorded
  // but no bytes are, which leaves the value unset, and nothing is thrown.
  tooLong.Assign(UText(std::string(65, 'y')), 64);
  EXPECT_EQ(tooLong.algorithm, 64);
  EXPECT_EQ(tooLong.length, 0u);
  EXPECT_FALSE(tooLong.IsSet());

  OpenSSLHashValue md5;
  md5.Assign(UText("0123456789abcdef"), 4);
  EXPECT_EQ(md5.AlgorithmName().AsUText().View(), "md5");
  try {
    // An unusable NID throws, in contrast to too many bytes.
    md5.Assign(UText("x"), 0);
    FAIL();
  } catch (const OpenSSLBadHashValueAlgorithm& failure) {
    EXPECT_EQ(failure.GetMessage().View(), "Bad OpenSSLHashValue algorithm NID (0)");
  }
  EXPECT_THROW(md5.AssignByName(UText("x"), "sha2"), OpenSSLBadHashValueAlgorithm);
  EXPECT_STREQ(OpenSSLNoAlgorithm().what(), "No algorithm specified in OpenSSLHashValue.");
}

TEST(OpenSSLHashValue, ReadFromHexTextToCompareWithAComputedOne) {
  OpenSSLHashReceiver receiver(EVP_sha256());
  receiver.Begin();
  receiver.Receive(UText("abc"));
  receiver.End();
  const std::string hex = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  // The hex text is in upper case, while ToHexString writes lower case; the comparison works on
  // the decoded bytes.
  EXPECT_TRUE(HashValueFromHexText(UText(hex), NID_sha256) == receiver.GetHashValue());
  EXPECT_TRUE(HashValueFromHexTextAndName(UText(hex), UText("SHA-256")) == receiver.GetHashValue());
  // The 32 bytes are accepted under sha384 although that digest has 48; the values differ because
  // their algorithms do.
  EXPECT_FALSE(HashValueFromHexTextAndName(UText(hex), UText("sha384")) == receiver.GetHashValue());
  // A last unpaired digit and everything past 64 bytes are not read.
  EXPECT_EQ(HashValueFromHexText(UText("abc"), NID_md5).ToHexString(), "ab");
  // 130 digits would make 65 bytes. Reading ends after 64, so the invalid letters at the end are
  // never reached and do not throw.
  EXPECT_EQ(HashValueFromHexText(UText(std::string(130, 'f') + "zz"), NID_sha512).length, 64u);
  // Separators are not skipped: a hyphen among the digits is an error.
  EXPECT_THROW(HashValueFromHexText(UText("a-b0"), NID_md5), InvalidHexDigit);
  EXPECT_THROW(HashValueFromHexTextAndName(UText("ab"), UText("crc32")), OpenSSLBadHashValueAlgorithm);
}

TEST(DigestNames, ParsesTheNamesOfTheSixAlgorithms) {
  // Letter case, an rsa- or pgp- prefix and a hyphen after sha make no difference. Anything left
  // over, such as a trailing blank or x, gives 0, as does a name without its number.
  const struct {
    const char* name;
    int nid;
  } cases[] = {
      {"SHA256", 672}, {"sha-256", 672}, {"RSA-SHA256", 672}, {"pgp-sha1", 64}, {"MD5", 4},     {"pgp-MD5", 4},
      {"Sha-512", 674}, {"sha-1", 64},   {"sha224", 675},     {"SHA-384", 673}, {"sha_256", 0}, {"sha256 ", 0},
      {"sha2", 0},      {"rsa-", 0},     {"", 0},             {"sh", 0},        {"sha", 0},     {"rsa-md5x", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDigestAlgorithm(c.name), c.nid) << c.name;
    EXPECT_EQ(IsDigestAlgorithmName(c.name), c.nid != 0) << c.name;
  }
}

TEST(DigestNames, ShortNamesAndSignatureDigests) {
  EXPECT_STREQ(DigestAlgorithmShortName(675), "sha224");
  EXPECT_TRUE(IsKnownDigestCode(674));
  EXPECT_FALSE(IsKnownDigestCode(0));
  try {
    // An unknown NID throws and does not return a null pointer, so callers need no null check.
    DigestAlgorithmShortName(1234);
    FAIL();
  } catch (const InvalidHashAlgorithmNID& failure) {
    EXPECT_EQ(failure.GetMessage().View(), "Invalid hash algorithm NID (1234)");
  }
  EXPECT_EQ(InvalidHashAlgorithmName("md4").GetMessage().View(), "Invalid hash algorithm name (md4)");
  EXPECT_EQ(DigestAlgorithm::FromName("sha-384"), 673);
  EXPECT_THROW(DigestAlgorithm::FromName("whirlpool"), OpenSSLBadHashValueAlgorithm);

  // Each pair is a signature NID and the expected digest NID. 668 and 669 lead to 672 and 673,
  // both 0 and 4 lead to 64, which is SHA-1, and 672 is already a digest and comes back unchanged.
  const int cases[][2] = {{65, 64}, {4, 64}, {0, 64}, {668, 672}, {669, 673}, {670, 670}, {671, 671}, {672, 672}};
  for (const auto& c : cases) EXPECT_EQ(DigestNIDForSignatureNID(c[0]), c[1]) << c[0];
}

}  // namespace
