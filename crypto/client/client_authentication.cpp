/*
 * Reads the client key and certificates from the key storage folder, checks them and keeps them in
 * one process-wide record behind a mutex. LoadMaterial is the shared path: id check, key match,
 * chain verification against a store built from the masthead, then the installer; the loaders
 * differ in the installer and the date check they pass. Queries about the certificate copy it
 * under the lock and parse the copy afterwards. Installing or discarding sets an atomic flag that
 * TakeChangedFlag hands out. Building the client CA store takes the mutex itself, so it has to run
 * while the caller does not hold it.
 */
#include "crypto/client/client_authentication.h"

#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/err.h>

#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "agent/core/option_groups.h"
#include "crypto/certificate_files.h"
#include "crypto/pem_texts.h"
#include "crypto/pkcs7_message_set.h"
#include "crypto/signing_digest_settings.h"
#include "crypto/system_object_ids.h"
#include "crypto/x509_stack.h"
#include "data/numerals/numerals.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "platform/threads/main_thread.h"
#include "settings/client_folders.h"
#include "settings/debug_messages.h"
#include "sites/built_in_certificates.h"
#include "sites/certificate_labels.h"
#include "sites/masthead_reading.h"
#include "text/charset/text_file.h"
#include "xml/mime/digest_names.h"

namespace {

// The handles are written on the main thread only; the lock lets the certificate queries,
// which any thread may ask, read them meanwhile.
struct Material {
  std::mutex lock;
  OwnedKey key;
  OwnedX509 certificate;
  OwnedX509 caCertificate;
  OwnedX509 customRoot;
  // Replaced apart from the handles above: LoadMaterial sets it after the installer has run,
  // ReloadCAStore on its own. Null after a discard or a failed reload.
  OwnedX509Store caStore;
  // Empty when no extra CA is set. It is read while a store is being built, so a new path takes
  // effect at the next build and leaves the held store as it is.
  FileLocation extraCAFile;
};

// Constructed at the first call; the language makes that initialisation happen once even when
// several threads arrive together.
Material& TheMaterial() {
  static Material material;
  return material;
}

// Set after the new handles are in place and the lock is released, so a thread that sees true and
// then takes the lock finds them. It stands for the key and certificates; ReloadCAStore does not
// touch it.
std::atomic<bool> changed{false};
std::atomic<bool> authenticated{false};

using Hold = std::lock_guard<std::mutex>;

// The copy lets callers parse the certificate without the lock while the main thread replaces the
// held one. Callers test the result for null before using it.
OwnedX509 HeldCertificateCopy() {
  Material& material = TheMaterial();
  const Hold hold(material.lock);
  return DuplicateX509(material.certificate.get());
}

// A null certificate is skipped, so callers can pass on a lookup result without testing it first.
void AddIfPresent(X509_STORE* store, X509* certificate) {
  if (certificate) X509Store::AddIfAbsent(store, certificate);
}

// Anchor, registrar and deployment authority of a signer's chain.
void AddChainTop(X509_STORE* store, const STACK_OF(X509) * chain) {
  // For a chain ordered leaf, D, R, A these calls add A, R and D; the leaf itself does not become
  // a trust anchor.
  AddIfPresent(store, CertificateChain::Last(chain));
  AddIfPresent(store, CertificateChain::SecondFromEnd(chain));
  AddIfPresent(store, CertificateChain::ThirdFromEnd(chain));
}

OwnedX509Store NewLenientStore() {
  OwnedX509Store store = NewX509Store();
  // Verification contexts initialised from the store inherit this callback, so it has to be set
  // before the store is used to verify.
  X509_STORE_set_verify_cb(store.get(), AgentVerifyCallback);
  return store;
}

// The authorised signer chains of the masthead, which must verify under the built-in roots.
void ReadMastheadSigners(const FileLocation& masthead, PKCS7MessageSet& set) {
  // The parsed headers are dropped at the end; the callers need just the signer chains gathered in
  // the set.
  const std::string text = ReadFileAsStdString(masthead);
  MastheadHeaderSet headers;
  ParseAcceptedMasthead(UText(text), headers, set);
}

void AddCustomRoot(X509_STORE* store, const FileLocation& keyStorage) {
  const FileLocation root = KeyStorageFiles::In(keyStorage, KeyStorageFiles::kCustomRootCertificate);
  // The custom root is optional, so an absent file adds nothing. The certificate read here lives
  // until the end of the statement, which covers the borrowed pointer passed on.
  if (root.Exists()) AddIfPresent(store, ReadPEMObjectFromFile(root).get());
}

// Returns a copy taken under the lock, because SetExtraCAFile may assign the path from another
// thread.
FileLocation ExtraCAFile() {
  Material& material = TheMaterial();
  const Hold hold(material.lock);
  return material.extraCAFile;
}

// Only the file's last certificate is trusted.
void AddExtraCA(X509_STORE* store) {
  const FileLocation location = ExtraCAFile();
  if (location.IsEmpty()) return;
  FileStatus status;
  FileStatus::LStat(status, location);
  if (status.kind == FileStatus::Absent) return;
  FileStatus again;
  FileStatus::LStat(again, location);
  // A file absent at the first look is skipped quietly; one that disappears between the two looks
  // is raised as an error.
  if (again.kind == FileStatus::Absent) throw InvalidStats(location, ENOENT);
  OwnedX509Stack certificates = again.ShowsRegularFile() ? ReadX509StackFromFile(location) : NewX509Stack();
  // The index is the count less one: a file with three certificates gives index 2.
  const OwnedX509 last = X509Stack::GetStrongRefAt(certificates.get(), sk_X509_num(certificates.get()) - 1);
  AddIfPresent(store, last.get());
}

// The number after "ComputerID:" in the subject's "name" entries, blanks skipped; 0 when
// there is none or it does not read as a number.
std::uint64_t CertificateComputerId(const X509* certificate) {
  const UText label = X509Certificate::SubjectLabel(certificate, "ComputerID:");
  // Removing the blanks first lets a grouped number parse: "12 345" becomes "12345" and yields
  // 12345. Since 0 also means "no id", a certificate that names 0 is treated like one that names
  // none.
  std::string digits;
  for (const char c : label.View())
    if (c != ' ') digits += c;
  std::uint64_t id = 0;
  if (ParseDecimal64(UText(digits), id) != NumeralResult::Success) return 0;
  return id;
}


OwnedKey ReadClientKey(const FileLocation& location) {
  std::string text = ReadFileAsStdString(location);
  // Declared after the text, so it is destroyed first, while the buffer still exists. The key text
  // is thus overwritten on return and also when parsing throws; OPENSSL_cleanse is used because an
  // ordinary fill of a dying buffer may be optimised away.
  struct Cleanse {
    std::string& text;
    ~Cleanse() { OPENSSL_cleanse(text.data(), text.size()); }
  } cleanse{text};
  return ReadPrivateKeyFromMemory(UText(text));
}

OwnedX509Stack ChainOf(X509* caCertificate) {
  OwnedX509Stack chain = NewX509Stack();
  X509Stack::Push(chain.get(), caCertificate);
  return chain;
}

}  // namespace

