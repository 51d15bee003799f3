// Keys, certificates, certificate requests and names as PEM or readable text, in memory and in
// files: the HTTPS server keeps its key and certificate this way, certificate requests travel
// as PEM, and private-key files are opened and re-protected under a password here.
#pragma once

#include <memory>
#include <string>

#include <openssl/x509.h>

#include "crypto/keys.h"
#include "crypto/x509_certificate.h"
#include "crypto/x509_stack.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"

struct PEMWriteX509_REQ_Failed : OpenSSLError {};
struct PEMReadX509_REQ_Failed : OpenSSLError {};

void FreeX509Req(X509_REQ* request);
struct X509ReqDeleter {
  void operator()(X509_REQ* request) const { FreeX509Req(request); }
};
using OwnedX509Req = std::unique_ptr<X509_REQ, X509ReqDeleter>;

// Unencrypted PKCS#8.
std::string PrivateKeyToPEMString(EVP_PKEY* key);
// An empty password is no password.
OwnedKey ReadPrivateKeyFromMemory(UText pem, UText password = UText());
// PKCS#8 under AES-256-CBC and the password.
void WritePrivateKeyFile(EVP_PKEY* key, const FileLocation& location, UText password);
// SubjectPublicKeyInfo.
std::string PublicKeyToPEMString(EVP_PKEY* key);
OwnedKey ReadPublicKeyFromMemory(UText pem);

std::string X509ToPEMString(X509* certificate);
// The readable dump (without the key when it cannot be read), then the PEM form.
std::string X509ToTextAndPEMString(X509* certificate);

// The certificates from `first` (0 when negative) up to before `last` (the end when negative
// or past it).
struct X509StackSpan {
  int first = -1;
  int last = -1;
};
// Each chosen certificate's text followed by "\n"; an empty span gives "".
std::string X509StackToPEMString(const STACK_OF(X509) * stack, X509StackSpan span);
std::string X509StackToTextString(const STACK_OF(X509) * stack, X509StackSpan span);
// Every PEM certificate up to the end or the first that cannot be read; the first is required
// (PEMReadX509Failed).
OwnedX509Stack ReadX509StackFromMemory(UText pem);
// The first PEM certificate of the text.
OwnedX509 X509FromPEMBytes(UText pem);

std::string X509ReqToPEMString(X509_REQ* request);
OwnedX509Req ReadX509ReqFromMemory(UText pem);

// One line, entries in name order, "C=US, CN=host"; "" when the name cannot be printed.
std::string X509NameToText(const X509_NAME* name);

// Tries the password as given, then in the local 8-bit encoding: a key protected under a
// password typed in that encoding opens with its UTF-8 form.
OwnedKey ReadPrivateKeyFile(const FileLocation& location, UText password);
bool PrivateKeyFileOpens(const FileLocation& location, UText password);
// False on any failure.
bool CanReadPrivateKeyFile(const FileLocation& location, UText password);
// Writes the key under the new password to a new file beside it, then moves that over the key
// file: a failure leaves the old file as it was.
void RewritePrivateKeyFile(const FileLocation& location, UText oldPassword, UText newPassword);
