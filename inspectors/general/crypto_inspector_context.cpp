#include "inspectors/general/crypto_inspector_context.h"

namespace {
constexpr char kInvalidHashAlgorithm[] = "Invalid hash algorithm";
constexpr char kInvalidHashFipsAlgorithm[] = "Hash algorithm not available in fips mode";
}  // namespace

UText InvalidHashAlgorithm::GetErrorText() const {
  return UText(kInvalidHashAlgorithm, sizeof kInvalidHashAlgorithm - 1);
}

UText InvalidHashFipsAlgorithm::GetErrorText() const {
  return UText(kInvalidHashFipsAlgorithm, sizeof kInvalidHashFipsAlgorithm - 1);
}
