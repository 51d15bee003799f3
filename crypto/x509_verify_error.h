// Verification failures by result: X509VerifyError<N> for each OpenSSL verification result N
// that callers tell apart (10, an expired certificate, is caught at start-up), under
// X509VerifyGenericError, which also carries every result without a class of its own.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"

struct X509VerifyGenericError : DebuggableException {
  explicit X509VerifyGenericError(std::int32_t result) : code(result) {}
  std::int32_t code;
};

template <int N>
struct X509VerifyError : X509VerifyGenericError {
  X509VerifyError() : X509VerifyGenericError(N) {}
};

// Throws the family member for `code`, X509VerifyGenericError for a code without one.
[[noreturn]] void ThrowX509VerifyError(int code);