void CheckCertificateComputerId(std::int64_t& computerId, const X509* certificate) {
  const std::uint64_t certified = CertificateComputerId(certificate);
  if (certified == 0) throw IncorrectComputerId();
  if (computerId == 0) {
    // The adopted id is written at once and stays with the caller even when LoadMaterial then
    // rejects the key or the chain.
    computerId = static_cast<std::int64_t>(certified);
    return;
  }
  // The stored id is compared as unsigned, the type the certificate's number is parsed into. A
  // stored 12345 accepts a certificate for 12345 and rejects one for 12346.
  if (static_cast<std::uint64_t>(computerId) != certified) throw IncorrectComputerId();
}

FileLocation KeyStorageFiles::In(const FileLocation& folder, std::string_view name) {
  return FileLocation(folder, UText(name));
}

CertificateBundle GetClientAuthenticationMaterial() {
  AssertMainThread();
  CertificateBundle bundle;
  {
    Material& material = TheMaterial();
    // One lock spans the copies, so key and certificates come from the same installation. Each
    // release() gives the duplicate up to the bundle; the held handles stay where they are.
    const Hold hold(material.lock);
    bundle.SetClientKey(DuplicatePrivateKey(material.key.get()).release());
    bundle.SetClientCertificate(DuplicateX509(material.certificate.get()).release());
    bundle.SetCACertificate(DuplicateX509(material.caCertificate.get()).release());
    bundle.SetExtraCertificate(DuplicateX509(material.customRoot.get()).release());
    if (material.caStore) bundle.SetTrustStore(DuplicateX509Store(material.caStore.get()).release());
  }
  const bool keyExchange = ClientSettings::GetSharedValues().automaticKeyExchange;
  // With key exchange on, forceTLS, clientAuthStrict and clientAuth are 1, 1, 1. With the relay
  // setting alone they are 1, 0, 1, and with neither 0, 0, 0.
  const bool forceTLS = keyExchange || ClientSettings::GetCommForceHttpsOnRelay();
  bundle.options.forceTLS = forceTLS ? 1 : 0;
  bundle.options.clientAuthStrict = keyExchange ? 1 : 0;
  bundle.options.clientAuth = bundle.options.forceTLS;
  bundle.options.serverAccepted = 0;
  return bundle;
}

