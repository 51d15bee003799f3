// Scanning, filtering and loading the entries of a folder walk.
#include "platform/files/file_loop.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/files/file_error.h"
#include "platform/files/site_file_kind.h"
#include "platform/files/wildcard.h"
#include "platform/local_text.h"
#include "text/strings/utf8_validity.h"

namespace UnixPlatform {
namespace {

int NotDotOrDotDot(const struct dirent64* entry) {
  return std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
}

// The name decoded to UTF-8, or false when it cannot be read as text.
bool Decode(const std::string& raw, std::string& decoded) {
  try {
    decoded = LocalText::Local8BitToUTF8(UText(raw));
  } catch (...) {
    return false;
  }
  return IsValidUTF8(UText(decoded));
}

}  // namespace

FileLoop::FileLoop(const FileLocation& folder, UText pattern) { Start(folder, pattern); }

FileLoop::FileLoop(const FileLocation& folder, int32_t siteFileKind) {
  std::string pattern = "*" + SiteFileKind::FindEntry(siteFileKind).extension.ToStdString();
  Start(folder, UText(pattern));
}

bool FileLoop::FolderIsWalkable(const FileLocation& folder) const {
  try {
    return folder.Exists() && folder.IsDirectory();
  } catch (const FileIOError&) {
    return false;
  }
}

void FileLoop::Start(const FileLocation& folder, UText pattern) {
  if (!FolderIsWalkable(folder)) {
    started_ = false;
    return;
  }
  started_ = true;
  folder_ = folder;
  tolerant_ = false;
  allowDangling_ = false;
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

void FileLoop::OpenForWalk(const FileLocation& folder, UText pattern, bool decodeWithFallback, bool byteNames,
                           bool allowDangling) {
  folder_ = folder;
  decodeWithFallback_ = decodeWithFallback || folder.IsBinary();
  allowByteNames_ = byteNames || folder.IsBinary();
  tolerant_ = true;
  allowDangling_ = allowDangling;
  Begin(pattern);
}

void FileLoop::Begin(UText pattern) {
  Scan(pattern);
  if (entries_.empty()) return;
  try {
    Load();
  } catch (const FileIOError&) {
    Advance();
  }
}

void FileLoop::Scan(UText pattern) {
  entries_.clear();
  index_ = 0;
  struct dirent64** records = nullptr;
  int n = ::scandir64(folder_.NativePath().c_str(), &records, &NotDotOrDotDot, &alphasort64);
  if (n < 0) return;
  struct Release {
    struct dirent64** records;
    int n;
    ~Release() {
      for (int i = 0; i < n; ++i) std::free(records[i]);
      std::free(records);
    }
  } release{records, n};

  std::vector<std::string> kept;
  for (int i = 0; i < n; ++i) {
    std::string name = records[i]->d_name;
    if (!pattern.IsEmpty()) {
      if (folder_.IsBinary()) {
        if (!Wildcard::Matches(pattern, UText(name))) continue;
      } else {
        std::string decoded;
        try {
          decoded = LocalText::Local8BitToUTF8(UText(name));
        } catch (...) {
          if (tolerant_) continue;
          throw;
        }
        if (!Wildcard::Matches(pattern, UText(decoded))) continue;
      }
    }
    kept.push_back(std::move(name));
  }
  entries_ = std::move(kept);
}

void FileLoop::LoadDecoded(const std::string& name) {
  loaded_.location = FileLocation(folder_, UText(name));
  int error = FileStatus::LStat(loaded_.status, loaded_.location);
  loaded_.RaiseIfUnreadable(error, allowDangling_);
}

void FileLoop::Load() {
  const std::string& raw = entries_[static_cast<std::size_t>(index_)];
  if (!decodeWithFallback_) {
    try {
      LoadDecoded(LocalText::Local8BitToUTF8(UText(raw)));
    } catch (...) {
      if (tolerant_) throw FileIOError(0);
      throw;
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
  loaded_.location = FileLocation::JoinBytes(folder_, UText(raw));
  int error = FileStatus::LStat(loaded_.status, loaded_.location);
  loaded_.RaiseIfUnreadable(error, allowDangling_);
}

const FileEntry& FileLoop::Current() {
  if (!started_) throw FileLoopUninitialized();
  if (index_ >= Count()) throw InvalidIteratorPosition();
  current_ = loaded_;
  return current_;
}

void FileLoop::Advance() {
  while (index_ < Count()) {
    ++index_;
    if (index_ >= Count()) {
      entries_.clear();
      index_ = 0;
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
