// Certificate stacks: chains, trust anchors, signers and peer certificates as OpenSSL
// STACK_OF(X509), in two flavours. An owning stack holds one reference per certificate (every
// push adds one, so callers keep theirs); a reference stack only borrows. Stacks are read from
// PEM and stored in DER as `X509Stack`, the system's [1] IMPLICIT SET OF Certificate.
#pragma once

#include <memory>
#include <string>

#include <openssl/x509.h>

#include "crypto/openssl/openssl_error.h"
#include "crypto/x509_certificate.h"
#include "platform/text_range.h"

void FreeX509Stack(STACK_OF(X509) * stack);
void FreeX509ReferenceStack(STACK_OF(X509) * stack);

struct X509StackDeleter {
  void operator()(STACK_OF(X509) * stack) const { FreeX509Stack(stack); }
};
struct X509ReferenceStackDeleter {
  void operator()(STACK_OF(X509) * stack) const { FreeX509ReferenceStack(stack); }
};
using OwnedX509Stack = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;
using OwnedX509ReferenceStack = std::unique_ptr<STACK_OF(X509), X509ReferenceStackDeleter>;

OwnedX509Stack NewX509Stack();
OwnedX509ReferenceStack NewX509ReferenceStack();
// New references on the same certificates, in order.
OwnedX509Stack DuplicateX509Stack(const STACK_OF(X509) * stack);
// The first certificate of the stack that issued `certificate`, borrowed from the stack.
X509* FindIssuerCertificate(const STACK_OF(X509) * stack, X509* certificate);
// Every PEM certificate of the stream, in order; the stream must start with one.
OwnedX509Stack ReadX509StackPEM(BIO* bio);

std::size_t X509StackEncodedSize(const STACK_OF(X509) * stack);
// Writes at the range's start and advances it (DataOverflow when it has no room).
void EncodeX509StackDER(MutableUText& range, const STACK_OF(X509) * stack);
std::string X509StackToString(const STACK_OF(X509) * stack);
// Decodes into the stack `stack` holds (a new one when empty); on failure the library has
// released that stack, so `stack` is left empty.
void ReadX509Stack(UText bytes, OwnedX509Stack& stack);

namespace X509Stack {

void Push(STACK_OF(X509) * stack, X509* certificate);
// Every present certificate of `other` (may be absent), in order.
void PushAll(STACK_OF(X509) * stack, const STACK_OF(X509) * other);
OwnedX509Stack Concat(const STACK_OF(X509) * first, const STACK_OF(X509) * second);
// Each distinct certificate of both once (the first met), in ascending X509_cmp order.
OwnedX509Stack SortedUnion(const STACK_OF(X509) * first, const STACK_OF(X509) * second);
// 0 when an equal certificate is already there, else pushes and answers 1.
int PushUnique(STACK_OF(X509) * stack, X509* certificate);
// The last certificate, with the stack's reference.
OwnedX509 Pop(STACK_OF(X509) * stack);
OwnedX509 GetStrongRefAt(const STACK_OF(X509) * stack, int index);

}  // namespace X509Stack
