#include "http/server/http_server_parameters.h"

#include "crypto/pem_texts.h"
#include "http/server/server_defaults.h"
#include "platform/files/file_operations.h"
#include "platform/files/file_paths.h"
#include "platform/files/temp_names.h"
#include "platform/system_paths.h"
#include "text/charset/text_file.h"

namespace {
FileLocation Mapped(UText path) { return FileLocation(SystemPaths::Map(std::string(path.View()))); }
}  // namespace

HTTPServerParameters::HTTPServerParameters() {
  listenPort = 52311;
  maxConnections = 2048;
  logFile = Mapped(ServerDefaults::RelayLogFile);
  maxRequestLineLength = 32768;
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

void HTTPServerParameters::ResetCertificateFiles() {
  useCertificate = false;
  SSLCertificateFilePath = Mapped(ServerDefaults::RelayCertificateFile);
  SSLPrivateKeyFilePath = Mapped(ServerDefaults::RelayPrivateKeyFile);
}

OwnedKey LoadPrivateKeyFile(const FileLocation& location) {
  return ReadPrivateKeyFromMemory(UText(ReadFileAsStdString(location)));
}

void WritePrivateKeyFile(EVP_PKEY* key, const FileLocation& destination) {
  const std::string pem = PrivateKeyToPEMString(key);
  UnixPlatform::FileWritingPath opened;
  const FileLocation temporary = UniqueFileIn(destination.Parent(), ".TempSecurePrivateKey", opened);
  try {
    if (!WriteAllRetryingEintr(opened.descriptor, pem.data(), pem.size())) throw FileIOError(temporary, errno);
    opened.Sync();
    opened.Close();
    MoveReplacing(temporary, destination);
  } catch (...) {
    opened.Close();
    FileSteps::MakeNonexistent(temporary);
    throw;
  }
}
