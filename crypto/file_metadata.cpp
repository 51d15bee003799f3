/*
 * Reads and writes the binary metadata record and moves its contents into a file-list entry.
 * Parsing consumes the range from the front, each step starting where the last one stopped, and
 * formatting emits the fields in the same order.
 */
#include "crypto/file_metadata.h"

#include <algorithm>

#include "crypto/rsa_blocks.h"

namespace {

constexpr std::size_t kSHA1Length = 20;

[[noreturn]] void Invalid(const char* why) { throw InvalidSTDFileMetadata(UText(why)); }

}  // namespace

FileMetadata ParseFileMetadata(UText plaintext) {
  if (plaintext.IsEmpty()) Invalid("Invalid file-metadata (missing version)");
  const auto version = static_cast<unsigned char>(*plaintext.begin++);
  if (version != 1 && version != 2) Invalid("Invalid file-metadata (incompatible version)");
  FileMetadata metadata;
  metadata.transform = ParseAgentTransform(plaintext);
  if (plaintext.Length() < 8) Invalid("Invalid file-metadata (file size is missing or invalid)");
  // Bytes 00 00 00 00 00 00 01 02 give 258. Without the cast to unsigned char, a byte from 0x80 up
  // could sign-extend and overwrite the higher bits.
  for (int i = 0; i < 8; ++i) metadata.size = (metadata.size << 8) | static_cast<unsigned char>(*plaintext.begin++);
  OpenSSLHashValue digest;
  if (version == 1) {
    // The digest must fill the rest exactly, so trailing bytes are refused too.
    if (plaintext.Length() != kSHA1Length) Invalid("Invalid file-metadata (file sha1 is missing or invalid)");
    digest.Assign(plaintext, NID_sha1);
  } else {
    // The first colon ends the name, so the digest's own bytes may contain 0x3A. Name and digest
    // must both be non-empty.
    const char* colon = std::find(plaintext.begin, plaintext.end, ':');
    if (colon == plaintext.end || colon == plaintext.begin || colon + 1 == plaintext.end)
      Invalid("Invalid file-metadata (bad hash format))");
    digest.AssignByName(UText(colon + 1, plaintext.end), UText(plaintext.begin, colon));
  }
  metadata.hashes.push_back(digest);
  return metadata;
}

std::string FormatFileMetadata(const SymmetricCipherSpec& transform, std::uint64_t size, const OpenSSLHashValue& digest) {
  const bool sha1 = digest.Algorithm() == NID_sha1;
  std::string bytes(1, static_cast<char>(sha1 ? 1 : 2));
  bytes += FormatThroughStringReceiver(transform);
  // Each cast keeps the low eight bits: 258 gives 01 at shift 8 and 02 at shift 0.
  for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>(size >> shift);
  if (!sha1) {
    bytes.append(digest.AlgorithmName().AsUText().View());
    bytes += ':';
  }
  bytes.append(digest.Bytes().View());
  return bytes;
}

void DecryptFileListEntryMetadata(FileListEntry& entry, EVP_PKEY* clientKey) {
  if (entry.encryptedData.empty()) return;
  std::vector<unsigned char> plain;
  RSADecrypt(UText(entry.encryptedData), plain, clientKey);
  const FileMetadata metadata = ParseFileMetadata(UText(reinterpret_cast<const char*>(plain.data()), plain.size()));
  entry.transform = FormatThroughStringReceiver(metadata.transform);
  entry.agentSize = metadata.size;
  entry.agentHashes = metadata.hashes;
  // Emptying the bytes makes a second call return at the first check.
  entry.encryptedData.clear();
  entry.metadataDecrypted = true;
}
