/*
 * Exercises key reading and writing, RSA block encryption, the work buffer, signed hashes and
 * small ASN.1 integers, mostly with one shared RSA key. PEMOf and KeyFromPEM turn keys into text
 * and back in memory, and that text is also what the openssl program gets. Where openssl is not
 * installed, the comparisons with it are left out and the rest still runs. Tests that provoke
 * library failures clear OpenSSL's error queue afterwards, because the queue belongs to the thread
 * and outlives the test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "crypto/asn1_integer.h"
#include "crypto/keys.h"
#include "crypto/openssl/bio.h"
#include "crypto/rsa_blocks.h"
#include "crypto/signed_hash.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/work_buffer.h"
#include "testsupport/peer.h"

namespace {

using CryptoTest::ECKey;
using CryptoTest::ReadAll;
using CryptoTest::TempFolder;
using CryptoTest::WriteAll;

// Takes the writing function as a parameter so that private and public keys share it. The data
// pointer refers to memory inside the BIO, so the text is copied before the BIO is freed on
// return.
std::string PEMOf(void (*write)(BIO*, EVP_PKEY*), EVP_PKEY* key) {
  OwnedBIO memory = NewBIO(BIO_s_mem());
  write(memory.get(), key);
  char* data = nullptr;
  const long length = BIO_get_mem_data(memory.get(), &data);
  return std::string(data, length);
}

// Gives WritePrivateKey the two-argument shape PEMOf expects; with no cipher and no password the
// key is written unencrypted.
void WritePlainPrivateKey(BIO* bio, EVP_PKEY* key) { WritePrivateKey(bio, key, nullptr, UText()); }

OwnedKey KeyFromPEM(const std::string& pem, const std::string& password = "") {
  OwnedBIO bio = NewMemoryBIO(UText(pem));
  return ReadPrivateKey(bio.get(), password);
}

// One 2048-bit key for the whole suite: generating keys is slow.
EVP_PKEY* SharedKey() {
  // Made on the first call and owned by the static, so callers must neither free the pointer nor
  // change the key.
  static OwnedKey key = GenerateRSAKey(2048);
  return key.get();
}


TEST(Keys, PrivateKeysRoundTripThroughEncryptedPEM) {
  EVP_PKEY* key = SharedKey();
  EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
  OwnedBIO out = NewBIO(BIO_s_mem());
  WritePrivateKey(out.get(), key, EVP_aes_256_cbc(), UText("secret"));
  char* data = nullptr;
  const std::string pem(data, BIO_get_mem_data(out.get(), &data));
  EXPECT_NE(pem.find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);

  // Compared with 1 rather than tested for truth, since EVP_PKEY_eq returns negative values for
  // keys it cannot compare.
  EXPECT_EQ(EVP_PKEY_eq(KeyFromPEM(pem, "secret").get(), key), 1);
  EXPECT_THROW(KeyFromPEM(pem, "wrong"), ReadPrivateKeyFailed);
  // A password longer than the library's buffer counts as none.
  EXPECT_THROW(KeyFromPEM(pem, std::string(PEM_BUFSIZE + 1, 'p')), ReadPrivateKeyFailed);
  EXPECT_THROW(KeyFromPEM("not a key"), ReadPrivateKeyFailed);
  ERR_clear_error();

  // The unencrypted form reads without a password and matches openssl's view of the key.
  const std::string plain = PEMOf(WritePlainPrivateKey, key);
  EXPECT_EQ(EVP_PKEY_eq(KeyFromPEM(plain).get(), key), 1);
  if (TestPeer::Available("openssl")) {
    const std::string theirs = TestPeer::RunWithInputFile("openssl pkey -in \"$IN\" -pubout", plain);
    EXPECT_EQ(PEMOf(PEMWritePublicKey, key), theirs);
  }
}

TEST(Keys, PasswordCallbackCopiesOnlyWhatFits) {
  char buffer[8];
  UText password("12345678");
  // Eight characters fill the buffer exactly, so no terminator is stored. With room for seven the
  // result is 0 and not a shortened password.
  EXPECT_EQ(CopyPEMPassword(buffer, 8, 0, &password), 8);
  EXPECT_EQ(std::string(buffer, 8), "12345678");
  EXPECT_EQ(CopyPEMPassword(buffer, 7, 0, &password), 0);
  UText empty;
  EXPECT_EQ(CopyPEMPassword(buffer, 8, 0, &empty), 0);
}

TEST(Keys, KeyWhoseCipherIsUnavailableIsAFipsReadFailure) {
  if (!TestPeer::Available("openssl")) GTEST_SKIP() << "openssl not installed";
  TempFolder folder;
  WriteAll(folder.File("plain.pem"), PEMOf(WritePlainPrivateKey, SharedKey()));
  int status = 0;
  // The separate openssl process writes the key with an old RC2 cipher. Naming any provider turns
  // off the automatic loading of the default one, so both are named.
  TestPeer::Run("openssl pkcs8 -topk8 -v1 PBE-SHA1-RC2-40 -provider legacy -provider default -passout pass:pw -in '" +
                    folder.File("plain.pem") + "' -out '" + folder.File("rc2.pem") + "' 2>/dev/null",
                &status);
  if (status != 0) GTEST_SKIP() << "no legacy provider to write the key";
  EXPECT_THROW(KeyFromPEM(ReadAll(folder.File("rc2.pem")), "pw"), DisabledForFIPSReadFailed);
  ERR_clear_error();
}

TEST(Keys, PublicKeysCopiesAndSizes) {
  EVP_PKEY* key = SharedKey();
  const std::string pem = PEMOf(PEMWritePublicKey, key);
  OwnedBIO in = NewMemoryBIO(UText(pem));
  EXPECT_EQ(EVP_PKEY_eq(ReadPublicKey(in.get()).get(), key), 1);
  OwnedBIO garbage = NewMemoryBIO(UText("garbage"));
  EXPECT_THROW(ReadPublicKey(garbage.get()), PEMReadPublicKeyFailed);
  ERR_clear_error();

  EXPECT_EQ(DuplicatePrivateKey(nullptr), nullptr);
  OwnedKey copy = DuplicatePrivateKey(key);
  EXPECT_NE(copy.get(), key);
  EXPECT_EQ(EVP_PKEY_eq(copy.get(), key), 1);
  OwnedKey ec = ECKey();
  EXPECT_EQ(EVP_PKEY_eq(DuplicatePrivateKey(ec.get()).get(), ec.get()), 1);

  // Returns nothing and raises on refusal, so reaching the next line is the check. 2048 and 4096
  // bits pass; 3072 lies between them and is still refused, so this is a choice of sizes and not a
  // range.
  RequireDefaultKeySize(key);
  RequireDefaultKeySize(GenerateRSAKey(4096).get());
  EXPECT_THROW(RequireDefaultKeySize(GenerateRSAKey(3072).get()), KeyDefaultSizeFailed);
  EXPECT_THROW(RequireDefaultKeySize(nullptr), KeyDefaultSizeFailed);
  // 100 bits is below the smallest RSA key OpenSSL generates.
  EXPECT_THROW(GenerateRSAKey(100), CreatePrivateKeyFailed);
  ERR_clear_error();
}

std::string Bytes(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

TEST(RSABlocks, EncryptsInKeySizedBlocksThatOpenSSLDecrypts) {
  EVP_PKEY* key = SharedKey();
  // OAEP with SHA-1 takes 2 * 20 + 2 = 42 bytes of a 256-byte block, leaving 214 for data. One
  // more byte needs a second block.
  const std::string one = TestPeer::Bytes(214, 1);
  const std::string two = TestPeer::Bytes(215, 2);
  std::vector<unsigned char> out;
  RSAEncrypt(UText(one), out, key);
  EXPECT_EQ(out.size(), 256u);
  // Output is appended: one block from before and two new ones, for 214 and 1 bytes, make 768
  // bytes.
  RSAEncrypt(UText(two), out, key);
  EXPECT_EQ(out.size(), 256u * 3);

  std::vector<unsigned char> back;
  // Decryption sees just a run of 256-byte blocks, so the results of two separate encryptions can
  // be read back as one.
  RSADecrypt(UText(reinterpret_cast<const char*>(out.data()), out.size()), back, key);
  EXPECT_EQ(Bytes(back), one + two);

  if (!TestPeer::Available("openssl")) return;
  TempFolder folder;
  WriteAll(folder.File("key.pem"), PEMOf(WritePlainPrivateKey, key));
  // Each block alone is an OAEP (SHA-1) ciphertext that openssl decrypts.
  for (int block = 0; block < 3; ++block) {
    WriteAll(folder.File("block"), Bytes(std::vector<unsigned char>(out.begin() + 256 * block, out.begin() + 256 * (block + 1))));
    const std::string theirs =
        TestPeer::Run("openssl pkeyutl -decrypt -inkey '" + folder.File("key.pem") +
                      "' -pkeyopt rsa_padding_mode:oaep -in '" + folder.File("block") + "'");
    // The blocks hold 214, 214 and 1 bytes of plain text.
    EXPECT_EQ(theirs, block == 0 ? one : block == 1 ? two.substr(0, 214) : two.substr(214)) << block;
  }
  // And what openssl encrypts, we decrypt.
  const std::string message = "blocks from openssl";
  WriteAll(folder.File("plain"), message);
  const std::string ciphertext = TestPeer::Run("openssl pkeyutl -encrypt -inkey '" + folder.File("key.pem") +
                                               "' -pkeyopt rsa_padding_mode:oaep -in '" + folder.File("plain") + "'");
  ASSERT_EQ(ciphertext.size(), 256u);
  std::vector<unsigned char> decrypted;
  RSADecrypt(UText(ciphertext), decrypted, key);
  EXPECT_EQ(Bytes(decrypted), message);
}

TEST(RSABlocks, FailuresKeepTheBlocksAlreadyDone) {
  EVP_PKEY* key = SharedKey();
  const std::string plain = TestPeer::Bytes(100, 3);
  std::vector<unsigned char> cipher;
  RSAEncrypt(UText(plain), cipher, key);
  // 300 bytes: one valid block and a remainder of 44 that cannot be decrypted. The 100 bytes of
  // the first block stay in the output although the call raises.
  std::string input = Bytes(cipher) + std::string(44, 'x');
  std::vector<unsigned char> out;
  EXPECT_THROW(RSADecrypt(UText(input), out, key), RSA_private_decrypt_failed);
  EXPECT_EQ(Bytes(out), plain);
  ERR_clear_error();

  std::vector<unsigned char> untouched;
  // With empty input the key is not needed, so null is accepted and nothing is appended.
  RSAEncrypt(UText(), untouched, nullptr);
  RSADecrypt(UText(), untouched, nullptr);
  EXPECT_TRUE(untouched.empty());

  OwnedKey ec = ECKey();
  // Three bytes are no whole block either, yet the exception names the key: its type is checked
  // before the data.
  EXPECT_THROW(RSADecrypt(UText("abc"), untouched, ec.get()), NotAnRSAPrivateKey);
  EXPECT_THROW(RSAEncrypt(UText("abc"), untouched, ec.get()), NotAnRSAPublicKey);
  OwnedKey x25519(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
  EXPECT_THROW(RSAEncrypt(UText("abc"), untouched, x25519.get()), NotAnRSAPublicKey);
}

TEST(WorkBuffer, UsesTheCallersStorageUntilMoreIsNeeded) {
  char storage[16];
  // The second argument is the room wanted at the start. 8 fits the 16 bytes lent by the caller,
  // so nothing is allocated.
  WorkBuffer buffer(MutableUText(storage, sizeof storage), 8);
  EXPECT_EQ(buffer.Room().begin, storage);
  std::memcpy(buffer.Room().begin, "abcd", 4);
  // Bytes copied into Room() count as written only after Advance, which also moves Room() forward.
  buffer.Advance(4);
  // Reserve takes a total and not an addition: 4 bytes are written and 16 is still satisfied by
  // the 16 there are.
  buffer.Reserve(16);
  EXPECT_EQ(buffer.Room().begin, storage + 4);
  // 20 exceeds 16, so the capacity doubles to 32 and the written bytes move along, leaving 28
  // free.
  buffer.Reserve(20);
  EXPECT_EQ(buffer.Capacity(), 32u);
  EXPECT_EQ(buffer.Written().View(), "abcd");
  EXPECT_EQ(buffer.Room().Length(), 28u);
  // Doubling 32 would give 64, too little for 100, so the capacity becomes exactly what was asked.
  buffer.Reserve(100);
  EXPECT_EQ(buffer.Capacity(), 100u);
  EXPECT_EQ(buffer.Written().View(), "abcd");

  WorkBuffer large(MutableUText(storage, sizeof storage), 40);
  EXPECT_NE(large.Room().begin, storage);
  EXPECT_EQ(large.Room().Length(), 40u);
}

TEST(SignedHash, SignsAndVerifiesLikeOpenSSL) {
  EVP_PKEY* key = SharedKey();
  const std::string data = TestPeer::Bytes(5000, 4);
  char storage[512];
  WorkBuffer out(MutableUText(storage, sizeof storage));
  MakeSignedHash(out, UText(data), EVP_sha256(), key);
  EXPECT_EQ(out.Written().Length(), 256u);
  // Raises when the signature does not match, so returning is success.
  VerifySignedHash(UText(data), out.Written(), EVP_sha256(), key);
  // Copied out because ecOut below is given the same storage.
  const std::string signature(out.Written().View());
  // The next three calls each change one thing: the data, the digest, then the key.
  EXPECT_THROW(VerifySignedHash(UText(data + "x"), UText(signature), EVP_sha256(), key), VerifySignedHashFailed);
  EXPECT_THROW(VerifySignedHash(UText(data), UText(signature), EVP_sha1(), key), VerifySignedHashFailed);
  OwnedKey ec = ECKey();
  EXPECT_THROW(VerifySignedHash(UText(data), UText(signature), EVP_sha256(), ec.get()), VerifySignedHashFailed);
  ERR_clear_error();

  // An EC key signs the data with the digest it is given too.
  WorkBuffer ecOut(MutableUText(storage, sizeof storage));
  MakeSignedHash(ecOut, UText(data), EVP_sha256(), ec.get());
  VerifySignedHash(UText(data), ecOut.Written(), EVP_sha256(), ec.get());

  if (!TestPeer::Available("openssl")) return;
  TempFolder folder;
  WriteAll(folder.File("pub.pem"), PEMOf(PEMWritePublicKey, key));
  WriteAll(folder.File("sig"), signature);
  WriteAll(folder.File("data"), data);
  EXPECT_EQ(TestPeer::Run("openssl dgst -sha256 -verify '" + folder.File("pub.pem") + "' -signature '" +
                          folder.File("sig") + "' '" + folder.File("data") + "'"),
            "Verified OK\n");
}

TEST(SignedHash, TooLittleRoomFailsBeforeHashing) {
  char storage[300];
  WorkBuffer out(MutableUText(storage, sizeof storage));
  // 200 bytes are left and the signature needs 256. The call raises instead of enlarging the
  // buffer, and the written length stays at 100.
  out.Advance(100);
  EXPECT_THROW(MakeSignedHash(out, UText("data"), EVP_sha256(), SharedKey()), MakeSignedHashFailed);
  EXPECT_EQ(out.Written().Length(), 100u);
}

TEST(ASN1Integers, HoldSmallNumbers) {
  ASN1_INTEGER* five = MakeASN1Integer(5);
  EXPECT_EQ(ASN1IntegerValue(five), 5);
  SetASN1Integer(five, -7);
  EXPECT_EQ(ASN1IntegerValue(five), -7);
  // 2^40 does not fit in 32 bits. It is reported as -1 and not cut down to its low 32 bits, which
  // are zero.
  ASN1_INTEGER_set_int64(five, std::int64_t{1} << 40);
  EXPECT_EQ(ASN1IntegerValue(five), -1);
  FreeASN1Integer(five);
  FreeASN1Integer(nullptr);
  EXPECT_EQ(ASN1IntegerValue(nullptr), 0);
}

}  // namespace
