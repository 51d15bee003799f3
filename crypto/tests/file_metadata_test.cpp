// The metadata of transformed site files: its binary form against python3's struct and
// hashlib, its five faults, and the decryption of an entry's metadata encrypted for the
// client's key by the openssl program.
#include <gtest/gtest.h>

#include "crypto/file_metadata.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/tests/signing_fixture.h"
#include "xml/mime/digest_names.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

// Wraps digest bytes that are already computed; nothing is hashed here, which is why 48 letters
// can stand for a SHA-384 digest below.
OpenSSLHashValue Digest(int nid, const std::string& bytes) {
  OpenSSLHashValue value;
  value.Assign(UText(bytes), nid);
  return value;
}

// The expression ends up inside double quotes in the shell, so it may use single quotes only.
// Writing to sys.stdout.buffer keeps the output raw bytes.
std::string Python(const std::string& expression) {
  return TestPeer::Run("python3 -c \"import sys,struct,hashlib; sys.stdout.buffer.write(" + expression + ")\"");
}

TEST(FileMetadata, BothVersionsMatchTheLayoutAndReadBack) {
  const std::string sha1 = Python("hashlib.sha1(b'site file').digest()");
  const std::string sha256 = Python("hashlib.sha256(b'site file').digest()");
  const std::string iv = TestPeer::Bytes(16, 1), key = TestPeer::Bytes(32, 2);
  // The layout is a version byte, two transform bytes, the IV and key if encrypted, a big-endian
  // 64-bit size and the digest. SHA-1 gives version 1 with a bare digest: 3 + 8 + 20 = 31 bytes.
  // Other digests give version 2 with a name and colon before the digest. The sizes need more than
  // 32 bits in two cases, and 0x0102030405060708 shows a swapped byte order.
  const struct {
    SymmetricCipherSpec transform;
    std::uint64_t size;
    OpenSSLHashValue digest;
    std::string expected;
  } cases[] = {
      {MakeNoTransformSpec(), 9, Digest(NID_sha1, sha1),
       Python("struct.pack('>BBBQ', 1, 0, 0, 9) + hashlib.sha1(b'site file').digest()")},
      {MakeEncryptedSpec(UText(iv), UText(key)), 0x0102030405060708ULL, Digest(NID_sha256, sha256),
       std::string("\x02\x00\x02", 3) + iv + key + Python("struct.pack('>Q', 0x0102030405060708) + b'sha256:'") +
           sha256},
      {MakeCompressedSpec(), 1ULL << 40, Digest(NID_sha384, std::string(48, 'x')),
       Python("struct.pack('>BBBQ', 2, 0, 1, 1 << 40) + b'sha384:' + b'x' * 48")},
  };
  for (const auto& c : cases) {
    const std::string bytes = FormatFileMetadata(c.transform, c.size, c.digest);
    EXPECT_EQ(TestPeer::Hex(bytes), TestPeer::Hex(c.expected));
    const FileMetadata read = ParseFileMetadata(UText(bytes));
    EXPECT_EQ(read.transform, c.transform);
    EXPECT_EQ(read.size, c.size);
    ASSERT_EQ(read.hashes.size(), 1u);
    EXPECT_TRUE(read.hashes[0] == c.digest);
  }
  // A hash value without an algorithm has no name to write, so formatting raises.
  EXPECT_THROW(FormatFileMetadata(MakeNoTransformSpec(), 1, OpenSSLHashValue()), OpenSSLNoAlgorithm);
}

