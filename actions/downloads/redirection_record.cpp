// Redirection files: read strictly, written whole through a working file beside them, and
// deleted when they hold nothing or cannot be trusted.
#include "actions/downloads/redirection_record.h"

#include "data/json/json_member_access.h"
#include "data/json/json_parse.h"
#include "data/numerals/numerals.h"
#include "actions/downloads/download_cache.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"

namespace {

bool SameName(UText a, UText b) { return FileLocation(a).Compare(FileLocation(b)) == 0; }

// An empty name lets a caller pass the redirection file's full location in place of its folder, as
// ReleaseForeignClaims does.
FileLocation FileIn(const FileLocation& folder, UText name) {
  return name.IsEmpty() ? folder : DownloadFileLocation(folder, name);
}

// Redirection files lie in an action's folder of the download area.
void Remove(const FileLocation& location) { StoredDoor::Delete(StoredRow::DownloadArea, location); }

}  // namespace

FileLocation DownloadFileLocation(const FileLocation& folder, UText name) {
  return FileLocation::ChildNamed(folder, name);
}

void ReadJSONIntMember(const JSONValue::Ptr& object, UText key, std::int32_t& value) {
  ReadJSONMember(object, key, [&](const JSONValue::Ptr& member) {
    std::int64_t number = 0;
    JSONValue::AsInteger(member, number);
    // The shift works on the unsigned value, so -1 has its upper bits set and is refused, while
    // 4294967295 passes and is stored as -1.
    if (static_cast<std::uint64_t>(number) >> 32 != 0) throw NumeralTooLarge();
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
  });
}

void RedirectionRecord::WriteJSON(JSONWriter& writer) const {
  writer.BeginObject();
  writer.Key(UText("Verno"));
  writer.WriteInteger(kVersion);
  writer.Key(UText("IsSyn"));
  writer.WriteBool(isSynonym);
  writer.Key(UText("Names"));
  writer.BeginArray();
  for (const NamedFileEntry& entry : names) {
    writer.BeginObject();
    writer.Key(UText("Name"));
    writer.WriteString(entry.name);
    writer.Key(UText("DLIndex"));
    writer.WriteInteger(entry.dlIndex);
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
}

void RedirectionRecord::ReadJSON(const JSONValue::Ptr& value) {
  // Starting from 0, not from kVersion, makes a version that was never read fail the test below.
  std::int32_t fileVersion = 0;
  ReadJSONIntMember(value, UText("Verno"), fileVersion);
  if (fileVersion != kVersion) throw RedirectionFileVersionMismatch();
  version = fileVersion;
  ReadJSONMember(value, UText("IsSyn"), [&](const JSONValue::Ptr& member) { JSONValue::AsBool(member, isSynonym); });
  ReadJSONArrayMember(value, UText("Names"), [&](const JSONValue::Ptr& element) {
    NamedFileEntry entry;
    ReadJSONMember(element, UText("Name"),
                   [&](const JSONValue::Ptr& member) { JSONValue::AsString(member, entry.name); });
    // The resulting location is dropped; the call is made for its check alone, before the name can
    // reach code that moves or deletes files by it.
    DownloadFileLocation(FileLocation("/"), entry.name.AsUText());
    ReadJSONIntMember(element, UText("DLIndex"), entry.dlIndex);
    names.push_back(std::move(entry));
  });
}

// The first dlIndex given for a name stays: adding a with 0 and later a with 3 leaves a with 0.
void RedirectionRecord::AddName(UText name, std::int32_t dlIndex) {
  if (name.IsEmpty()) return;
  for (const NamedFileEntry& entry : names)
    if (SameName(entry.name.AsUText(), name)) return;
  names.push_back(NamedFileEntry{AutoUString<UTF8>(name), dlIndex});
}

void RedirectionRecord::AddRedirectionFileName(UText name) {
  if (name.IsEmpty()) return;
  for (const AutoUString<UTF8>& held : redirectionFileNames)
    if (SameName(held.AsUText(), name)) return;
  redirectionFileNames.emplace_back(name);
}

std::int32_t RedirectionRecord::FindName(const NamedFileEntry& entry) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (SameName(names[i].name.AsUText(), entry.name.AsUText())) return static_cast<std::int32_t>(i);
  return -1;
}

std::size_t RedirectionRecord::EraseName(std::size_t index) {
  if (index < names.size()) names.erase(names.begin() + static_cast<std::ptrdiff_t>(index));
  return names.size();
}

const NamedFileEntry& RedirectionRecord::NameAt(std::size_t index) const {
  // Static, so that the returned reference stays valid after the call.
  static const NamedFileEntry empty;
  return index < names.size() ? names[index] : empty;
}

