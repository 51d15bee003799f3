/*
 * Builds the OpenSSL contexts that servers accept TLS connections with. The makers start from a
 * new context, load a certificate and key where they are given them, apply cipher lists, and pass
 * through ConfigureTLSContext for options, lowest version, Diffie-Hellman parameters, session
 * context and groups. The process-wide groups list is read at that moment, so SetTLSGroupsList
 * affects contexts configured later, not existing ones. FIPS contexts also have a library context
 * and provider of their own, kept in a locked map until FreeSSLContext releases them.
 */
#include "http/server/server_tls_context.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "crypto/crypto_module.h"
#include "crypto/openssl/crypto_module_state.h"
#include "http/server/http_server_logger.h"
#include "http/server/server_defaults.h"
#include "http/server/tls_parameters.h"
#include "inspectors/general/random_values.h"
#include "platform/files/file_status.h"

namespace {

// SSL_OP_ALL with SSL_OP_CIPHER_SERVER_PREFERENCE.
constexpr std::uint64_t kServerOptions = 0x80400850u;
// Unlike ServerDefaults::CipherList, this list does not exclude RSA key exchange or SHA-1 suites.
constexpr const char* kTLS12DefaultCiphers = "HIGH:!ADH:!AECDH:!kDH:!kECDH:!PSK:!SRP";

// Guards groupsList. While that is empty, contexts keep OpenSSL's own choice of groups.
std::mutex groupsLock;
std::optional<std::string> groupsList;

// Returns a copy, so the caller can use the text after the lock is released.
std::optional<std::string> CurrentGroupsList() {
  std::lock_guard<std::mutex> hold(groupsLock);
  return groupsList;
}

// For the OpenSSL calls passed here 1 is the success value; 0 and negative results both count as
// failures.
void Require(int result) {
  if (result != 1) throw OpenSSLError();
}

// The extension gets a parse callback but no add callback: the server reads what the client sends
// and puts nothing of its own in the reply.
void RequestClientCertificate(SSL_CTX* context) {
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, AcceptAnyPeerChain);
  Require(SSL_CTX_add_custom_ext(context, kCustomCAExtension, kCustomCAExtensionContext, nullptr, nullptr, nullptr,
                                 ParseCustomCAExtension, nullptr));
}

void FinishServerContext(SSL_CTX* context, const std::string& cipherConfiguration, int minimumVersionStep,
                         bool requestClientCertificate) {
  ApplyCipherConfiguration(context, cipherConfiguration);
  ConfigureTLSContext(context, minimumVersionStep);
  if (requestClientCertificate) RequestClientCertificate(context);
}

OwnedSSLContext NewServerContext() {
  RequireOpenSSLInitialized();
  return OwnedSSLContext(NewSSLContext(TLS_server_method()));
}

// A FIPS context's library context and provider, released after the context itself.
struct FIPSLibrary {
  // Either pointer may be null when making the context stopped halfway; ReleaseFIPSLibrary skips
  // what is not there.
  OSSL_LIB_CTX* library = nullptr;
  OSSL_PROVIDER* provider = nullptr;
};

void ReleaseFIPSLibrary(const FIPSLibrary& held) {
  // The provider was loaded into the library context, so it has to be unloaded before that is
  // freed.
  if (held.provider) OSSL_PROVIDER_unload(held.provider);
  if (held.library) OSSL_LIB_CTX_free(held.library);
}

// Guards the map below, whose keys are the addresses of the FIPS contexts.
std::mutex fipsLock;
std::map<SSL_CTX*, FIPSLibrary>& FIPSLibraries() {
  static std::map<SSL_CTX*, FIPSLibrary> held;
  return held;
}

}  // namespace

SSL_CTX* NewSSLContext(const SSL_METHOD* method) {
  SSL_CTX* context = SSL_CTX_new(method);
  if (!context) throw OpenSSLError();
  return context;
}

// An ordinary context has no entry in the map and is done at the early return. A FIPS context's
// entry is taken out under the lock.
void FreeSSLContext(SSL_CTX* context) {
  if (!context) return;
  SSL_CTX_free(context);
  FIPSLibrary held;
  {
    std::lock_guard<std::mutex> hold(fipsLock);
    const auto entry = FIPSLibraries().find(context);
    if (entry == FIPSLibraries().end()) return;
    held = entry->second;
    FIPSLibraries().erase(entry);
  }
  // Done after the lock is dropped, so unloading a provider does not hold up threads that need the
  // map.
  ReleaseFIPSLibrary(held);
}

