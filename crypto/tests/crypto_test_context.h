// An evaluation context with the cryptography and FIPS facets alone, and a compiled expression
// over it, for the tests of the crypto inspectors.
#pragma once

#include "crypto/eval_fips_context.h"
#include "crypto/openssl_crypto_inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"

struct CryptoTestContext : InspectorContext, OpenSSLCryptoInspectorContext, EvalFipsContext {
  explicit CryptoTestContext(InspectorInterrupter* interrupter = nullptr) : OpenSSLCryptoInspectorContext(interrupter) {}
};

// Each row evaluated against a fresh crypto context.
inline void CheckCryptoAnswers(const std::vector<AnswerCase>& cases) {
  CryptoTestContext context;
  CompiledGuardPtr guard(CompiledGuard::Create(&context));
  for (const AnswerCase& c : cases) EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
}
