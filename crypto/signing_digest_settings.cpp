#include "crypto/signing_digest_settings.h"

#include <openssl/evp.h>

#include "platform/local_text.h"
#include "xml/mime/digest_names.h"

namespace {

UText Text(const std::string& name) { return UText(std::string_view(name)); }

// Two empty names are equal; an empty one equals no other.
bool SameName(UText a, UText b) {
  if (a.Length() == 0 || b.Length() == 0) return a.Length() == b.Length();
  return UTextEqualsIgnoringCase(a, b);
}

bool ListAllows(const DigestAlgorithmList& list, UText name) {
  std::size_t index = 0;
  return IndexOfDigestName(list, name, index);
}

}  // namespace

DigestAlgorithmList::DigestAlgorithmList(std::initializer_list<const char*> names) {
  for (const char* name : names) Add(UText(name));
}

void DigestAlgorithmList::Add(UText name) {
  if (ParseDigestAlgorithm(name) == 0) throw InvalidHashAlgorithmName(name);
  names_.emplace_back(name.begin, name.Length());
}

bool DigestAlgorithmList::Equals(const DigestAlgorithmList& other) const {
  if (names_.size() != other.names_.size()) return false;
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (ParseDigestAlgorithm(Text(names_[i])) != ParseDigestAlgorithm(Text(other.names_[i]))) return false;
  return true;
}

bool IsAvailableDigestName(UText name) {
  try {
    if (!EVP_get_digestbyname(LocalText::UTF8ToLocal8Bit(name).c_str())) return false;
  } catch (const std::exception&) {
    return false;
  }
  return ParseDigestAlgorithm(name) != 0;
}

bool IndexOfDigestName(const DigestAlgorithmList& list, UText name, std::size_t& index) {
  const auto& names = list.Names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (SameName(Text(names[i]), name)) {
      index = i;
      return true;
    }
  }
  return false;
}

std::string FirstAvailableDigestName(const DigestAlgorithmList& list) {
  for (const std::string& name : list.Names())
    if (IsAvailableDigestName(Text(name))) return name;
  return "sha1";
}

std::string LastAvailableDigestName(const DigestAlgorithmList& list) {
  const auto& names = list.Names();
  for (auto name = names.rbegin(); name != names.rend(); ++name)
    if (IsAvailableDigestName(Text(*name))) return *name;
  return "sha1";
}

bool ChooseDigestByPreference(const DigestAlgorithmList& list, UText argument, bool preferEarlier, unsigned& chosen) {
  const std::string_view text(argument.begin, argument.Length());
  const std::string_view name = text.substr(0, text.find(':'));
  if (name.empty()) return false;
  std::size_t index = 0;
  if (!IndexOfDigestName(list, UText(name), index)) return false;
  if (preferEarlier ? index >= chosen : index < chosen) return false;
  if (!IsAvailableDigestName(UText(name))) return false;
  chosen = static_cast<unsigned>(index);
  return true;
}

const OpenSSLHashValue* FindPreferredHashValue(const DigestAlgorithmList& list,
                                               const std::vector<OpenSSLHashValue>& values) {
  for (const std::string& name : list.Names()) {
    if (!IsAvailableDigestName(Text(name))) continue;
    for (const OpenSSLHashValue& value : values)
      if (value.algorithm && SameName(value.AlgorithmName().AsUText(), Text(name))) return &value;
  }
  return nullptr;
}

SigningDigestSettings::SigningDigestSettings()
    : download_(DefaultDownloadDigests()), signature_(DefaultSignatureDigests()) {}

void SigningDigestSettings::Set(const DigestAlgorithmList& download, const DigestAlgorithmList& signature,
                                bool allowSha1Signatures) {
  ReentrantMutexGuard hold(lock_);
  download_ = DigestAlgorithmList();
  signature_ = DigestAlgorithmList();
  for (const std::string& name : download.Names())
    if (IsAvailableDigestName(Text(name))) download_.Add(Text(name));
  for (const std::string& name : signature.Names()) {
    if (!IsAvailableDigestName(Text(name))) continue;
    if (!allowSha1Signatures && SameName(Text(name), UText("sha1"))) continue;
    signature_.Add(Text(name));
  }
}

void SigningDigestSettings::ResetToDefaults() {
  ReentrantMutexGuard hold(lock_);
  download_ = DefaultDownloadDigests();
  signature_ = DefaultSignatureDigests();
}

DigestAlgorithmList SigningDigestSettings::DownloadDigests() {
  ReentrantMutexGuard hold(lock_);
  return download_;
}

DigestAlgorithmList SigningDigestSettings::SignatureDigests() {
  ReentrantMutexGuard hold(lock_);
  return signature_;
}

bool SigningDigestSettings::AllowsDownloadDigest(UText name) {
  ReentrantMutexGuard hold(lock_);
  return ListAllows(download_, name);
}

bool SigningDigestSettings::AllowsSignatureDigest(UText name) {
  ReentrantMutexGuard hold(lock_);
  return ListAllows(signature_, name);
}

bool SigningDigestSettings::AllowsDownloadDigestOf(const OpenSSLHashValue& value) {
  return AllowsDownloadDigest(value.AlgorithmName().AsUText());
}

bool SigningDigestSettings::AllowsSignatureDigestOf(const OpenSSLHashValue& value) {
  return AllowsSignatureDigest(value.AlgorithmName().AsUText());
}

std::string SigningDigestSettings::PreferredDownloadDigest() {
  ReentrantMutexGuard hold(lock_);
  return FirstAvailableDigestName(DownloadDigests());
}

std::string SigningDigestSettings::PreferredSignatureDigest() {
  ReentrantMutexGuard hold(lock_);
  return FirstAvailableDigestName(SignatureDigests());
}

void SigningDigestSettings::PrependPreferredSignatureDigests() {
  ReentrantMutexGuard hold(lock_);
  const DigestAlgorithmList defaults = DefaultSignatureDigests();
  const int current = ParseDigestAlgorithm(Text(FirstAvailableDigestName(signature_)));
  if (current == ParseDigestAlgorithm(Text(FirstAvailableDigestName(defaults)))) return;
  const DigestAlgorithmList old = signature_;
  signature_ = DigestAlgorithmList();
  for (const std::string& name : defaults.Names()) {
    if (!IsAvailableDigestName(Text(name))) continue;
    if (ParseDigestAlgorithm(Text(name)) == current) break;
    signature_.Add(Text(name));
  }
  for (const std::string& name : old.Names())
    if (IsAvailableDigestName(Text(name))) signature_.Add(Text(name));
}

SigningDigestSettings& TheSigningDigestSettings() {
  // Never destroyed: signature checks may run while the process ends.
  static SigningDigestSettings* settings = new SigningDigestSettings();
  return *settings;
}