// The unique owner gives the context up, and FreeSSLContext becomes the shared one's deleter so
// that a FIPS library is released with it.
SharedSSLContext ShareSSLContext(OwnedSSLContext context) { return SharedSSLContext(context.release(), FreeSSLContext); }

// The list is first tried on a throwaway context. If OpenSSL refuses it, the result is false and
// the list in force stays; the error queue is cleared so that the refusal does not show up in a
// later failure. No value goes back to OpenSSL's default groups.
bool SetTLSGroupsList(const std::optional<std::string>& groups) {
  if (groups) {
    OwnedSSLContext scratch(NewSSLContext(TLS_server_method()));
    if (SSL_CTX_set1_groups_list(scratch.get(), groups->c_str()) != 1) {
      ERR_clear_error();
      return false;
    }
  }
  std::lock_guard<std::mutex> hold(groupsLock);
  groupsList = groups;
  return true;
}

void ConfigureTLSContext(SSL_CTX* context, int minimumVersionStep) {
  SSL_CTX_set_options(context, kServerOptions);
  // 0x0303 is TLS 1.2 on the wire, so step 0 allows 1.2 and up and step 1 gives 0x0304, TLS 1.3.
  // Other steps are not checked here.
  Require(SSL_CTX_set_min_proto_version(context, 0x0303 + minimumVersionStep));
  EVP_PKEY* parameters = MakeFFDHE3072Key();
  // The context takes over the parameters only when the call succeeds; after a failure they are
  // still ours to free.
  if (SSL_CTX_set0_tmp_dh_pkey(context, parameters) != 1) {
    EVP_PKEY_free(parameters);
    throw OpenSSLError();
  }
  // Random for each context, so a session made under one context is not resumed under another.
  // OpenSSL allows at most 32 bytes here.
  const std::vector<unsigned char> sessionContext = RandomBytes(16);
  Require(SSL_CTX_set_session_id_context(context, sessionContext.data(),
                                         static_cast<unsigned>(sessionContext.size())));
  if (const std::optional<std::string> groups = CurrentGroupsList())
    Require(SSL_CTX_set1_groups_list(context, groups->c_str()));
}

// TLS 1.2 ciphers and TLS 1.3 suites are set through separate OpenSSL calls, hence the split. An
// empty part is skipped and leaves the context's present choice for those versions; an empty
// configuration thus changes nothing.
void ApplyCipherConfiguration(SSL_CTX* context, UText cipherConfiguration) {
  const CipherListParts parts = SplitCipherList(cipherConfiguration);
  if (!parts.tls12Ciphers.empty() && SSL_CTX_set_cipher_list(context, parts.tls12Ciphers.c_str()) != 1)
    throw SetSSLCipherListFailure();
  if (!parts.tls13Suites.empty() && SSL_CTX_set_ciphersuites(context, parts.tls13Suites.c_str()) != 1)
    throw SetSSLCipherListFailure();
}

int AcceptAnyPeerChain(int, X509_STORE_CTX*) { return 1; }

// The contents must equal one of the two known values exactly. 1 lets the handshake go on, while
// -1 makes OpenSSL abort it.
int ParseCustomCAExtension(SSL*, unsigned int type, unsigned int, const unsigned char* in, std::size_t inlen, X509*,
                           std::size_t, int*, void*) {
  if (type != kCustomCAExtension) return -1;
  // A null pointer is given the length 0, since a view of null with any other length would be
  // invalid.
  const std::string_view contents(reinterpret_cast<const char*>(in), in ? inlen : 0);
  return contents == kCustomCAUsed || contents == kCustomCANotUsed ? 1 : -1;
}

OwnedSSLContext MakeServerTLSContextFromKeyPair(X509* certificate, EVP_PKEY* key, std::string cipherConfiguration,
                                                int minimumVersionStep, bool requestClientCertificate) {
  OwnedSSLContext context = NewServerContext();
  Require(SSL_CTX_use_certificate(context.get(), certificate));
  // The certificate goes in first, so OpenSSL compares the key with it here and refuses one that
  // does not belong to it. The context takes its own references, and the caller keeps its
  // certificate and key.
  Require(SSL_CTX_use_PrivateKey(context.get(), key));
  FinishServerContext(context.get(), cipherConfiguration, minimumVersionStep, requestClientCertificate);
  return context;
}