TEST(FileMetadata, FaultsAreNamed) {
  const std::string none("\x00\x00", 2);
  const std::string size(8, '\0');
  // Each row breaks one field and leaves those before it valid, so the message shows which check
  // refused it. The size row has seven bytes of eight, and the SHA-1 rows lie on both sides of 20.
  // The hash rows lack the digest, the name and the colon in turn.
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"", "Invalid file-metadata (missing version)"},
      {"\x03" + none + size, "Invalid file-metadata (incompatible version)"},
      {"\x01" + none + "1234567", "Invalid file-metadata (file size is missing or invalid)"},
      {"\x01" + none + size + std::string(19, 's'), "Invalid file-metadata (file sha1 is missing or invalid)"},
      {"\x01" + none + size + std::string(21, 's'), "Invalid file-metadata (file sha1 is missing or invalid)"},
      {"\x02" + none + size + "sha256:", "Invalid file-metadata (bad hash format))"},
      {"\x02" + none + size + ":abc", "Invalid file-metadata (bad hash format))"},
      {"\x02" + none + size + "sha256abc", "Invalid file-metadata (bad hash format))"},
      {"\x02" + std::string("\x00\x07", 2) + size, "Invalid agent-transform (unknown type)"},
  };
  for (const auto& c : cases) {
    try {
      ParseFileMetadata(UText(c.bytes));
      ADD_FAILURE() << TestPeer::Hex(c.bytes);
    } catch (const ExceptionPL& refused) {
      EXPECT_EQ(refused.GetMessage().View(), c.message) << TestPeer::Hex(c.bytes);
    }
  }
  // The algorithm name is matched without regard to case or hyphen. An unknown name raises a
  // different exception type, so it stands outside the table.
  const FileMetadata upper = ParseFileMetadata(UText("\x02" + none + size + "SHA-256:" + std::string(32, 'd')));
  EXPECT_EQ(upper.hashes.at(0).algorithm, NID_sha256);
  EXPECT_THROW(ParseFileMetadata(UText("\x02" + none + size + "whirlpool:abc")), OpenSSLBadHashValueAlgorithm);
}

TEST(FileMetadata, AnEntrysMetadataIsDecryptedWithTheClientKey) {
  const Material m;
  const std::string digest = Python("hashlib.sha256(b'content').digest()");
  WriteAll(m.folder.File("meta"), FormatFileMetadata(MakeCompressedSpec(), 7, Digest(NID_sha256, digest)));
  TestPeer::Run("cd '" + m.folder.Path() +
                "' && openssl pkeyutl -encrypt -certin -inkey s.pem -pkeyopt rsa_padding_mode:oaep -in meta -out enc");
  FileListEntry entry;
  entry.encryptedData = ReadAll(m.folder.File("enc"));
  // One block of a 2048-bit RSA key. The metadata is 3 + 8 + 7 + 32 = 50 bytes, well within what
  // one OAEP block holds.
  ASSERT_EQ(entry.encryptedData.size(), 256u);

  // A failed decryption must leave the entry as it was, still encrypted and not marked, so that
  // another key can be tried on it.
  FileListEntry wrongKey = entry;
  OwnedKey stranger = m.Key("x.key");
  EXPECT_ANY_THROW(DecryptFileListEntryMetadata(wrongKey, stranger.get()));
  EXPECT_EQ(wrongKey.encryptedData, entry.encryptedData);
  EXPECT_FALSE(wrongKey.metadataDecrypted);

  OwnedKey key = m.Key("s.key");
  DecryptFileListEntryMetadata(entry, key.get());
  EXPECT_TRUE(entry.metadataDecrypted);
  EXPECT_TRUE(entry.encryptedData.empty());
  EXPECT_EQ(entry.agentSize, 7u);
  // The transform is kept as its two raw bytes from the binary form.
  EXPECT_EQ(entry.transform, std::string("\x00\x01", 2));
  ASSERT_EQ(entry.agentHashes.size(), 1u);
  EXPECT_EQ(entry.agentHashes[0].Bytes().View(), digest);

  // An entry with no encrypted data is passed over without an exception, and its flag stays false.
  FileListEntry plain;
  DecryptFileListEntryMetadata(plain, key.get());
  EXPECT_FALSE(plain.metadataDecrypted);
}

}  // namespace
