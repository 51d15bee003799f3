// The records of a site's file list as its readers hand them on: one entry per file, the
// header of a list, and the receivers of entries and of whole lists.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data/versions/many_version.h"
#include "text/strings/auto_ustring.h"
#include "xml/mime/file_digests.h"

struct FileListEntry {
  std::string type;
  std::string url;
  // Percent-decoded; a plain name, never a path.
  std::string name;
  // The modification time as the list writes it; the site layer reads it as a date.
  std::string modified;
  std::uint64_t size = 0;
  std::vector<OpenSSLHashValue> hashes;
  // V1 and V2: the versions that created and last modified the file.
  ManyVersion creationVersions;
  ManyVersion modificationVersions;
  std::string haUrlName;
  std::string encryptedData;
  // The agent transform's bytes, read by the encryption layer.
  std::string transform;
  std::uint64_t agentSize = 0;
  std::vector<OpenSSLHashValue> agentHashes;
  // The encrypted metadata was decrypted into the three fields above.
  bool metadataDecrypted = false;
};

struct FileListHeader {
  std::uint32_t version = 0;
  std::string fullSiteUrl;
  std::uint64_t fullSiteSize = 0;
  std::string relevance;
  std::string diffBaseUrl;
  std::string diffList;
  std::uint32_t uniqueId = 0;
  ManyVersion sourceVersions;
  std::string actionSiteEpoch;
  std::string displayName;
  std::uint32_t archiveSource = 0;
  std::string appDir;
  std::map<std::string, std::string> keepFileSets;
  // The raw Content-Type value of the list's message.
  std::string rawContentType;

  void Reset() { *this = FileListHeader(); }

  // The URL fields and the difference list hold at most this many bytes; a value that filled
  // them was cut and is not used.
  static constexpr std::size_t kUrlRoom = 256;
  // "" when the value filled its room.
  std::string FullSiteUrlText() const;
  std::string DiffBaseUrlText() const;
  // URLNonAscii for a byte of 128 or more.
  AutoUString<UTF8> FullSiteUrl() const;
  // The difference that brings a client from version `from` to this list's version: the base
  // URL and `from` in decimal when the difference list's character at the distance is "1"
  // (the first one for the version just before); "" when there is none.
  AutoUString<UTF8> DiffUrlFrom(std::uint32_t from) const;
};

class FileListEntryReceiver {
 public:
  virtual ~FileListEntryReceiver() = default;
  virtual void ReceiveEntry(const FileListEntry& entry) = 0;
};

class FileListReceiver : public FileListEntryReceiver {
 public:
  virtual void BeginList(const FileListHeader& header) = 0;
  virtual void End() = 0;
};
