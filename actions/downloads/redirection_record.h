// RedirectionRecord: the names under which one download's content lies in the action's named
// folder, kept on disk as the redirection file, a small JSON document ("Verno" 1716) in the
// action's download folder. Loading, merging, saving and the name operations live here; the
// placement that uses them is redirection_index.h.
#pragma once

#include <cstdint>
#include <vector>

#include "data/json/json_value.h"
#include "data/json/json_writer.h"
#include "data/sharing/sharing_ptr.h"
#include "platform/files/file_location.h"
#include "text/strings/auto_ustring.h"

// A redirection file of another format.
struct RedirectionFileVersionMismatch : DebuggableException {};

struct NamedFileEntry {
  AutoUString<UTF8> name;
  std::int32_t dlIndex = -1;
};

class RedirectionRecord {
 public:
  static constexpr std::int32_t kVersion = 1716;
  using Ptr = SharingPtr<RedirectionRecord>;

  void WriteJSON(JSONWriter& writer) const;
  // Reads a parsed redirection file into this record. A name that is not one plain file name
  // raises IllegalFileName, so such a file counts as bad.
  void ReadJSON(const JSONValue::Ptr& value);

  // An empty name and one already held are ignored.
  void AddName(UText name, std::int32_t dlIndex);
  void AddRedirectionFileName(UText name);
  // The index of the first entry of the same name, or -1.
  std::int32_t FindName(const NamedFileEntry& entry) const;
  // The new number of entries; an index at or past the end changes nothing.
  std::size_t EraseName(std::size_t index);
  // A shared empty entry (dlIndex -1) past the end.
  const NamedFileEntry& NameAt(std::size_t index) const;
  AutoUString<UTF8> RedirectionFileNameAt(std::size_t index) const;
  void MergeContentInfo(const RedirectionRecord& other);

  // Writes the record to folder/name through a working file, or deletes that file when the
  // record holds no names (then false). False when writing fails; nothing is raised.
  bool SaveTo(const FileLocation& folder, UText name) const;
  // Saves under the first name and deletes the redirection files of the others.
  bool Save(const FileLocation& folder, const std::vector<AutoUString<UTF8>>& names) const;

  // Placement (redirection_index.cpp).
  enum class Placement { Complete = 0, ContentMissing = 1 };
  // Takes this record's names out of the other sha1 and sha256 redirection files of the
  // download folder, deleting the named files they held there; `keep` is never deleted.
  void ReleaseForeignClaims(const FileLocation& downloadFolder, const FileLocation& namedFolder,
                            const FileLocation& keep = FileLocation()) const;
  // Makes the named folder hold every name of this record, from the content file when it
  // exists (moved onto the last name with `consume`), else from the files earlier
  // placements recorded; ContentMissing when the content must be fetched first.
  Placement PlaceNamedFiles(const FileLocation& downloadFolder, const FileLocation& namedFolder,
                            const FileLocation& contentFile, bool consume) const;

  std::vector<NamedFileEntry> names;
  std::vector<std::uint32_t> sameContentItems;
  std::vector<AutoUString<UTF8>> redirectionFileNames;
  std::int32_t version = kVersion;
  bool isSynonym = false;
  bool isDuplicate = false;
  std::int32_t itemIndex = -1;
  bool active = false;
  bool hasSize = false;
  bool hasHash = false;
  std::uint64_t size = 0;
  AutoUString<UTF8> hashValue;
  AutoUString<UTF8> hashAlgorithm;
  std::int32_t ordinal = -1;
};

// The member `key` of the object as a 32-bit value: it must be an integer whose upper 32 bits
// are zero (NumeralTooLarge otherwise).
void ReadJSONIntMember(const JSONValue::Ptr& object, UText key, std::int32_t& value);

// The record of folder/name (the folder itself for an empty name); a missing file gives a
// fresh record, and so does a bad one, which `validate` deletes, as it does a valid file
// without names.
RedirectionRecord::Ptr LoadRedirectionFile(const FileLocation& folder, UText name, bool validate);
// The names of all those files, each name once with the dlIndex of the first file listing it.
RedirectionRecord::Ptr LoadMergedRedirection(const FileLocation& folder, const std::vector<AutoUString<UTF8>>& names,
                                             bool validate);

// Whether the named folder holds an entry of that name, of any kind (a link not followed).
bool NamedFileExists(const FileLocation& namedFolder, const NamedFileEntry& entry);
// folder/name, for a name that must be one plain file name (IllegalFileName otherwise).
FileLocation DownloadFileLocation(const FileLocation& folder, UText name);
