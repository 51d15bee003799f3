// The key pair an HTTPS server serves TLS with when it has no certificate files: a fresh
// self-signed certificate made in memory, and its storage as PEM, in a file or in a stream.
#pragma once

#include "crypto/keys.h"
#include "crypto/x509_certificate.h"
#include "platform/files/file_location.h"
#include "platform/streams/data_reader.h"
#include "platform/streams/data_writer.h"
#include "platform/text_range.h"

struct ServerCredentials {
  OwnedX509 certificate;
  OwnedKey privateKey;
};

// RSA 4096, the common name alone as subject and issuer, a random 32-bit serial, valid from
// now for 315,360,000 seconds, no extensions, signed with SHA-256.
ServerCredentials GenerateSelfSignedCredentials(UText commonName);

// The key (PKCS#8 PEM) and then the certificate (PEM), in a file only its owner can read; the
// file is replaced whole.
void SaveServerCredentials(const ServerCredentials& credentials, const FileLocation& location);
ServerCredentials LoadServerCredentials(const FileLocation& location);
// `bytes` as the whole file at `location`, in a new file that only its owner can read (0600),
// made beside it under `prefix` and six characters, synced and renamed over it: never half
// written, never readable by others. A stored file goes through its row, one an administrator
// names as named. The file error when it cannot be; the old file is then as it was.
void ReplacePrivateFile(const FileLocation& location, UText bytes, UText prefix);
// The certificate's PEM text, then the key's, each with the system's length prefix.
void WriteServerCredentials(const ServerCredentials& credentials, DataWriter& receiver);
ServerCredentials ReadServerCredentials(DataReader& source);
