// The digests the agent works with: one ordered list for downloads and site files, one for
// signatures, both named by the action-site masthead and held process-wide; and the small
// functions that choose from such lists.
#pragma once

#include <string>
#include <vector>

#include "platform/text_range.h"
#include "platform/threads/reentrant_mutex.h"
#include "xml/mime/file_digests.h"

class DigestAlgorithmList {
 public:
  DigestAlgorithmList() = default;
  DigestAlgorithmList(std::initializer_list<const char*> names);
  // InvalidHashAlgorithmName for a text that names no digest.
  void Add(UText name);
  // Same length, and the names at each position parse to the same algorithm.
  bool Equals(const DigestAlgorithmList& other) const;
  const std::vector<std::string>& Names() const { return names_; }
  std::size_t Size() const { return names_.size(); }

 private:
  std::vector<std::string> names_;
};

bool IsAvailableDigestName(UText name);
bool IndexOfDigestName(const DigestAlgorithmList& list, UText name, std::size_t& index);
// "sha1" when no entry is available.
std::string FirstAvailableDigestName(const DigestAlgorithmList& list);
std::string LastAvailableDigestName(const DigestAlgorithmList& list);
// For "name:value": the name's index when it is available and before `chosen` (or, when
// `preferEarlier` is false, at or after it); `chosen` takes the index.
bool ChooseDigestByPreference(const DigestAlgorithmList& list, UText argument, bool preferEarlier, unsigned& chosen);
// The first value, in the list's order of names, whose algorithm is available.
const OpenSSLHashValue* FindPreferredHashValue(const DigestAlgorithmList& list,
                                               const std::vector<OpenSSLHashValue>& values);

class SigningDigestSettings {
 public:
  static DigestAlgorithmList DefaultDownloadDigests() { return {"sha256", "sha1"}; }
  static DigestAlgorithmList DefaultSignatureDigests() { return {"sha384", "sha256"}; }

  SigningDigestSettings();
  // Keeps only available names; sha1 signatures only when allowed.
  void Set(const DigestAlgorithmList& download, const DigestAlgorithmList& signature, bool allowSha1Signatures);
  void ResetToDefaults();
  DigestAlgorithmList DownloadDigests();
  DigestAlgorithmList SignatureDigests();
  bool AllowsDownloadDigest(UText name);
  bool AllowsSignatureDigest(UText name);
  bool AllowsDownloadDigestOf(const OpenSSLHashValue& value);
  bool AllowsSignatureDigestOf(const OpenSSLHashValue& value);
  std::string PreferredDownloadDigest();
  std::string PreferredSignatureDigest();
  void PrependPreferredSignatureDigests();

 private:
  ReentrantMutex lock_;
  DigestAlgorithmList download_;
  DigestAlgorithmList signature_;
};

SigningDigestSettings& TheSigningDigestSettings();
