#include "platform/files/database_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr std::size_t kHeaderSize = 100;
constexpr unsigned char kDatabaseMagic[] = "SQLite format 3";  // with its closing zero: 16 bytes
constexpr unsigned char kRollbackMagic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr std::uint32_t kWriteAheadMagic = 0x377f0682;  // the low bit says the checksum's byte order
constexpr std::size_t kWriteAheadHeaderSize = 32;
constexpr std::size_t kFrameHeaderSize = 24;
// Records looked at for page 1, which a transaction journals among its first pages once it
// reaches its commit, and a write-ahead commit among its frames: a long log is not read whole
// at every opening.
constexpr std::uint64_t kRecordsLooked = 4096;

std::uint32_t BigEndian32(const unsigned char* bytes) {
  return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
         (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
}

// A regular file opened without following a link or waiting on a FIFO; closed with the object.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const FileLocation& location)
      : descriptor_(::open(location.NativePath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    struct stat status {};
    if (descriptor_ >= 0 && (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode))) Close();
    if (descriptor_ >= 0) size_ = static_cast<std::uint64_t>(status.st_size);
  }
  ~ReadOnlyFile() { Close(); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool IsOpen() const { return descriptor_ >= 0; }
  std::uint64_t Size() const { return size_; }
  // Exactly `length` bytes at `offset`, or false.
  bool ReadAt(std::uint64_t offset, unsigned char* bytes, std::size_t length) const {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t got = ::pread(descriptor_, bytes + done, length - done, static_cast<off_t>(offset + done));
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  void Close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }
  int descriptor_;
  std::uint64_t size_ = 0;
};

// What a database header says of the file it heads.
struct DatabaseHeader {
  std::uint32_t pageSize = 0;
  bool writeAhead = false;
  std::uint32_t changeCounter = 0;
  std::uint32_t encoding = 0;
  std::uint32_t applicationId = 0;
};

std::optional<DatabaseHeader> ReadHeader(const unsigned char* bytes) {
  if (std::memcmp(bytes, kDatabaseMagic, sizeof kDatabaseMagic) != 0) return std::nullopt;
  DatabaseHeader header;
  header.pageSize = (static_cast<std::uint32_t>(bytes[16]) << 8) | bytes[17];
  if (header.pageSize == 1) header.pageSize = 65536;
  header.writeAhead = bytes[18] == 2 && bytes[19] == 2;
  header.changeCounter = BigEndian32(bytes + 24);
  header.encoding = BigEndian32(bytes + 56);
  header.applicationId = BigEndian32(bytes + 68);
  return header;
}

// Page 1 as a journal holds it heads the same file: its page size, encoding and application
// are the database's. The encoding is set with the first table: a file made in write-ahead
// mode may hold none yet while its log does.
bool SameFile(const DatabaseHeader& database, const DatabaseHeader& page) {
  const bool encodings = page.encoding == database.encoding || page.encoding == 0 || database.encoding == 0;
  return page.pageSize == database.pageSize && encodings && page.applicationId == database.applicationId;
}

bool ForeignRollbackJournal(const DatabaseHeader& database, const ReadOnlyFile& journal) {
  std::array<unsigned char, 28> header{};
  // Not hot, SQLite does not play it back.
  if (!journal.ReadAt(0, header.data(), header.size()) || std::memcmp(header.data(), kRollbackMagic, 8) != 0)
    return false;
  const std::uint32_t declared = BigEndian32(header.data() + 8);
  const std::uint32_t sector = BigEndian32(header.data() + 20);
  const std::uint32_t pageSize = BigEndian32(header.data() + 24);
  if (pageSize != database.pageSize) return true;
  if (sector < header.size() || sector > journal.Size()) return false;
  const std::uint64_t record = 4u + pageSize + 4u;
  std::uint64_t records = (journal.Size() - sector) / record;
  if (declared != 0 && declared != 0xFFFFFFFFu && declared < records) records = declared;
  if (records > kRecordsLooked) records = kRecordsLooked;
  for (std::uint64_t n = 0; n < records; ++n) {
    const std::uint64_t at = sector + n * record;
    std::array<unsigned char, 4 + kHeaderSize> image{};
    if (!journal.ReadAt(at, image.data(), image.size())) return false;
    if (BigEndian32(image.data()) != 1) continue;
    const std::optional<DatabaseHeader> page = ReadHeader(image.data() + 4);
    if (!page || !SameFile(database, *page)) return true;
    // The commit adds one to the counter: the file holds the journal's or one more.
    if (database.changeCounter != page->changeCounter && database.changeCounter != page->changeCounter + 1)
      return true;
    // Beside a file in write-ahead mode, only the switch into it goes through a rollback journal.
    return database.writeAhead && page->writeAhead;
  }
  return database.writeAhead;
}

bool ForeignWriteAheadLog(const DatabaseHeader& database, const ReadOnlyFile& log) {
  std::array<unsigned char, kWriteAheadHeaderSize> header{};
  // No log SQLite would read.
  if (!log.ReadAt(0, header.data(), header.size()) || (BigEndian32(header.data()) & ~1u) != kWriteAheadMagic)
    return false;
  if (!database.writeAhead) return true;
  const std::uint32_t pageSize = BigEndian32(header.data() + 8);
  if (pageSize != database.pageSize) return true;
  const std::uint64_t frame = kFrameHeaderSize + pageSize;
  std::uint64_t frames = (log.Size() - kWriteAheadHeaderSize) / frame;
  if (frames > kRecordsLooked) frames = kRecordsLooked;
  for (std::uint64_t n = 0; n < frames; ++n) {
    const std::uint64_t at = kWriteAheadHeaderSize + n * frame;
    std::array<unsigned char, kFrameHeaderSize + kHeaderSize> image{};
    if (!log.ReadAt(at, image.data(), image.size())) return false;
    // A frame of other salts is of an earlier use of the log: SQLite reads no further.
    if (std::memcmp(image.data() + 8, header.data() + 16, 8) != 0) return false;
    if (BigEndian32(image.data()) != 1) continue;
    const std::optional<DatabaseHeader> page = ReadHeader(image.data() + kFrameHeaderSize);
    return !page || !SameFile(database, *page) || !page->writeAhead;
  }
  return false;
}

}  // namespace

bool IsForeignJournal(const FileLocation& database, const FileLocation& journal, JournalKind kind) {
  const ReadOnlyFile file(journal);
  if (!file.IsOpen() || file.Size() == 0) return false;
  const ReadOnlyFile own(database);
  std::array<unsigned char, kHeaderSize> bytes{};
  if (!own.IsOpen() || !own.ReadAt(0, bytes.data(), bytes.size())) return false;
  const std::optional<DatabaseHeader> header = ReadHeader(bytes.data());
  if (!header) return false;
  return kind == JournalKind::Rollback ? ForeignRollbackJournal(*header, file) : ForeignWriteAheadLog(*header, file);
}
