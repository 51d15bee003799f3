#include "crypto/x509_verify_error.h"

#include <utility>

namespace {

template <int... N>
[[noreturn]] void ThrowFromTable(int code, std::integer_sequence<int, N...>) {
  // Each result with a class of its own throws it; every other code the base.
  ((code == N ? throw X509VerifyError<N>() : void()), ...);
  throw X509VerifyGenericError(code);
}

// The results from 2 to 32 other than 24 (which has none), then 50 and 79.
using ResultsWithClasses = std::integer_sequence<int, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                                 20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 50, 79>;

}  // namespace

void ThrowX509VerifyError(int code) { ThrowFromTable(code, ResultsWithClasses{}); }