bool HasClientAuthenticationMaterial() {
  AssertMainThread();
  Material& material = TheMaterial();
  const Hold hold(material.lock);
  return material.key && material.certificate;
}

bool CachedAuthFlag(const bool* value) {
  if (value) authenticated = *value;
  return authenticated;
}

std::int64_t ClientCertificateNotAfter() {
  const OwnedX509 certificate = HeldCertificateCopy();
  // The largest value compares as later than any date, so a missing or unreadable certificate does
  // not look expired.
  if (!certificate) return std::numeric_limits<std::int64_t>::max();
  try {
    return X509Certificate::NotAfter(certificate.get());
  } catch (const DebuggableException&) {
    return std::numeric_limits<std::int64_t>::max();
  }
}

std::int64_t ClientCertificateValidityLength() {
  const OwnedX509 certificate = HeldCertificateCopy();
  if (!certificate) return 0;
  try {
    return X509Certificate::ValidityLength(certificate.get());
  } catch (const DebuggableException&) {
    return 0;
  }
}

std::string ClientCertificateAltNames() {
  const OwnedX509 certificate = HeldCertificateCopy();
  if (!certificate) return {};
  try {
    const std::vector<std::string> names = X509Certificate::SubjectAltNames(certificate.get());
    // front() on an empty vector is undefined, hence the test.
    return names.empty() ? std::string() : names.front();
  } catch (const DebuggableException&) {
    return {};
  }
}

bool ClientCertificateExtensionFlag() {
  const OwnedX509 certificate = HeldCertificateCopy();
  if (!certificate) return false;
  try {
    return UsesCustomCertificateAuthority(certificate.get());
  } catch (const DebuggableException&) {
    return false;
  }
}

// Callers receive an object in either case and need no null test. ClientAuthenticationContext
// recognises the empty one by its failure to encode.
OwnedX509 CopyClientCertificate() {
  OwnedX509 certificate = HeldCertificateCopy();
  return certificate ? std::move(certificate) : NewX509();
}

bool SetExtraCAFile(UText path) {
  const FileLocation location(path);
  FileStatus status;
  FileStatus::LStat(status, location);
  // The file is looked at before the lock is taken, so other threads do not wait on the file
  // system.
  const bool kept = status.ShowsRegularFile();
  Material& material = TheMaterial();
  const Hold hold(material.lock);
  material.extraCAFile = kept ? location : FileLocation();
  return kept;
}

// The held handles go first and the files after them, so the process has let go of its key
// whatever becomes of a deletion. Bundles handed out earlier keep their own copies.
void DiscardClientCertificate(const FileLocation& keyStorage) {
  AssertMainThread();
  {
    Material& material = TheMaterial();
    const Hold hold(material.lock);
    material.key.reset();
    material.certificate.reset();
    material.caCertificate.reset();
    material.customRoot.reset();
    material.caStore.reset();
  }
  changed = true;
  using namespace KeyStorageFiles;
  for (const std::string_view name : {kClientCertificate, kClientCACertificate, kLegacyCertificate,
                                      kLegacyCACertificate, kClientKey, kCustomRootCertificate,
                                      kLegacyCustomRootCertificate})
    StoredDoor::Delete(StoredRow::KeyStorage, In(keyStorage, name));
}

// Call it without holding the material lock: AddExtraCA takes that lock through ExtraCAFile, and
// locking a std::mutex twice on one thread is undefined and typically hangs.
OwnedX509Store BuildClientCAStore(const FileLocation& masthead, const FileLocation& keyStorage) {
  AssertMainThread();
  OwnedX509Store store = NewLenientStore();
  PKCS7MessageSet set;
  ReadMastheadSigners(masthead, set);
  for (std::size_t i = 0; i < set.AuthorizedChainCount(); ++i) AddChainTop(store.get(), set.AuthorizedChain(i));
  AddCustomRoot(store.get(), keyStorage);
  AddExtraCA(store.get());
  return store;
}

OwnedX509Store BuildClientCAStore(const FileLocation& masthead) {
  return BuildClientCAStore(masthead, ClientSettings::GetKeyStoragePath());
}

