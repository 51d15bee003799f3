// The parameter record of the agent's HTTPS servers: the generic configuration with its
// defaults (a relay-style server on 52311 that asks every client for a certificate), the few
// fields only the agent's manager reads, and the private-key files of the servers' TLS.
#pragma once

#include <cstdint>
#include <string>

#include <openssl/evp.h>

#include "crypto/keys.h"
#include "http/server/http_server_config.h"
#include "platform/files/file_location.h"

struct HTTPServerParameters : HTTPServerConfig {
  HTTPServerParameters();

  // The certificate-files flag cleared, the two files back at their defaults.
  void ResetCertificateFiles();

  bool enabled = true;
  std::string hostName;
  FileLocation logFile;
  std::uint32_t maxActiveFileDownloads = 0;
};

// The unencrypted PEM private key of the file; file errors and the key reader's failure
// (a DER or encrypted key) propagate.
OwnedKey LoadPrivateKeyFile(const FileLocation& location);
// The key as unencrypted PKCS#8 PEM, written to a new 0600 file made beside the destination
// and renamed over it once synced: the key is never readable by others, never half written,
// and a crash leaves nothing in the way of the next write.
void WritePrivateKeyFile(EVP_PKEY* key, const FileLocation& destination);
