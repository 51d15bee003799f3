// The agent's client authentication material: the private key, the client certificate the
// server issued for this computer id, its issuing CA certificate and an optional custom root,
// kept as files in the key storage folder and, once loaded and verified, held process-wide with
// the CA store the agent trusts for relay connections (built from the action-site masthead's
// signer chains). HTTP users take their own copies as a CertificateBundle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "crypto/certificate_bundle.h"
#include "crypto/x509_certificate.h"
#include "crypto/x509_store.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"

struct IncorrectComputerId : DebuggableException {};
struct IncorrectPrivateKey : DebuggableException {};
struct CertVerifyError : DebuggableException {};

// The files of the key storage folder.
namespace KeyStorageFiles {
inline constexpr std::string_view kClientKey = "__ClientKey.pvk";
inline constexpr std::string_view kClientCertificate = "__ClientCertificate.crt";
inline constexpr std::string_view kClientCACertificate = "__ClientCACertificate.crt";
inline constexpr std::string_view kCustomRootCertificate = "__ClientCustomRootCertificate.crt";
inline constexpr std::string_view kLegacyCertificate = "__ClientCertLegacy.crt";
inline constexpr std::string_view kLegacyCACertificate = "__ClientCACertLegacy.crt";
inline constexpr std::string_view kLegacyCustomRootCertificate = "__ClientCustomRootCertificateLegacy.crt";
inline constexpr std::string_view kCertificateRequest = "__ClientCertRequest.req";
inline constexpr std::string_view kCertificateResponse = "__certResponse.tmp";

FileLocation In(const FileLocation& folder, std::string_view name);
}  // namespace KeyStorageFiles

// The certificate's "ComputerID:" must name the agent's id; an agent without one (0) adopts it.
// IncorrectComputerId otherwise, and for a certificate that names none.
void CheckCertificateComputerId(std::int64_t& computerId, const X509* certificate);

// Copies of the material with the connection options of the client state: byte 0 and 2 the
// key-exchange flag or "_TVKClient_Comm_ForceHttpsOnRelay", byte 1 the key-exchange flag.
CertificateBundle GetClientAuthenticationMaterial();
// Both the key and the client certificate are held.
bool HasClientAuthenticationMaterial();

// With a value: records it as the authenticated flag of the last registration and answers
// it; without: answers the recorded flag (false until the first record).
bool CachedAuthFlag(const bool* value);

// The queries never fail; they answer their defaults instead.
// INT64_MAX without a certificate.
std::int64_t ClientCertificateNotAfter();
// 0 without a certificate.
std::int64_t ClientCertificateValidityLength();
// The first subject alternative name; empty without one.
std::string ClientCertificateAltNames();
// The certificate comes from a custom certificate authority.
bool ClientCertificateExtensionFlag();
// A new empty certificate when none is held.
OwnedX509 CopyClientCertificate();

// Keeps the path when it names a regular file (through a link); otherwise clears it and
// answers false.
bool SetExtraCAFile(UText path);

// Releases the material and deletes the key and certificate files (request and temporary
// files stay).
void DiscardClientCertificate(const FileLocation& keyStorage);

// A store with the lenient callback holding the masthead signers' last three chain
// certificates, the custom root of the key storage folder and the last certificate of the
// extra CA file. The masthead's failures propagate.
OwnedX509Store BuildClientCAStore(const FileLocation& masthead, const FileLocation& keyStorage);
// With the agent's key storage folder.
OwnedX509Store BuildClientCAStore(const FileLocation& masthead);
// The same for the chains whose root is signed with `digestNid` and is a built-in root; an
// empty store on any failure.
OwnedX509Store BuildMastheadCAStoreForDigest(const FileLocation& masthead, int digestNid);

using ClientAuthenticationInstaller = void (*)(EVP_PKEY* key, X509* certificate, X509* caCertificate,
                                               X509* customRoot);
// Each handle is replaced by a copy of its argument; the changed flag is set.
void InstallClientAuthenticationMaterial(EVP_PKEY* key, X509* certificate, X509* caCertificate, X509* customRoot);

// Reads the material of the folder, checks the computer id (a stored 0 adopts the
// certificate's), the key and the chain, and hands it to the installer when one is given.
// IncorrectComputerId, IncorrectPrivateKey, X509VerifyError<N> and the file and library
// failures leave the process-wide material as it was.
void LoadClientAuthenticationMaterialImpl(std::int64_t& computerId, const FileLocation& masthead,
                                          const FileLocation& keyStorage, ClientAuthenticationInstaller installer);
// Installs the stored material although its certificate is past its dates, so that a refresh
// can present it; every other check stands.
void InstallExpiredClientAuthenticationMaterial(std::int64_t& computerId, const FileLocation& masthead,
                                                const FileLocation& keyStorage);
// Installs what it loads; on a failure the CA store is rebuilt and the failure raised again.
void LoadClientAuthenticationMaterial(std::int64_t& computerId, const FileLocation& masthead,
                                      const FileLocation& keyStorage);
// Checks only (the computer id may still be adopted); false on any failure.
bool TryLoadClientAuthenticationMaterial(std::int64_t& computerId, const FileLocation& masthead,
                                         const FileLocation& keyStorage);

// Whether the client certificate should be requested again: a custom CA's certificate not
// signed with the preferred signature digest, or a CA certificate not signed with SHA-384 or
// not issued by the masthead's server certificate. False on any failure.
bool CheckClientCertificateTrust();

namespace ClientAuthentication {

// The changed flag; cleared when `clear` and it was set.
bool TakeChangedFlag(bool clear);
// Rebuilds the CA store; false (and no store) when that fails.
bool ReloadCAStore(const FileLocation& masthead);
// The held CA store, borrowed; null when none.
X509_STORE* CAStore();

}  // namespace ClientAuthentication
