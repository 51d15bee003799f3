/*
 * Fills the parameter record with its defaults, mapping the default paths through SystemPaths, and
 * moves private keys between PEM files and OpenSSL keys.
 */
#include "http/server/http_server_parameters.h"

#include "crypto/pem_texts.h"
#include "http/server/server_credentials.h"
#include "http/server/server_defaults.h"
#include "platform/system_paths.h"
#include "text/charset/text_file.h"

namespace {
FileLocation Mapped(UText path) { return FileLocation(SystemPaths::Map(std::string(path.View()))); }
}  // namespace

// Limits not set here keep the base record's zero, which means no limit: maxNewConnections,
// maxConnectionsPerAddress, minimumWriteRate and maxFileResponses among them.
HTTPServerParameters::HTTPServerParameters() {
  listenPort = 52311;
  maxConnections = 2048;
  logFile = Mapped(ServerDefaults::RelayLogFile);
  maxRequestLineLength = 32768;
  // Microseconds: 60 seconds to read, 300 seconds to write.
  readTimeout = 60000000;
  writeTimeout = 300000000;
  documentRoot = Mapped(ServerDefaults::RelayDocumentRoot);
  throttleKBPS = 0;
  useCertificate = false;
  tls13Minimum = false;
  acceptPlainHTTP = false;
  cipherList = std::string(ServerDefaults::CipherList.View());
  SSLCertificateFilePath = Mapped(ServerDefaults::RelayCertificateFile);
  SSLPrivateKeyFilePath = Mapped(ServerDefaults::RelayPrivateKeyFile);
  useKeepAlive = true;
  serveFiles = true;
  requestClientCertificate = true;
}

// Only these three fields change; the cipher list and the TLS 1.3 flag keep what was configured.
void HTTPServerParameters::ResetCertificateFiles() {
  useCertificate = false;
  SSLCertificateFilePath = Mapped(ServerDefaults::RelayCertificateFile);
  SSLPrivateKeyFilePath = Mapped(ServerDefaults::RelayPrivateKeyFile);
}

OwnedKey LoadPrivateKeyFile(const FileLocation& location) {
  return ReadPrivateKeyFromMemory(UText(ReadFileAsStdString(location)));
}

void WritePrivateKeyFile(EVP_PKEY* key, const FileLocation& destination) {
  ReplacePrivateFile(destination, UText(PrivateKeyToPEMString(key)), UText(".TempSecurePrivateKey"));
}
