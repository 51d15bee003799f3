// An evaluation context with the cryptography and FIPS facets alone, a compiled expression over
// it, and a child process with the module started, for the tests of the crypto inspectors.
#pragma once

#include <cstdio>
#include <functional>

#include "crypto/eval_fips_context.h"
#include "crypto/openssl_crypto_inspector_context.h"
#include "crypto/tests/crypto_test_support.h"
#include "relevance/types/tests/evaluation_support.h"

struct CryptoTestContext : InspectorContext, OpenSSLCryptoInspectorContext, EvalFipsContext {
  explicit CryptoTestContext(InspectorInterrupter* interrupter = nullptr) : OpenSSLCryptoInspectorContext(interrupter) {}
};

// The module is started once per process and the cases of this program share one: each body
// runs in a child that starts it, and its failures, printed there, fail the case here.
inline void InStartedModule(const std::function<void()>& body) {
  const std::string report = CryptoTest::WithModule([&] {
    body();
    std::fflush(stdout);
    return std::string(::testing::Test::HasFailure() ? "failed" : "passed");
  });
  EXPECT_EQ(report, "passed");
}

