// The client TLS context keeps to the deployment's floor whatever step its caller asks for.
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include "http/client/client_tls.h"

namespace {

// Restores the floor of a deployment that requires nothing.
struct DeploymentFloorScope {
  explicit DeploymentFloorScope(std::uint8_t step) { SetDeploymentTlsVersionStep(step); }
  ~DeploymentFloorScope() { SetDeploymentTlsVersionStep(0); }
};

}  // namespace

TEST(ClientTlsContext, TheMinimumIsTheHigherOfTheCallersStepAndTheDeploymentsFloor) {
  struct Case {
    std::uint8_t caller;
    std::uint8_t deployment;
    long minimum;
  };
  for (const Case& c : {Case{0, 0, TLS1_2_VERSION}, Case{1, 0, TLS1_3_VERSION}, Case{0, 1, TLS1_3_VERSION},
                        Case{1, 1, TLS1_3_VERSION}}) {
    DeploymentFloorScope floor(c.deployment);
    EXPECT_EQ(DeploymentTlsVersionStep(), c.deployment);
    SSL_CTX* context = CreateClientTlsContext(c.caller);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context), c.minimum)
        << "caller " << int(c.caller) << ", deployment " << int(c.deployment);
    SSL_CTX_free(context);
  }
  EXPECT_EQ(DeploymentTlsVersionStep(), 0);
}
