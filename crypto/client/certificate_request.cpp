/*
 * Creates a client's RSA key and a signed certificate request for it, and writes both out.
 * GenerateKey has to run before Build, which needs the key for the request's public key and
 * signature; the PEM and file methods then use what Build stored. The free functions wrap single
 * OpenSSL calls and turn their failure results into exceptions.
 */
#include "crypto/client/certificate_request.h"

#include <cstdio>
#include <memory>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "crypto/certificate_files.h"
#include "crypto/digest_registration.h"
#include "crypto/openssl/bio.h"
#include "crypto/x509_extension_stack.h"
#include "crypto/x509_name.h"
#include "data/numerals/numerals.h"
#include "platform/files/file_error.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
#include "text/charset/text_file.h"

OwnedX509Req CreateX509Request() {
  X509_REQ* request = X509_REQ_new();
  if (!request) throw CreateX509_REQFailed();
  return OwnedX509Req(request);
}

X509_REQ* SetX509RequestVersion(X509_REQ* request, long version) {
  if (X509_REQ_set_version(request, version) != 1) throw SetX509_REQVersion_Failed();
  return request;
}

X509_REQ* SetX509RequestSubjectName(X509_REQ* request, const X509_NAME* name) {
  if (X509_REQ_set_subject_name(request, name) != 1) throw SetX509_REQSubjectName_Failed();
  return request;
}

X509_REQ* SetX509RequestPublicKey(X509_REQ* request, EVP_PKEY* key) {
  if (X509_REQ_set_pubkey(request, key) != 1) throw SetX509_REQPublicKey_Failed();
  return request;
}

X509_REQ* SignX509Request(X509_REQ* request, EVP_PKEY* key, const EVP_MD* digest) {
  // X509_REQ_sign returns the signature's size on success, not 1, so the test differs from the
  // setters above.
  if (X509_REQ_sign(request, key, digest) <= 0) throw SignX509_REQ_Failed();
  return request;
}

OwnedX509Extension GetRequestSubjectAltNameExtension(const X509_REQ* request) {
  if (!request) return nullptr;
  // The library's list is a new one, released here whatever it held.
  OwnedX509ExtensionStack extensions(X509_REQ_get_extensions(const_cast<X509_REQ*>(request)));
  if (!extensions) return nullptr;
  const int at = X509v3_get_ext_by_NID(extensions.get(), NID_subject_alt_name, -1);
  if (at < 0) return nullptr;
  // The entry belongs to the list released on return, so the caller gets a duplicate.
  return DuplicateX509Extension(X509v3_get_ext(extensions.get(), at));
}

void WriteX509_REQFile(X509_REQ* request, const FileLocation& location) {
  OwnedBIO memory = NewBIO(BIO_s_mem());
  // The PEM text is finished in memory before the file is touched, so a failed encoding leaves an
  // existing file as it was. The error queue is emptied because the exception carries the failure.
  if (PEM_write_bio_X509_REQ(memory.get(), request) != 1 || BIO_flush(memory.get()) != 1) {
    ERR_clear_error();
    throw WriteX509_REQFileFailed();
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(memory.get(), &data);
  // The request's file replaced whole, through the key storage's row.
  try {
    WriteFileContents(UText(data, static_cast<std::size_t>(length > 0 ? length : 0)), location);
  } catch (const FileIOError&) {
    throw WriteX509_REQFileFailed();
  }
}

void CertificateRequest::GenerateKey() { key_ = GenerateRSAKey(2048); }

void CertificateRequest::Build(std::uint64_t computerId) {
  const HostNameInfo host;
  request_ = CreateX509Request();
  X509_REQ* request = request_.get();
  // The encoded version is one less than its name: 0 stands for version 1.
  SetX509RequestVersion(request, 0);

  OwnedX509Name name = NewX509Name();
  // Computer 42 gets "ComputerID:42". It is stored under the `name` attribute (NID_name), not as a
  // common name.
  const std::string subject = "ComputerID:" + FormatDecimal64(computerId, 1).ToStdString();
  X509Name::AddEntry(name.get(), NID_name, UText(subject), 0);

  // Without a readable host name the request carries no extensions at all.
  if (!host.name.AsUText().IsEmpty()) {
    OwnedX509Extension alternative = MakeSubjectAltNameExtension(host.name.AsUText().ToStdString());
    OwnedX509ExtensionStack extensions = NewX509ExtensionStack();
    // The stack receives a copy, and X509_REQ_add_extensions encodes the list into the request, so
    // both local owners can free their objects at the end of this block.
    PushX509ExtensionCopy(extensions.get(), alternative.get());
    if (X509_REQ_add_extensions(request, extensions.get()) != 1) throw AddX509_REQExtensions_Failed();
  }

  SetX509RequestSubjectName(request, name.get());
  SetX509RequestPublicKey(request, key_.get());
  // The signature covers the subject, the public key and the extensions, so signing comes last; a
  // later change to any of them would invalidate it.
  SignX509Request(request, key_.get(), EnsureDigestAdded());
}

void CertificateRequest::WriteKeyFile(const FileLocation& location) const {
  OwnedBIO memory = NewBIO(BIO_s_mem());
  WritePrivateKey(memory.get(), key_.get(), nullptr, UText());
  char* data = nullptr;
  const long length = BIO_get_mem_data(memory.get(), &data);
  // Checked before the file is created, so a key that produced no text leaves no empty file
  // behind.
  if (length <= 0 || !data) throw PrivateKeyWriteError();
  // A new file, owner-only from its creation on, through the key storage's row.
  UnixPlatform::FileWritingPath file;
  try {
    // Unlike the request file, which is replaced, an existing key file is an error, so a key
    // already stored there is not overwritten.
    StoredDoor::OpenWritingByPath(location, file, StoredOpen::New, 0600);
  } catch (const FileExistsError& failure) {
    throw FileFoundError(location, failure.Code());
  }
  FileWriter writer(file, 0);
  writer.WriteBytes(UText(data, static_cast<std::size_t>(length)));
}

std::string CertificateRequest::ToPEMText() const { return X509ReqToPEMString(request_.get()); }

void CertificateRequest::WriteFile(const FileLocation& location) const { WriteX509_REQFile(request_.get(), location); }
