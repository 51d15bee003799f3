// Stacks of X.509 extensions, owning their extensions: the extension lists of certificate
// requests and of the client's authentication material.
#pragma once

#include <memory>

#include <openssl/x509.h>

#include "crypto/openssl/openssl_error.h"
#include "crypto/x509_extensions.h"

struct CreateX509ExtensionStackFailed : OpenSSLError {};
struct PushX509ExtensionFailed : OpenSSLError {};
struct PopX509ExtensionFailed : OpenSSLError {};

void FreeX509ExtensionStack(STACK_OF(X509_EXTENSION) * stack);
struct X509ExtensionStackDeleter {
  void operator()(STACK_OF(X509_EXTENSION) * stack) const { FreeX509ExtensionStack(stack); }
};
using OwnedX509ExtensionStack = std::unique_ptr<STACK_OF(X509_EXTENSION), X509ExtensionStackDeleter>;

OwnedX509ExtensionStack NewX509ExtensionStack();
void PushX509ExtensionCopy(STACK_OF(X509_EXTENSION) * stack, const X509_EXTENSION* extension);
// A copy of every present extension of `other` (may be absent), in order.
void AppendX509ExtensionCopies(STACK_OF(X509_EXTENSION) * stack, const STACK_OF(X509_EXTENSION) * other);
OwnedX509Extension PopX509Extension(STACK_OF(X509_EXTENSION) * stack);
