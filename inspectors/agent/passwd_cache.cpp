// Parsing "/etc/passwd" line by line and keeping the result until the engine's cache pass
// finds it stale.
#include "inspectors/agent/passwd_cache.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "data/numerals/numerals.h"
#include "data/system/c_file_streams.h"
#include "platform/files/file_status.h"
#include "platform/files/raise_file_error.h"
#include "platform/system_paths.h"
#include "relevance/engine/registration.h"
#include "text/strings/local_conversions.h"

UText EtcPasswdParseError::GetErrorText() const { return UText("Error parsing /etc/passwd"); }

std::vector<std::string> SplitAtColons(UText line) {
  std::vector<std::string> fields;
  const std::string_view text = line.View();
  if (text.empty()) return fields;
  std::size_t start = 0;
  for (std::size_t colon; (colon = text.find(':', start)) != std::string_view::npos; start = colon + 1) {
    fields.emplace_back(text.substr(start, colon - start));
  }
  std::string_view last = text.substr(start);
  if (const std::size_t lineBreak = last.rfind('\n'); lineBreak != std::string_view::npos) last = last.substr(0, lineBreak);
  fields.emplace_back(last);
  return fields;
}

namespace {

constexpr std::int64_t kOneDay = INT64_C(86400000000);

std::string ToUtf8(const std::string& local) { return ConvertLocal8BitToUTF8(UText(local)).AsUText().ToStdString(); }

struct StreamCloser {
  void operator()(std::FILE* stream) const { CloseFile(stream); }
};
// The growing buffer of getline, freed on every path.
struct LineBuffer {
  char* data = nullptr;
  std::size_t capacity = 0;
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;
  ~LineBuffer() { std::free(data); }
};

struct ProcessPasswdCache {
  PasswdCache cache = PasswdCache::UnderRoot("/etc/passwd");
  CacheBlock block;
  ProcessPasswdCache() {
    RegisterCache(
        &block, sizeof block,
        [](const std::int64_t* now, void* data) { static_cast<PasswdCache*>(data)->Refresh(*now); }, &cache);
  }
  ~ProcessPasswdCache() { UnregisterCache(&block); }
};

}  // namespace

PasswdCache PasswdCache::UnderRoot(std::string fixedPath) {
  PasswdCache cache;
  cache.fixedPath_ = std::move(fixedPath);
  return cache;
}

FileLocation PasswdCache::File() const {
  if (fixedPath_.empty()) return file_;
  return FileLocation::FromNativePath(SystemPaths::Map(fixedPath_).c_str());
}

PasswdCache& PasswdCache::Process() {
  static ProcessPasswdCache process;
  return process.cache;
}

std::vector<PasswdEntry> PasswdCache::Entries() {
  Load();
  return entries_;
}

void PasswdCache::Load() {
  const FileLocation file = File();
  if (loaded_ && file.Compare(loadedFrom_) == 0) return;
  loaded_ = false;
  entries_.clear();
  std::unique_ptr<std::FILE, StreamCloser> stream(OpenFileForReading(file));
  if (!stream) RaiseFileError(file, errno);
  std::vector<PasswdEntry> loading;
  // Whole lines, however long: a long line is one entry, never pieces read as lines.
  LineBuffer line;
  for (;;) {
    errno = 0;
    const ssize_t length = ::getline(&line.data, &line.capacity, stream.get());
    if (length < 0) {
      if (std::ferror(stream.get())) RaiseFileError(file, errno ? errno : EIO);
      break;
    }
    const std::vector<std::string> fields = SplitAtColons(UText(line.data, static_cast<std::size_t>(length)));
    if (fields.size() <= 1) continue;
    if (fields.size() != 7) throw EtcPasswdParseError();
    PasswdEntry& entry = loading.emplace_back();
    entry.name = ToUtf8(fields[0]);
    entry.userId = ParseDecimal32(UText(fields[2]));
    entry.groupId = ParseDecimal32(UText(fields[3]));
    entry.comment = ToUtf8(fields[4]);
    entry.home = ToUtf8(fields[5]);
    entry.shell = ToUtf8(fields[6]);
  }
  entries_ = std::move(loading);
  loadedFrom_ = file;
  loaded_ = true;
}

void PasswdCache::Refresh(std::int64_t now) {
  // Compared without subtracting from an unset time, so neither the first pass nor the
  // engine's flush with the largest time overflows.
  const bool expired = !lastCleared_ || now < *lastCleared_ ||
                       static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(*lastCleared_) >
                           static_cast<std::uint64_t>(kOneDay);
  // Asked on every pass, so that a clearing records the time the next pass compares with.
  const bool changed = PasswdFileChanged();
  if (!expired && !changed) return;
  lastCleared_ = now;
  entries_.clear();
  loaded_ = false;
  ++clearings_;
}

bool PasswdCache::PasswdFileChanged() {
  FileStatus status;
  std::optional<std::int64_t> modification;
  if (FileStatus::LStat(status, File()) == 0 && status.kind != FileStatus::Absent) {
    modification = static_cast<std::int64_t>(status.target.st_mtim.tv_sec) * 1000000000 + status.target.st_mtim.tv_nsec;
  }
  const bool changed = !seen_ || modification != seenModification_;
  seen_ = true;
  seenModification_ = modification;
  return changed;
}
