/*
 * Builds OpenSSL client contexts and supplies the custom-authority extension for them. A
 * deployment-wide step, held in an atomic, is combined with the caller's step each time a context
 * is created. Contexts that already exist keep the minimum they were given, so the deployment step
 * has to be set before the connections it should govern. The extension is registered separately on
 * a finished context.
 */
#include "http/client/client_tls.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr const char kCipherList[] = "HIGH:!ADH:!AECDH:!kDH:!kECDH:!PSK:!SRP";
constexpr const char kTls13Suites[] =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_CCM_SHA256:"
    "TLS_AES_128_CCM_8_SHA256";
constexpr unsigned kCustomCAExtensionContext = 0x3780;
constexpr const char kCustomCAUsed[] = "Custom CA Used";
constexpr const char kCustomCANotUsed[] = "Custom CA Not Used";

// Written by the main thread when a masthead is applied, read by the threads that connect.
std::atomic<std::uint8_t> deploymentStep{0};

}  // namespace

void SetDeploymentTlsVersionStep(std::uint8_t step) { deploymentStep.store(step); }

std::uint8_t DeploymentTlsVersionStep() { return deploymentStep.load(); }

SSL_CTX* CreateClientTlsContext(std::uint8_t tlsVersionStep) {
  // The stricter step wins: a caller's 0 under a deployment step of 1 gives 0x0304, TLS 1.3.
  const std::uint8_t step = std::max(tlsVersionStep, DeploymentTlsVersionStep());
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) return nullptr;
  // The cipher list governs TLS 1.2 and the suites TLS 1.3, so both are set. A failure frees the
  // context, leaving the caller nothing to release.
  if (!SSL_CTX_set_min_proto_version(context, 0x0303 + step) ||
      !SSL_CTX_set_cipher_list(context, kCipherList) || !SSL_CTX_set_ciphersuites(context, kTls13Suites)) {
    SSL_CTX_free(context);
    return nullptr;
  }
  return context;
}

int AddCustomCAExtension(SSL*, unsigned int type, unsigned int, const unsigned char** out, std::size_t* outlen,
                         X509*, std::size_t, int*, void* addArg) {
  if (type != kCustomCAExtensionType) return -1;
  // Read at each call, so a changed byte shows in the next message; a null pointer counts as not
  // used.
  const bool used = addArg && *static_cast<const std::uint8_t*>(addArg) != 0;
  const char* text = used ? kCustomCAUsed : kCustomCANotUsed;
  *out = reinterpret_cast<const unsigned char*>(text);
  *outlen = std::strlen(text);
  return 1;
}

bool RegisterCustomCAExtension(SSL_CTX* context, const std::uint8_t* customCAUsed) {
  // The texts are static: nothing to free.
  return SSL_CTX_add_custom_ext(context, kCustomCAExtensionType, kCustomCAExtensionContext, AddCustomCAExtension,
                                nullptr, const_cast<std::uint8_t*>(customCAUsed), nullptr, nullptr) == 1;
}