// Tries the files as PEM and, when OpenSSL rejects any part of that, starts over as DER.
// Exceptions other than OpenSSLError are not taken as a sign of DER and leave the function.
OwnedSSLContext MakeServerTLSContextFromFiles(const FileLocation& certificateFile, const FileLocation& keyFile,
                                              std::string cipherConfiguration, int minimumVersionStep,
                                              bool requestClientCertificate) {
  HTTPServerLogger& logger = HTTPServerLogger::Instance();
  OwnedSSLContext context = NewServerContext();
  const std::string certificatePath = certificateFile.NativePath();
  const std::string keyPath = keyFile.NativePath();
  logger.LogMessage("Attempting to load certificate and private key file assuming PEM encoding/formatting...");
  bool der = false;
  try {
    Require(SSL_CTX_use_certificate_chain_file(context.get(), certificatePath.c_str()));
    FileStatus status;
    FileStatus::LStat(status, keyFile);
    // Nothing at the key's place: the key is stored with the certificate.
    const std::string& pemKeyPath = status.kind == FileStatus::Absent ? certificatePath : keyPath;
    Require(SSL_CTX_use_PrivateKey_file(context.get(), pemKeyPath.c_str(), SSL_FILETYPE_PEM));
  } catch (const OpenSSLError&) {
    // Just a flag: the second attempt runs after the handler, and if it fails too, its error is
    // the one the caller sees.
    der = true;
  }
  if (der) {
    // Drops what the PEM attempt left in the thread's error queue, so that a failure below is not
    // reported with it.
    ERR_clear_error();
    logger.LogMessage("Attempting to load certificate and private key file assuming ASN1 / DER encoding...");
    // Loads a single certificate, whereas the PEM call above also takes the chain that follows it.
    // The key is looked for at its own path in this branch, without falling back to the
    // certificate's file.
    Require(SSL_CTX_use_certificate_file(context.get(), certificatePath.c_str(), SSL_FILETYPE_ASN1));
    // The key beside a DER certificate may be PEM or DER.
    if (SSL_CTX_use_PrivateKey_file(context.get(), keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
      ERR_clear_error();
      Require(SSL_CTX_use_PrivateKey_file(context.get(), keyPath.c_str(), SSL_FILETYPE_ASN1));
    }
  }
  // Ensures that key and certificate belong together whichever branch loaded them.
  Require(SSL_CTX_check_private_key(context.get()));
  FinishServerContext(context.get(), cipherConfiguration, minimumVersionStep, requestClientCertificate);
  logger.LogMessage("Certificate and Private Key load successful");
  if (der) logger.LogMessage("Warning: Not using a certificate in PEM encoding ...");
  return context;
}

// The chain file has to be PEM, the format this OpenSSL call reads; there is no second attempt as
// DER.
OwnedSSLContext MakeServerTLSContextFromChainFile(const FileLocation& chainFile, EVP_PKEY* key,
                                                  std::string cipherConfiguration, int minimumVersionStep,
                                                  bool requestClientCertificate) {
  OwnedSSLContext context = NewServerContext();
  Require(SSL_CTX_use_certificate_chain_file(context.get(), chainFile.NativePath().c_str()));
  Require(SSL_CTX_use_PrivateKey(context.get(), key));
  Require(SSL_CTX_check_private_key(context.get()));
  FinishServerContext(context.get(), cipherConfiguration, minimumVersionStep, requestClientCertificate);
  return context;
}

OwnedSSLContext MakeTLS12ServerContext() {
  OwnedSSLContext context = NewServerContext();
  if (SSL_CTX_set_cipher_list(context.get(), kTLS12DefaultCiphers) != 1) throw SetSSLCipherListFailure();
  // Step 0 makes TLS 1.2 the lowest version and the limit below makes it the highest, so no other
  // version is negotiated. No certificate or key is loaded here.
  ConfigureTLSContext(context.get(), 0);
  Require(SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION));
  return context;
}

