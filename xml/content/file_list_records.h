// The records of a site's file list as its readers hand them on: one entry per file, the
// header of a list, and the receivers of entries and of whole lists.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "data/versions/many_version.h"
#include "platform/files/file_location.h"
#include "text/strings/auto_ustring.h"
#include "xml/mime/file_digests.h"

struct FileListEntry {
  std::string type;
  std::string url;
  // The file name, percent-decoded: one plain component (SetName).
  std::string name;
  // A second form of the name, used for the local path when not empty; nothing fills it yet.
  std::string secondName;
  // Up to and including the last separator of the listed name; kept for "NONCLIENTFILEPATH"
  // entries only, and then a relative path without ".." (the entry reader checks it).
  std::string directory;
  // The modification time as the list writes it (FileListTimeText's form); the site layer
  // reads it as a date.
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

  // Splits a listed name at its last "/" or "\": the file name is what follows; the part up
  // to the separator becomes the directory of a "NONCLIENTFILEPATH" entry only. The type must
  // be set first.
  void SetName(std::string_view listed);
  // The path below the site's folder: the directory, then the second name when set, else the
  // name.
  std::string LocalPath() const;
  // Same modification time text, size, hashes position by position, names as storage
  // locations and directory; type, URL and versions do not count.
  bool Equals(const FileListEntry& other) const;
  bool NotEquals(const FileListEntry& other) const { return !Equals(other); }
  // Drops the encrypted bytes and what their decryption gave; the decrypted mark stays.
  void ClearDecryptedMetadata();

  // A file the agent holds: type "FILE", the location's "file" URL, no hashes.
  static FileListEntry FromLocalFile(const FileLocation& location, std::string_view name,
                                     std::int64_t modifiedMicroseconds, std::uint64_t size,
                                     const ManyVersion& creation, const ManyVersion& modification);
};

// Two names are the same file: equal as storage locations.
bool SameStoredName(std::string_view a, std::string_view b);

// A time in microseconds since 1970 as lists write it, in UTC: "Mon, 21 Dec 2026 10:00:00 +0000".
std::string FileListTimeText(std::int64_t microseconds);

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
  virtual void AddEntry(const FileListEntry& entry) = 0;
};

// A list's reader calls HeaderSet once, before the first entry, and EndOfList once after the
// last.
class FileListReceiver : public FileListEntryReceiver {
 public:
  virtual void HeaderSet(const FileListHeader& header) = 0;
  virtual void EndOfList() = 0;
};