OwnedX509Store BuildMastheadCAStoreForDigest(const FileLocation& masthead, int digestNid) {
  AssertMainThread();
  try {
    OwnedX509Store store = NewLenientStore();
    PKCS7MessageSet set;
    ReadMastheadSigners(masthead, set);
    for (std::size_t i = 0; i < set.AuthorizedChainCount(); ++i) {
      const STACK_OF(X509)* chain = set.AuthorizedChain(i);
      const X509* root = CertificateChain::Last(chain);
      // The root decides for the whole chain: with NID_sha384 asked for, a chain whose root is
      // signed with SHA-256 adds none of its certificates. The null test comes first because the
      // other two read the root.
      if (root && X509Certificate::SignatureDigest(root) == digestNid && X509Certificate::IsBuiltInRoot(root))
        AddChainTop(store.get(), chain);
    }
    return store;
  } catch (const std::exception&) {
    EmitDebugMessage(UText("BuildMastheadCAStoreForDigest: " + DescribeCurrentException()));
    // A partly filled store is dropped with the try block. The empty one returned is not null, so
    // a caller can still add to it and walk its objects.
    return NewX509Store();
  }
}

void InstallClientAuthenticationMaterial(EVP_PKEY* key, X509* certificate, X509* caCertificate, X509* customRoot) {
  AssertMainThread();
  // The copies are made before the lock is taken: if one throws, the held set is still whole, and
  // readers wait just for the moves. The caller keeps ownership of its arguments.
  OwnedKey keyCopy = DuplicatePrivateKey(key);
  OwnedX509 certificateCopy = DuplicateX509(certificate);
  OwnedX509 caCopy = DuplicateX509(caCertificate);
  OwnedX509 rootCopy = DuplicateX509(customRoot);
  {
    Material& material = TheMaterial();
    const Hold hold(material.lock);
    material.key = std::move(keyCopy);
    material.certificate = std::move(certificateCopy);
    material.caCertificate = std::move(caCopy);
    material.customRoot = std::move(rootCopy);
  }
  changed = true;
}

namespace {

// `checkTime` clear lets a certificate past its dates verify: what an expired certificate's
// refresh presents.
void LoadMaterial(std::int64_t& computerId, const FileLocation& masthead, const FileLocation& keyStorage,
                  ClientAuthenticationInstaller installer, bool checkTime) {
  AssertMainThread();
  using namespace KeyStorageFiles;
  const OwnedX509 certificate = ReadPEMObjectFromFile(In(keyStorage, kClientCertificate));
  CheckCertificateComputerId(computerId, certificate.get());

  const OwnedKey key = ReadClientKey(In(keyStorage, kClientKey));
  if (!X509MatchesPrivateKey(certificate.get(), key.get())) {
    // A failed match leaves entries in OpenSSL's error queue for this thread; cleared here, they
    // cannot be taken for the cause of a later failure.
    ERR_clear_error();
    throw IncorrectPrivateKey();
  }

  const OwnedX509 caCertificate = ReadPEMObjectFromFile(In(keyStorage, kClientCACertificate));
  // The CA certificate is offered as an untrusted helper: it can complete the path, but the path
  // still has to end at something in the store.
  const OwnedX509Stack untrusted = ChainOf(caCertificate.get());
  OwnedX509Store store = BuildClientCAStore(masthead, keyStorage);
  // Borrowed from the store, so it is not freed here, and the flags set through it apply to
  // verifications with that store.
  X509_VERIFY_PARAM* parameters = X509_STORE_get0_param(store.get());
  if (!checkTime) X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_NO_CHECK_TIME);
  VerifyX509Certificate(store.get(), certificate.get(), untrusted.get(), X509_PURPOSE_ANY);
  // The store kept for relay connections checks dates again.
  X509_VERIFY_PARAM_clear_flags(parameters, X509_V_FLAG_NO_CHECK_TIME);

  // Without an installer this was a check: the store is dropped and the held material stays
  // unchanged.
  if (!installer) return;
  const FileLocation rootFile = In(keyStorage, kCustomRootCertificate);
  // Read before the installer runs, so an unreadable custom root fails the load while the old
  // material is still in place.
  const OwnedX509 customRoot = rootFile.Exists() ? ReadPEMObjectFromFile(rootFile) : OwnedX509();
  installer(key.get(), certificate.get(), caCertificate.get(), customRoot.get());
  Material& material = TheMaterial();
  // Taken after the installer returns, because InstallClientAuthenticationMaterial locks the same
  // mutex; moving this above that call would lock it twice.
  const Hold hold(material.lock);
  material.caStore = std::move(store);
}

}  // namespace

void LoadClientAuthenticationMaterialImpl(std::int64_t& computerId, const FileLocation& masthead,
                                          const FileLocation& keyStorage, ClientAuthenticationInstaller installer) {
  LoadMaterial(computerId, masthead, keyStorage, installer, true);
}