OwnedSSLContext MakeDefaultCipherServerContext(int minimumVersionStep) {
  OwnedSSLContext context = NewServerContext();
  // The constant is a text range, so it is copied into a string to get the terminating null
  // OpenSSL expects. TLS 1.3 suites are left at OpenSSL's default.
  if (SSL_CTX_set_cipher_list(context.get(), std::string(ServerDefaults::CipherList.View()).c_str()) != 1)
    throw SetSSLCipherListFailure();
  ConfigureTLSContext(context.get(), minimumVersionStep);
  return context;
}

OwnedSSLContext MakeCipherTextServerContext(std::string cipherConfiguration, int minimumVersionStep) {
  OwnedSSLContext context = NewServerContext();
  ApplyCipherConfiguration(context.get(), cipherConfiguration);
  ConfigureTLSContext(context.get(), minimumVersionStep);
  return context;
}

// A missing text and an empty one both select the default list. Either way the context is held to
// TLS 1.2, so TLS 1.3 suites in the text are set but never negotiated.
OwnedSSLContext MakeCipherTextOrDefaultServerContext(const std::optional<std::string>& cipherConfiguration) {
  if (!cipherConfiguration || cipherConfiguration->empty()) {
    OwnedSSLContext context = MakeDefaultCipherServerContext(0);
    Require(SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION));
    return context;
  }
  OwnedSSLContext context = MakeCipherTextServerContext(*cipherConfiguration, 0);
  Require(SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION));
  return context;
}

// The context gets a library context of its own, so the FIPS provider is not loaded into the one
// the rest of the process uses. The property "fips=yes" restricts it to algorithms that declare
// themselves FIPS approved.
OwnedSSLContext MakeFIPSServerContext(std::string cipherConfiguration, bool tls13, const FileLocation* providerFolder) {
  RequireOpenSSLInitialized();
  FIPSLibrary held;
  held.library = OSSL_LIB_CTX_new();
  if (!held.library) throw OpenSSLError();
  SSL_CTX* made = nullptr;
  try {
    held.provider = LoadFIPSProvider(held.library, providerFolder);
    made = SSL_CTX_new_ex(held.library, "fips=yes", TLS_server_method());
    if (!made) throw OpenSSLError();
  } catch (...) {
    // No map entry exists yet, so nothing else would release the library and provider.
    ReleaseFIPSLibrary(held);
    throw;
  }
  {
    std::lock_guard<std::mutex> hold(fipsLock);
    // From here on the entry keeps both alive, and FreeSSLContext finds them by the context's
    // address.
    FIPSLibraries()[made] = held;
  }
  OwnedSSLContext context(made);
  ApplyCipherConfiguration(context.get(), cipherConfiguration);
  // With tls13 the lowest version is 1.3; otherwise lowest and highest are both 1.2. A FIPS
  // context therefore never offers a choice between the two.
  ConfigureTLSContext(context.get(), tls13 ? 1 : 0);
  if (!tls13) Require(SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION));
  return context;
}

// The shared makers differ from their unique counterparts only in who owns the result; a failure
// is thrown before anything is shared.
SharedSSLContext MakeSharedServerTLSContext(X509* certificate, EVP_PKEY* key, std::string cipherConfiguration,
                                            int minimumVersionStep, bool requestClientCertificate) {
  return ShareSSLContext(MakeServerTLSContextFromKeyPair(certificate, key, std::move(cipherConfiguration),
                                                         minimumVersionStep, requestClientCertificate));
}

SharedSSLContext MakeSharedServerTLSContext(const FileLocation& certificateFile, const FileLocation& keyFile,
                                            std::string cipherConfiguration, int minimumVersionStep,
                                            bool requestClientCertificate) {
  return ShareSSLContext(MakeServerTLSContextFromFiles(certificateFile, keyFile, std::move(cipherConfiguration),
                                                       minimumVersionStep, requestClientCertificate));
}

SharedSSLContext MakeSharedServerTLSContextFromChainFile(const FileLocation& chainFile, EVP_PKEY* key,
                                                         std::string cipherConfiguration, int minimumVersionStep,
                                                         bool requestClientCertificate) {
  return ShareSSLContext(MakeServerTLSContextFromChainFile(chainFile, key, std::move(cipherConfiguration),
                                                           minimumVersionStep, requestClientCertificate));
}
