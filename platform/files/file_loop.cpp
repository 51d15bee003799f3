// Scanning, filtering and loading the entries of a folder walk.
#include "platform/files/file_loop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/files/file_error.h"
#include "platform/files/folder_records.h"
#include "platform/files/site_file_kind.h"
#include "platform/files/undecodable_names.h"
#include "platform/files/wildcard.h"
#include "platform/local_text.h"
#include "text/strings/utf8_validity.h"

namespace UnixPlatform {
namespace {

// The name decoded to UTF-8, or false when it cannot be read as text.
bool Decode(const std::string& raw, std::string& decoded) {
  try {
    decoded = LocalText::Local8BitToUTF8(UText(raw));
  } catch (...) {
    return false;
  }
  // A conversion that succeeds may still not give valid UTF-8, so the result is tested before it
  // may become a text location.
  return IsValidUTF8(UText(decoded));
}

}  // namespace

FileLoop::FileLoop(const FileLocation& folder, UText pattern, Undecodable undecodable) {
  Start(folder, pattern, undecodable);
}

FileLoop::FileLoop(const FileLocation& folder, int32_t siteFileKind, Undecodable undecodable) {
  StartKind(folder, siteFileKind, undecodable);
}

void FileLoop::StartKind(const FileLocation& folder, int32_t siteFileKind, Undecodable undecodable) {
  std::string pattern = "*" + SiteFileKind::FindEntry(siteFileKind).extension.ToStdString();
  // The pattern lives only in this call, which is enough because Start finishes its scan before it
  // returns.
  Start(folder, UText(pattern), undecodable);
}

bool FileLoop::FolderIsWalkable(const FileLocation& folder) const {
  try {
    // The folder can vanish between the two tests; a FileIOError from the second then means there
    // is nothing to walk.
    return folder.Exists() && folder.IsDirectory();
  } catch (const FileIOError&) {
    return false;
  }
}

void FileLoop::Reset() {
  CloseFolder();
  entries_.clear();
  index_ = 0;
  started_ = false;
}

void FileLoop::Start(const FileLocation& folder, UText pattern, Undecodable undecodable) {
  if (!FolderIsWalkable(folder)) {
    // With started_ false, HasCurrent answers false and Current raises FileLoopUninitialized,
    // which sets a refused folder apart from an empty one.
    started_ = false;
    return;
  }
  started_ = true;
  folder_ = folder;
  tolerant_ = false;
  undecodable_ = undecodable;
  allowDangling_ = false;
  needsStatus_ = nullptr;
  Begin(pattern);
}

void FileLoop::Open(const FileLocation& folder, UText pattern, bool decodeWithFallback, bool byteNames) {
  if (!FolderIsWalkable(folder)) {
    started_ = false;
    return;
  }
  started_ = true;
  OpenForWalk(folder, pattern, decodeWithFallback, byteNames, false);
}

// started_ is left alone, so a walk opened directly here is followed with HasLoaded and Loaded;
// HasCurrent and Current depend on started_.
void FileLoop::OpenForWalk(const FileLocation& folder, UText pattern, bool decodeWithFallback, bool byteNames,
                           bool allowDangling, StatusTest needsStatus) {
  folder_ = folder;
  // Everything under a byte-form folder is in byte form itself, so both settings are forced on for
  // it.
  decodeWithFallback_ = decodeWithFallback || folder.IsBinary();
  allowByteNames_ = byteNames || folder.IsBinary();
  tolerant_ = true;
  undecodable_ = Undecodable::Skip;
  allowDangling_ = allowDangling;
  needsStatus_ = needsStatus;
  Begin(pattern);
}

void FileLoop::Begin(UText pattern) {
  Scan(pattern);
  if (entries_.empty()) return;
  try {
    Load();
  } catch (const FileIOError&) {
    // A first entry that cannot be loaded is passed over like any later one, so the loop starts on
    // the first usable entry or has none. Other exceptions, such as a conversion failure under
    // Raise, go on to the caller.
    Advance();
  }
}

void FileLoop::Scan(UText pattern) {
  CloseFolder();
  entries_.clear();
  index_ = 0;
  // O_DIRECTORY makes the open fail if the path has stopped being a folder, and O_CLOEXEC keeps
  // the descriptor out of programs this process executes.
  listing_ = ::open(folder_.NativePath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_ < 0) {
    // For the inspectors' walks: out of descriptors, or a path too long to open, the folder may
    // hold anything, so no listing is given rather than an empty one.
    if (tolerant_ && (errno == EMFILE || errno == ENFILE || errno == ENAMETOOLONG))
      throw FileResourceError(folder_, errno);
    return;
  }
  // Names gather here first, so an exception during the scan leaves entries_ empty instead of half
  // filled.
  std::vector<Entry> kept;
  // A read that fails ends the listing with what it had, as readdir's end does.
  FolderRecords::ForEach(listing_, [&](const char* record, unsigned char type) {
    std::string name = record;
    if (!pattern.IsEmpty()) {
      // Under a byte-form folder the pattern is matched against the raw bytes; otherwise the name
      // is decoded first, so that both sides are UTF-8.
      if (folder_.IsBinary()) {
        if (!Wildcard::Matches(pattern, UText(name))) return;
      } else {
        std::string decoded;
        try {
          decoded = LocalText::Local8BitToUTF8(UText(name));
        } catch (...) {
          // Without a pattern no name is decoded here, and the same choice is made later in
          // ConversionFailed. A throw from this handler leaves listing_ open until the next Scan,
          // Reset or the destructor closes it.
          if (tolerant_ || undecodable_ == Undecodable::Skip) return;
          if (undecodable_ == Undecodable::Raise) throw;
          UndecodableNames::TellPassedOver(folder_, UText(name));
          return;
        }
        if (!Wildcard::Matches(pattern, UText(decoded))) return;
      }
    }
    kept.push_back(Entry{std::move(name), type});
  });
  // The locale's collation order, as alphasort gives it.
  std::sort(kept.begin(), kept.end(),
            [](const Entry& a, const Entry& b) { return std::strcoll(a.name.c_str(), b.name.c_str()) < 0; });
  entries_ = std::move(kept);
  // With no entries there are no statuses left to read, so the descriptor is given back at once.
  if (entries_.empty()) CloseFolder();
}

void FileLoop::CloseFolder() {
  if (listing_ < 0) return;
  ::close(listing_);
  // The -1 makes a second call do nothing and sends LoadStatus to whole paths.
  listing_ = -1;
}

void FileLoop::LoadStatus(const std::string& nativeName) {
  if (LoadTypeOnly()) return;
  const int error = listing_ >= 0 ? FileStatus::LoadAt(loaded_.status, listing_, nativeName.c_str())
                                   : FileStatus::LoadAt(loaded_.status, AT_FDCWD, loaded_.location.NativePath().c_str());
  loaded_.RaiseIfUnreadable(error, allowDangling_);
}

bool FileLoop::LoadTypeOnly() {
  const unsigned char type = entries_[static_cast<std::size_t>(index_)].type;
  // DT_UNKNOWN means the file system did not tell the type, so the status has to be read whatever
  // needsStatus_ would answer.
  if (!needsStatus_ || type == DT_UNKNOWN || needsStatus_(type)) return false;
  // A fresh status drops what the previous entry left in loaded_. DTTOIF turns DT_DIR into
  // S_IFDIR, for example, with no permission bits set.
  loaded_.status = FileStatus();
  loaded_.status.kind = type == DT_LNK ? FileStatus::Link : FileStatus::Plain;
  loaded_.status.link.st_mode = loaded_.status.target.st_mode = DTTOIF(type);
  return true;
}

void FileLoop::LoadDecoded(const std::string& name) {
  loaded_.location = FileLocation(folder_, UText(name));
  // The decoded name as the system would be given it in the whole path.
  LoadStatus(loaded_.location.IsBinary() ? name : LocalText::UTF8ToLocal8Bit(UText(name)));
}

void FileLoop::ConversionFailed(const std::string& name) {
  // The bare throw raises the exception being handled again; called outside a handler it would end
  // the program through std::terminate.
  if (!tolerant_ && undecodable_ == Undecodable::Raise) throw;
  if (!tolerant_ && undecodable_ == Undecodable::PassOver) UndecodableNames::TellPassedOver(folder_, UText(name));
  // This is the type that Begin and Advance catch, so throwing it is what skips the entry.
  throw FileIOError(0);
}

void FileLoop::Load() {
  const std::string& raw = entries_[static_cast<std::size_t>(index_)].name;
  if (!decodeWithFallback_) {
    std::string decoded;
    try {
      decoded = LocalText::Local8BitToUTF8(UText(raw));
    } catch (...) {
      ConversionFailed(raw);
    }
    try {
      // A FileIOError about the entry itself passes through unchanged and skips it; any other
      // failure is treated as a name that could not be converted.
      LoadDecoded(decoded);
    } catch (const FileIOError&) {
      throw;
    } catch (...) {
      // The decoded name does not go back into the locale's bytes.
      ConversionFailed(raw);
    }
    return;
  }
  std::string decoded;
  if (Decode(raw, decoded)) {
    try {
      LoadDecoded(decoded);
      return;
    } catch (...) {
      // A decoded name that cannot be described is retried in byte form below.
    }
  }
  if (!allowByteNames_) throw FileIOError(0);
  // The raw name is used for both the location and the status, so no conversion of the name can
  // fail on this path.
  loaded_.location = FileLocation::JoinBytes(folder_, UText(raw));
  LoadStatus(raw);
}

const FileEntry& FileLoop::Current() {
  if (!started_) throw FileLoopUninitialized();
  if (index_ >= Count()) throw InvalidIteratorPosition();
  // The caller gets a reference to this copy, which stays as it is through Advance and Reset and
  // changes only at the next call of Current. The reference from Loaded changes as the loop moves
  // on.
  current_ = loaded_;
  return current_;
}

const std::string& FileLoop::CurrentName() {
  if (!started_) throw FileLoopUninitialized();
  if (index_ >= Count()) throw InvalidIteratorPosition();
  return LoadedName();
}

void FileLoop::Advance() {
  while (index_ < Count()) {
    // The index moves before loading: with three entries and the second gone, a call from 0 fails
    // at 1 and stops at 2.
    ++index_;
    if (index_ >= Count()) {
      // Clearing the entries makes index 0 past the end, so HasLoaded and HasCurrent are false.
      // started_ stays true, so Current now raises InvalidIteratorPosition. References from
      // LoadedName or CurrentName are dead from here on.
      entries_.clear();
      index_ = 0;
      CloseFolder();
      return;
    }
    try {
      Load();
      return;
    } catch (const FileIOError&) {
      // The entry vanished or cannot be described: skip it.
    }
  }
}

}  // namespace UnixPlatform
