// The agent's certificate request (PKCS#10): a fresh RSA key pair, the subject that names the
// computer ("name=ComputerID:<id>") with the host name as a DNS alternative name, signed with
// SHA-256; its PEM and file forms and the unencrypted key file beside it. The server issues the
// client certificate from it. Also the PEM revocation-list file reader of site gathering.
#pragma once

#include <cstdint>
#include <string>

#include <openssl/x509.h>

#include "crypto/keys.h"
#include "crypto/openssl/openssl_error.h"
#include "crypto/pem_texts.h"
#include "crypto/x509_crl.h"
#include "crypto/x509_extensions.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/file_location.h"

struct CreateX509_REQFailed : OpenSSLError {};
struct SetX509_REQVersion_Failed : OpenSSLError {};
struct SetX509_REQSubjectName_Failed : OpenSSLError {};
struct SetX509_REQPublicKey_Failed : OpenSSLError {};
struct SignX509_REQ_Failed : OpenSSLError {};
struct AddX509_REQExtensions_Failed : OpenSSLError {};
struct WriteX509_REQFileFailed : ExceptionPL {
  WriteX509_REQFileFailed() : ExceptionPL(std::string("WriteX509_REQFile failed")) {}
};
// The key could not be turned into the bytes of a key file.
struct PrivateKeyWriteError : DebuggableException {};

OwnedX509Req CreateX509Request();
// Counted from 0: 0 is the version-1 request format.
X509_REQ* SetX509RequestVersion(X509_REQ* request, long version);
// The request keeps a copy of the name.
X509_REQ* SetX509RequestSubjectName(X509_REQ* request, const X509_NAME* name);
// The request keeps the key's public half.
X509_REQ* SetX509RequestPublicKey(X509_REQ* request, EVP_PKEY* key);
X509_REQ* SignX509Request(X509_REQ* request, EVP_PKEY* key, const EVP_MD* digest);
// A copy of the request's subjectAltName extension; absent without a request or without one.
OwnedX509Extension GetRequestSubjectAltNameExtension(const X509_REQ* request);
// PEM, into a file created or truncated at the location.
void WriteX509_REQFile(X509_REQ* request, const FileLocation& location);

class CertificateRequest {
 public:
  // A new 2048-bit RSA key replaces the held one.
  void GenerateKey();
  // Builds and signs a new request for the computer with the held key; it replaces the held
  // request even when a later step fails (the caller then discards the record).
  void Build(std::uint64_t computerId);
  // The key as unencrypted PKCS#8 PEM, in a new file of mode 0600.
  void WriteKeyFile(const FileLocation& location) const;
  std::string ToPEMText() const;
  void WriteFile(const FileLocation& location) const;

  X509_REQ* Request() const { return request_.get(); }
  EVP_PKEY* Key() const { return key_.get(); }

 private:
  OwnedX509Req request_;
  OwnedKey key_;
};
