#include "crypto/x509_extension_stack.h"

void FreeX509ExtensionStack(STACK_OF(X509_EXTENSION) * stack) { sk_X509_EXTENSION_pop_free(stack, X509_EXTENSION_free); }

OwnedX509ExtensionStack NewX509ExtensionStack() {
  STACK_OF(X509_EXTENSION)* stack = sk_X509_EXTENSION_new_null();
  if (!stack) throw CreateX509ExtensionStackFailed();
  return OwnedX509ExtensionStack(stack);
}

void PushX509ExtensionCopy(STACK_OF(X509_EXTENSION) * stack, const X509_EXTENSION* extension) {
  OwnedX509Extension copy = DuplicateX509Extension(extension);
  if (sk_X509_EXTENSION_push(stack, copy.get()) <= 0) throw PushX509ExtensionFailed();
  copy.release();
}

void AppendX509ExtensionCopies(STACK_OF(X509_EXTENSION) * stack, const STACK_OF(X509_EXTENSION) * other) {
  if (!other) return;
  for (int i = 0; i < sk_X509_EXTENSION_num(other); ++i)
    if (const X509_EXTENSION* extension = sk_X509_EXTENSION_value(other, i)) PushX509ExtensionCopy(stack, extension);
}

OwnedX509Extension PopX509Extension(STACK_OF(X509_EXTENSION) * stack) {
  if (sk_X509_EXTENSION_num(stack) <= 0) throw PopX509ExtensionFailed();
  return OwnedX509Extension(sk_X509_EXTENSION_pop(stack));
}
