// The TLS pieces both HTTP engines share: the client context with the agent's protocol floor
// and ciphers, and the ClientHello extension that tells the server whether the client's
// certificate comes from a custom authority.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/ssl.h>

inline constexpr unsigned kCustomCAExtensionType = 0xFF00;

// A client context: minimum version 0x0303 + `tlsVersionStep`, raised to the deployment's floor,
// the agent's cipher list and TLS 1.3 suites. Null when OpenSSL refuses any of it.
SSL_CTX* CreateClientTlsContext(std::uint8_t tlsVersionStep);

// The deployment's floor (0 TLS 1.2, 1 TLS 1.3) under every context made from now on, whatever
// step its caller asks for: set from the action-site masthead, so that no connection the agent
// opens falls below what the deployment requires. Any thread may read it.
void SetDeploymentTlsVersionStep(std::uint8_t step);
std::uint8_t DeploymentTlsVersionStep();

// OpenSSL's add callback for the extension: "Custom CA Used" when the byte `addArg` points to is
// non-zero, "Custom CA Not Used" otherwise; -1 for any other extension type.
int AddCustomCAExtension(SSL* ssl, unsigned int type, unsigned int context, const unsigned char** out,
                         std::size_t* outlen, X509* certificate, std::size_t chainIndex, int* alert, void* addArg);

// Registers the extension on `context` for the ClientHello and the later handshake messages.
// `customCAUsed` must outlive every handshake made from the context.
bool RegisterCustomCAExtension(SSL_CTX* context, const std::uint8_t* customCAUsed);