AutoUString<UTF8> RedirectionRecord::RedirectionFileNameAt(std::size_t index) const {
  return index < redirectionFileNames.size() ? redirectionFileNames[index] : AutoUString<UTF8>();
}

// Fills gaps and overwrites nothing, so when both records have a digest this one's stays.
// Algorithm and value are taken together, or a digest could end up under the wrong algorithm.
void RedirectionRecord::MergeContentInfo(const RedirectionRecord& other) {
  if (!hasHash && other.hasHash) {
    hashAlgorithm = other.hashAlgorithm;
    hashValue = other.hashValue;
    hasHash = true;
  }
  if (!hasSize && other.hasSize) {
    size = other.size;
    hasSize = true;
  }
}

// False means either that the file was deleted for lack of names or that something failed; a
// caller cannot tell the two apart.
bool RedirectionRecord::SaveTo(const FileLocation& folder, UText name) const {
  try {
    const FileLocation file = FileIn(folder, name);
    if (names.empty()) {
      Remove(file);
      return false;
    }
    AutoUString<UTF8> text;
    {
      // The inner scope ends the writer and its collector before the text is used.
      UStringReceiver<AutoUString<UTF8>> collector(text);
      JSONWriter writer(&collector.AsReceiver());
      writer.Start();
      WriteJSON(writer);
      writer.Finish();
    }
    // Written beside it and renamed over: a reader finds the old file or the new one.
    StoredDoor::Replace(StoredRow::DownloadArea, file, text.AsUText());
    return true;
  } catch (...) {
    // The older file stays as it was; the caller learns only that nothing was saved.
    return false;
  }
}

// The first file is written before the others are deleted, so a stop in between leaves surplus
// files, which LoadMergedRedirection can still combine. An error while deleting the others does
// reach the caller, unlike one inside SaveTo.
bool RedirectionRecord::Save(const FileLocation& folder, const std::vector<AutoUString<UTF8>>& fileNames) const {
  if (fileNames.empty()) return false;
  const bool saved = SaveTo(folder, fileNames.front().AsUText());
  for (std::size_t i = 1; i < fileNames.size(); ++i) Remove(FileIn(folder, fileNames[i].AsUText()));
  return saved;
}

// The result is a usable record in each case, so callers go through its names without testing for
// null. An error while deleting a bad file is passed on.
RedirectionRecord::Ptr LoadRedirectionFile(const FileLocation& folder, UText name, bool validate) {
  const FileLocation file = FileIn(folder, name);
  if (!file.Exists()) return RedirectionRecord::Ptr::Make();
  RedirectionRecord::Ptr record = RedirectionRecord::Ptr::Make();
  try {
    UnixPlatform::FileReadingPath path;
    OpenDownloadForReading(file, path);
    FileReader reader(path, 0);
    record->ReadJSON(ParseJSONFromReader(reader));
  } catch (...) {
    // A file that cannot be read as a redirection file counts as absent.
    if (validate) Remove(file);
    // A new record is returned because the failed read may already have put some names into the
    // first one.
    return RedirectionRecord::Ptr::Make();
  }
  // Without `validate` a file that lists no names is returned as read and stays on disk.
  if (validate && (record->version != RedirectionRecord::kVersion || record->names.empty())) {
    Remove(file);
    return RedirectionRecord::Ptr::Make();
  }
  return record;
}

// The order of the files decides which dlIndex is kept. If the first lists a with 0 and the second
// lists a and b with 3, the result is a with 0 and b with 3. Only names are merged; the version
// and the synonym flag are not carried over.
RedirectionRecord::Ptr LoadMergedRedirection(const FileLocation& folder, const std::vector<AutoUString<UTF8>>& names,
                                             bool validate) {
  RedirectionRecord::Ptr merged = RedirectionRecord::Ptr::Make();
  for (const AutoUString<UTF8>& name : names) {
    const RedirectionRecord::Ptr loaded = LoadRedirectionFile(folder, name.AsUText(), validate);
    for (const NamedFileEntry& entry : loaded->names) merged->AddName(entry.name.AsUText(), entry.dlIndex);
  }
  return merged;
}

// A link counts even when its target is gone, so placement also clears such a link from a wanted
// name.
bool NamedFileExists(const FileLocation& namedFolder, const NamedFileEntry& entry) {
  FileStatus status;
  FileStatus::LStat(status, DownloadFileLocation(namedFolder, entry.name.AsUText()));
  return status.kind != FileStatus::Absent;
}
