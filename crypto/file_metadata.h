// The metadata of a site file that is delivered transformed: encrypted for the client's key in
// the file list, it names the agent transform, the file's size and its digest once decrypted.
// Its binary form, and the decryption of a file-list entry's metadata.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "crypto/symmetric_cipher.h"
#include "platform/exceptions/exception_pl.h"
#include "xml/content/file_list_records.h"
#include "xml/mime/file_digests.h"

// Metadata that cannot be read; the message says why.
struct InvalidSTDFileMetadata : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};

struct FileMetadata {
  SymmetricCipherSpec transform;
  std::uint64_t size = 0;
  std::vector<OpenSSLHashValue> hashes;
};

// Version 1 (the transform, the size big-endian, 20 bytes of SHA-1) or version 2 (the same,
// then the digest's name, ":" and its bytes). The transform's own errors pass on; a digest
// name nobody knows raises OpenSSLBadHashValueAlgorithm.
FileMetadata ParseFileMetadata(UText plaintext);
// Version 1 for a SHA-1 digest, 2 otherwise; OpenSSLNoAlgorithm for a digest without one.
std::string FormatFileMetadata(const SymmetricCipherSpec& transform, std::uint64_t size, const OpenSSLHashValue& digest);

// Decrypts the entry's metadata with the client's key into its transform bytes, agent size and
// hashes, empties the encrypted bytes and marks it decrypted; an entry without any is left as
// it is. A failing decryption leaves the entry unchanged.
void DecryptFileListEntryMetadata(FileListEntry& entry, EVP_PKEY* clientKey);
