// The TLS contexts of the HTTPS servers: certificate and key from memory, from files or from a
// chain file, the protocol floor, the cipher lists, the Diffie-Hellman group, a random
// session-id context and, when clients must show a certificate, the certificate request with
// the parse side of the "Custom CA Used" / "Custom CA Not Used" ClientHello extension.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

#include "crypto/openssl/openssl_error.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"

// The ClientHello extension telling whether the client's certificate comes from a custom
// authority: its type, the handshake messages it may appear in, and its only two texts.
inline constexpr unsigned kCustomCAExtension = 0xFF00;
inline constexpr unsigned kCustomCAExtensionContext = 0x3780;
inline constexpr std::string_view kCustomCAUsed = "Custom CA Used";
inline constexpr std::string_view kCustomCANotUsed = "Custom CA Not Used";

// The cipher text leaves no usable cipher (or names none OpenSSL knows).
struct SetSSLCipherListFailure : OpenSSLError {};

// OpenSSLError for a null context.
SSL_CTX* NewSSLContext(const SSL_METHOD* method);
// Nothing for null.
void FreeSSLContext(SSL_CTX* context);

struct SSLContextDeleter {
  void operator()(SSL_CTX* context) const { FreeSSLContext(context); }
};
using OwnedSSLContext = std::unique_ptr<SSL_CTX, SSLContextDeleter>;
// Shared by a server and every connection it accepted; freed with the last share.
using SharedSSLContext = std::shared_ptr<SSL_CTX>;
SharedSSLContext ShareSSLContext(OwnedSSLContext context);

// The key-exchange groups every later context gets. A text OpenSSL refuses leaves the old one
// and answers false; no text clears it.
bool SetTLSGroupsList(const std::optional<std::string>& groups);

// Options, protocol floor 0x0303 + `minimumVersionStep`, ffdhe3072, a random session-id
// context and the groups list when one is set.
void ConfigureTLSContext(SSL_CTX* context, int minimumVersionStep);
// The TLS 1.2 list and the TLS 1.3 suites of the text; an absent or empty part keeps
// OpenSSL's default. SetSSLCipherListFailure when OpenSSL refuses one.
void ApplyCipherConfiguration(SSL_CTX* context, UText cipherConfiguration);

// Verification callback of the certificate request: every chain passes the handshake; the
// server decides about the peer afterwards.
int AcceptAnyPeerChain(int preverified, X509_STORE_CTX* store);
// Parse callback of extension 0xFF00: 1 for exactly one of the two texts, -1 (abort the
// handshake) for anything else.
int ParseCustomCAExtension(SSL* ssl, unsigned int type, unsigned int context, const unsigned char* in,
                           std::size_t inlen, X509* certificate, std::size_t chainIndex, int* alert, void* parseArg);

// The builders. Each answers a new context or frees what it built and lets the failure pass.
OwnedSSLContext MakeServerTLSContextFromKeyPair(X509* certificate, EVP_PKEY* key, std::string cipherConfiguration,
                                                int minimumVersionStep, bool requestClientCertificate);
// PEM first (a chain file; a missing key file means the key is in the certificate file),
// then a DER certificate with its key.
OwnedSSLContext MakeServerTLSContextFromFiles(const FileLocation& certificateFile, const FileLocation& keyFile,
                                              std::string cipherConfiguration, int minimumVersionStep,
                                              bool requestClientCertificate);
OwnedSSLContext MakeServerTLSContextFromChainFile(const FileLocation& chainFile, EVP_PKEY* key,
                                                  std::string cipherConfiguration, int minimumVersionStep,
                                                  bool requestClientCertificate);

// Contexts without a certificate, for callers that add their own.
// TLS 1.2 only, the broad default list.
OwnedSSLContext MakeTLS12ServerContext();
// The server's default list under the given floor.
OwnedSSLContext MakeDefaultCipherServerContext(int minimumVersionStep);
OwnedSSLContext MakeCipherTextServerContext(std::string cipherConfiguration, int minimumVersionStep);
// TLS 1.2 only; the text when it is not empty, else the server's default list.
OwnedSSLContext MakeCipherTextOrDefaultServerContext(const std::optional<std::string>& cipherConfiguration);
// A context of the FIPS provider in a library context of its own, which lives as long as the
// context does. TLS 1.3 floor when `tls13`, else TLS 1.2 only. `providerFolder` as for
// LoadFIPSProvider.
OwnedSSLContext MakeFIPSServerContext(std::string cipherConfiguration, bool tls13, const FileLocation* providerFolder);

// The shared forms the servers install.
SharedSSLContext MakeSharedServerTLSContext(X509* certificate, EVP_PKEY* key, std::string cipherConfiguration,
                                            int minimumVersionStep, bool requestClientCertificate);
SharedSSLContext MakeSharedServerTLSContext(const FileLocation& certificateFile, const FileLocation& keyFile,
                                            std::string cipherConfiguration, int minimumVersionStep,
                                            bool requestClientCertificate);
SharedSSLContext MakeSharedServerTLSContextFromChainFile(const FileLocation& chainFile, EVP_PKEY* key,
                                                         std::string cipherConfiguration, int minimumVersionStep,
                                                         bool requestClientCertificate);
