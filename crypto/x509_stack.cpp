#include "crypto/x509_stack.h"

#include <algorithm>
#include <vector>

#include <openssl/asn1t.h>

#include "crypto/asn1_item_codec.h"

namespace {

// [1] IMPLICIT SET OF Certificate: DER sorts the certificates by their encodings.
DECLARE_ASN1_ITEM(X509Stack)
ASN1_ITEM_TEMPLATE(X509Stack) = ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF | ASN1_TFLG_IMPLICIT, 1, X509_stack, X509)
ASN1_ITEM_TEMPLATE_END(X509Stack)

}  // namespace

void FreeX509Stack(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }

void FreeX509ReferenceStack(STACK_OF(X509) * stack) { sk_X509_free(stack); }

OwnedX509Stack NewX509Stack() {
  STACK_OF(X509)* stack = sk_X509_new_null();
  if (!stack) throw CreateX509StackFailed();
  return OwnedX509Stack(stack);
}

OwnedX509ReferenceStack NewX509ReferenceStack() {
  STACK_OF(X509)* stack = sk_X509_new_null();
  if (!stack) throw CreateX509ReferenceStackFailed();
  return OwnedX509ReferenceStack(stack);
}

OwnedX509Stack DuplicateX509Stack(const STACK_OF(X509) * stack) {
  OwnedX509Stack copy = NewX509Stack();
  X509Stack::PushAll(copy.get(), stack);
  return copy;
}

X509* FindIssuerCertificate(const STACK_OF(X509) * stack, X509* certificate) {
  if (stack && certificate) {
    for (int i = 0; i < sk_X509_num(stack); ++i) {
      X509* candidate = sk_X509_value(stack, i);
      if (candidate && X509_check_issued(candidate, certificate) == X509_V_OK) return candidate;
    }
  }
  throw FindIssuerCertificateFailed();
}

OwnedX509Stack ReadX509StackPEM(BIO* bio) {
  OwnedX509Stack stack = NewX509Stack();
  X509Stack::Push(stack.get(), ReadX509FromPEM(bio).get());
  while (!BIO_eof(bio)) {
    OwnedX509 next = TryReadX509FromPEM(bio);
    if (!next) break;
    X509Stack::Push(stack.get(), next.get());
  }
  return stack;
}

std::size_t X509StackEncodedSize(const STACK_OF(X509) * stack) {
  return ASN1ItemEncodedSize(stack, ASN1_ITEM_rptr(X509Stack));
}

void EncodeX509StackDER(MutableUText& range, const STACK_OF(X509) * stack) {
  EncodeASN1Item(range, stack, ASN1_ITEM_rptr(X509Stack));
}

std::string X509StackToString(const STACK_OF(X509) * stack) {
  std::string bytes(X509StackEncodedSize(stack), '\0');
  MutableUText range(bytes.data(), bytes.data() + bytes.size());
  EncodeX509StackDER(range, stack);
  return bytes;
}

void ReadX509Stack(UText bytes, OwnedX509Stack& stack) {
  void* value = stack.release();
  const bool decoded = DecodeASN1ItemInto(bytes, &value, ASN1_ITEM_rptr(X509Stack));
  stack.reset(static_cast<STACK_OF(X509)*>(value));
  if (!decoded) throw ReadX509StackFailed();
}

namespace X509Stack {

void Push(STACK_OF(X509) * stack, X509* certificate) {
  if (!certificate || X509_up_ref(certificate) != 1) throw PushX509Failed();
  if (sk_X509_push(stack, certificate) <= 0) {
    X509_free(certificate);
    throw PushX509Failed();
  }
}

void PushAll(STACK_OF(X509) * stack, const STACK_OF(X509) * other) {
  if (!other) return;
  for (int i = 0; i < sk_X509_num(other); ++i)
    if (X509* certificate = sk_X509_value(other, i)) Push(stack, certificate);
}

OwnedX509Stack Concat(const STACK_OF(X509) * first, const STACK_OF(X509) * second) {
  OwnedX509Stack stack = NewX509Stack();
  PushAll(stack.get(), first);
  PushAll(stack.get(), second);
  return stack;
}

OwnedX509Stack SortedUnion(const STACK_OF(X509) * first, const STACK_OF(X509) * second) {
  std::vector<X509*> all;
  for (const STACK_OF(X509)* source : {first, second}) {
    if (!source) continue;
    for (int i = 0; i < sk_X509_num(source); ++i)
      if (X509* certificate = sk_X509_value(source, i)) all.push_back(certificate);
  }
  // Stable, so that of equal certificates the one met first leads its run and stays.
  std::stable_sort(all.begin(), all.end(), [](X509* a, X509* b) { return X509_cmp(a, b) < 0; });
  all.erase(std::unique(all.begin(), all.end(), [](X509* a, X509* b) { return X509_cmp(a, b) == 0; }), all.end());
  OwnedX509Stack stack = NewX509Stack();
  for (X509* certificate : all) Push(stack.get(), certificate);
  return stack;
}

int PushUnique(STACK_OF(X509) * stack, X509* certificate) {
  for (int i = 0; i < sk_X509_num(stack); ++i)
    if (X509_cmp(sk_X509_value(stack, i), certificate) == 0) return 0;
  Push(stack, certificate);
  return 1;
}

OwnedX509 Pop(STACK_OF(X509) * stack) {
  if (sk_X509_num(stack) <= 0) throw PopX509Failed();
  return OwnedX509(sk_X509_pop(stack));
}

OwnedX509 GetStrongRefAt(const STACK_OF(X509) * stack, int index) {
  if (index < 0 || index >= sk_X509_num(stack)) throw InvalidIndexForX509Stack();
  X509* certificate = sk_X509_value(stack, index);
  if (!certificate || X509_up_ref(certificate) != 1) throw GetCertAsStrongRefAtFailed();
  return OwnedX509(certificate);
}

}  // namespace X509Stack