void InstallExpiredClientAuthenticationMaterial(std::int64_t& computerId, const FileLocation& masthead,
                                                const FileLocation& keyStorage) {
  LoadMaterial(computerId, masthead, keyStorage, InstallClientAuthenticationMaterial, false);
}

void LoadClientAuthenticationMaterial(std::int64_t& computerId, const FileLocation& masthead,
                                      const FileLocation& keyStorage) {
  try {
    LoadClientAuthenticationMaterialImpl(computerId, masthead, keyStorage, InstallClientAuthenticationMaterial);
  } catch (...) {
    // ReloadCAStore handles its own standard exceptions and answers false, so the rethrow below
    // still raises the failure of the load.
    ClientAuthentication::ReloadCAStore(masthead);
    throw;
  }
}

bool TryLoadClientAuthenticationMaterial(std::int64_t& computerId, const FileLocation& masthead,
                                         const FileLocation& keyStorage) {
  try {
    LoadClientAuthenticationMaterialImpl(computerId, masthead, keyStorage, nullptr);
    return true;
  } catch (const std::exception&) {
    EmitDebugMessage(UText("TryLoadClientAuthenticationMaterial: " + DescribeCurrentException()));
    return false;
  }
}

bool CheckClientCertificateTrust() {
  AssertMainThread();
  const OwnedX509 certificate = HeldCertificateCopy();
  if (!certificate) return false;
  try {
    if (ClientCertificateExtensionFlag()) {
      const std::string preferred = FirstAvailableDigestName(TheSigningDigestSettings().SignatureDigests());
      // Example: with SHA-384 preferred, a custom CA's certificate signed with SHA-256 answers
      // true. The masthead is not consulted in this case.
      return ParseDigestAlgorithm(UText(preferred)) != X509Certificate::SignatureDigest(certificate.get());
    }
    const FileLocation& keyStorage = ClientSettings::GetKeyStoragePath();
    const OwnedX509 caCertificate =
        ReadPEMObjectFromFile(KeyStorageFiles::In(keyStorage, KeyStorageFiles::kClientCACertificate));
    const OwnedX509Store store = BuildMastheadCAStoreForDigest(GetActionMastheadLocation(), NID_sha384);
    AddCustomRoot(store.get(), keyStorage);

    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
    // Asked only when the store holds something to move to: with one entry present and a CA
    // certificate signed with SHA-256 the answer is true. An empty store, also the result of a
    // failed build, skips this and the loop and ends in false.
    if (sk_X509_OBJECT_num(objects) > 0 && X509Certificate::SignatureDigest(caCertificate.get()) != NID_sha384)
      return true;
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      const X509* candidate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
      // A store object may be a revocation list, for which the certificate pointer is null.
      // Certificates without a server label are passed over too.
      if (!candidate || X509Certificate::ServerLabel(candidate).IsEmpty()) continue;
      // The first labelled certificate decides and later ones are not looked at. X509_NAME_cmp
      // gives 0 for equal names, so a CA certificate issued under that subject answers false.
      // Names are compared here, not signatures.
      return X509_NAME_cmp(X509_get_subject_name(candidate), X509_get_issuer_name(caCertificate.get())) != 0;
    }
    return false;
  } catch (const std::exception&) {
    EmitDebugMessage(UText("CheckClientCertificateTrust: " + DescribeCurrentException()));
    return false;
  }
}

namespace ClientAuthentication {

bool TakeChangedFlag(bool clear) {
  if (!clear) return changed;
  // Reading and clearing are one atomic step, so a change set by another thread falls either
  // before it and is reported, or after it and stays for the next call.
  return changed.exchange(false);
}

bool ReloadCAStore(const FileLocation& masthead) {
  AssertMainThread();
  Material& material = TheMaterial();
  {
    const Hold hold(material.lock);
    // The old store goes before the new one is built, so a failure leaves none. The lock is
    // released in between because the build takes it again.
    material.caStore.reset();
  }
  try {
    OwnedX509Store store = BuildClientCAStore(masthead);
    const Hold hold(material.lock);
    material.caStore = std::move(store);
    return true;
  } catch (const std::exception&) {
    EmitDebugMessage(UText("ReloadCAStore: " + DescribeCurrentException()));
    return false;
  }
}

X509_STORE* CAStore() {
  Material& material = TheMaterial();
  const Hold hold(material.lock);
  // The lock covers the reading of the pointer, not its later use. The pointer is good until a
  // reload, a discard or a successful load replaces the store, and those run on the main thread.
  return material.caStore.get();
}

}  // namespace ClientAuthentication
