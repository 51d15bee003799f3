/*
 * Receives one download over HTTP so that an interrupted transfer can go on from its last verified
 * block. The body goes to a "_tmp" file and the digests of its full blocks to a "_hash" file; on
 * completion the data takes the content name and the hash file is deleted. The calls run from
 * Setup through PrepareResume, WriteRequestHeaders, ReceiveResponseHeaders, BodyBegin and
 * ReceiveBody to BodyEnd. They share bytesWritten_, the offset that is requested, checked against
 * the response and written at.
 */
#include "actions/downloads/restartable_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "actions/downloads/download_purge.h"
#include "crypto/digest_registration.h"
#include "platform/files/file_error.h"
#include "platform/files/stored_door.h"
#include "platform/threads/stop_query.h"
#include "text/strings/binary_strings.h"

namespace {

constexpr char kHashMagic[] = "hash2.0";
// The hash file is a 64-byte header followed by one 64-byte record of hex digits per block, so
// record n starts at 64 + 64 * n. Only the first 7 header bytes are written; the gap up to the
// first record reads as zeros.
constexpr std::uint64_t kHashHeader = 64;
constexpr std::uint64_t kRecordSize = 64;
// Bodies from this size on are hashed on a thread of their own.
constexpr std::uint64_t kHashBesideBytes = 8 * 1024 * 1024;

int OpenOrThrow(const FileLocation& location, int flags) {
  const int fd = StoredDoor::OpenDescriptor(StoredRow::DownloadArea, location, flags, 0644);
  if (fd < 0) throw FileIOError(location, errno);
  return fd;
}

// A single pwrite may take fewer bytes than given, so the loop goes on with the rest. Writing at
// an explicit offset leaves the descriptor's own position out of it.
void WriteAllAt(int fd, const FileLocation& location, const char* bytes, std::size_t length, std::uint64_t at) {
  while (length > 0) {
    const ssize_t n = ::pwrite(fd, bytes, length, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileIOError(location, errno);
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
}

// An end of file before `length` bytes gives false just as an error does, so a partial block or
// record is not used.
bool ReadExactly(int fd, char* into, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::read(fd, into, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  // Marked closed, so a second call does not close a number that may by then belong to another
  // file.
  fd = -1;
}

void TouchNow(const FileLocation& location) {
  int fd = OpenOrThrow(location, O_WRONLY);
  const bool touched = ::futimens(fd, nullptr) == 0;
  // Kept before the close, which may change errno.
  const int error = errno;
  CloseFd(fd);
  if (!touched) throw FileIOError(location, error);
}

// The job's files lie in its action's folder of the download area.
void Remove(const FileLocation& location) { StoredDoor::Delete(StoredRow::DownloadArea, location); }
void MoveOver(const FileLocation& from, const FileLocation& to) {
  StoredDoor::Move(StoredRow::DownloadArea, from, StoredRow::DownloadArea, to);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Moves p past the digits and returns false when there are none. The test before the
// multiplication catches overflow: after 1844674407370955161 a digit 5 still fits into 64 bits,
// while a 6 raises.
bool ParseDigits(const char*& p, const char* end, std::uint64_t& value) {
  const char* start = p;
  value = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) throw HttpRestartableBadRangeSpecifier();
    value = value * 10 + digit;
    ++p;
  }
  return p > start;
}

std::string HexDigest(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  const AutoUString<UTF8> hex = BytesToHexText(UText(reinterpret_cast<const char*>(digest), length));
  return std::string(hex.AsUText().View());
}

// The digest's lower-case hex digits added to `into`.
void AppendHexDigest(EVP_MD_CTX* context, std::string& into) {
  static constexpr char kDigits[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  for (unsigned int i = 0; i < length; ++i) {
    into += kDigits[digest[i] >> 4];
    into += kDigits[digest[i] & 0x0f];
  }
}

// A finalised context must be initialised again before it takes more data, so this runs at the
// start of each block and lets one context serve them all.
void StartDigest(EVP_MD_CTX* context) { EVP_DigestInit_ex(context, EnsureDigestAdded(), nullptr); }

}  // namespace

// A large body's block digests are made beside the transfer: hashing would otherwise take
// about as long as receiving and writing. The records still follow their data on disk, as the
// pieces are handed over only once written.
class HttpRestartableHandler::HashThread {
 public:
  explicit HashThread(HttpRestartableHandler& owner) : owner_(owner), thread_([this] { Serve(); }) {}
  // Destroying a std::thread that is still joinable would end the process, so the thread is joined
  // here at the latest.
  ~HashThread() { Finish(); }
  // Raises what the thread failed with, if it did.
  void Add(const char* bytes, std::size_t length, std::uint64_t position) {
    std::unique_lock<std::mutex> hold(mutex_);
    // The limit is tested before the piece is added, so the queue may exceed it by one piece. A
    // failure also ends the wait, letting the caller learn of it.
    room_.wait(hold, [&] { return queued_ < kMostQueued || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    // The bytes are copied because they are hashed after Add has returned.
    pieces_.push_back(Piece{std::string(bytes, length), position});
    queued_ += length;
    hold.unlock();
    work_.notify_one();
  }
  // Closing does not drop work: Serve leaves only once the queue is empty. A second call finds the
  // thread joined and does nothing more.
  void Finish() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      closing_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  // Read without the mutex, so it may be called only after Finish has joined the thread.
  std::exception_ptr Failure() const { return failure_; }

 private:
  static constexpr std::size_t kMostQueued = 16 * 1024 * 1024;
  struct Piece {
    std::string bytes;
    std::uint64_t position;
  };
  void Serve() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      work_.wait(hold, [&] { return closing_ || !pieces_.empty(); });
      if (pieces_.empty()) return;
      Piece piece = std::move(pieces_.front());
      pieces_.pop_front();
      hold.unlock();
      std::exception_ptr failure;
      // After a failure the remaining pieces are taken off unhashed, so the queue still drains.
      // Reading failure_ without the lock is possible here because this thread alone writes it.
      if (!failure_) {
        try {
          owner_.HashPiece(piece.bytes.data(), piece.bytes.size(), piece.position);
        } catch (...) {
          failure = std::current_exception();
        }
      }
      hold.lock();
      if (failure) failure_ = failure;
      // Counted off only after hashing, so the piece in work still counts towards the limit.
      queued_ -= piece.bytes.size();
      room_.notify_one();
    }
  }

  HttpRestartableHandler& owner_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::deque<Piece> pieces_;
  std::size_t queued_ = 0;
  bool closing_ = false;
  std::exception_ptr failure_;
  // Declared last: members are built in this order, and Serve uses the mutex, the conditions and
  // the queue as soon as the thread starts.
  std::thread thread_;
};

// The name is passed with its colon and matched without regard to case, at the start of a line
// only. For "content-range:" the line "Content-Range: bytes 5-9/10" gives "bytes 5-9/10". The
// result points into the block, and it is empty for a missing header as well as for one without a
// value.
UText FindHeaderValue(UText block, UText name) {
  const std::size_t nameLength = name.Length();
  for (const char* p = block.begin; p + nameLength <= block.end; ++p) {
    if (p != block.begin && p[-1] != '\r' && p[-1] != '\n') continue;
    bool same = true;
    for (std::size_t i = 0; i < nameLength && same; ++i) same = Lower(p[i]) == Lower(name.begin[i]);
    if (!same) continue;
    const char* value = p + nameLength;
    while (value < block.end && IsBlank(*value)) ++value;
    const char* end = value;
    while (end < block.end && *end != '\r' && *end != '\n') ++end;
    return UText(value, end);
  }
  return UText();
}

HttpRestartableHandler::HttpRestartableHandler(std::vector<std::uint64_t> purgeList)
    : purgeList_(std::move(purgeList)), blockHasher_(EVP_MD_CTX_new()) {}

HttpRestartableHandler::~HttpRestartableHandler() {
  // Comes first because it ends the hash thread, which still uses blockHasher_.
  CloseFiles();
  EVP_MD_CTX_free(blockHasher_);
}

// Resets what belongs to one transfer, so a handler can serve several in turn. Only the item's
// address is kept, so the item must outlive the transfer. The three files share a folder, which
// keeps the final move within it.
void HttpRestartableHandler::Setup(const DownloadItem& item, UText url, const FileLocation& folder, UText contentName,
                                   std::int32_t ordinal, const ThrottleRequest& throttle, const DiskLimits& limits) {
  url_ = AutoUString<UTF8>(url);
  userAgent_ = AutoUString<UTF8>(UText("Vantor TVKClient 11.0.5.203"));
  item_ = &item;
  folder_ = folder;
  ordinal_ = ordinal;
  throttle_ = throttle;
  limits_ = limits;
  const std::string name(contentName.begin, contentName.end);
  contentFile_ = FileLocation::ChildNamed(folder, UText(name));
  hashFile_ = FileLocation::ChildNamed(folder, UText(name + "_hash"));
  dataFile_ = FileLocation::ChildNamed(folder, UText(name + "_tmp"));
  bytesWritten_ = 0;
  bytesPurged_ = 0;
  sizeRecorded_ = false;
  finished_ = false;
  status_ = 0;
  contentLength_ = 0;
  hasContentLength_ = false;
  keptComplete_ = false;
  CloseFiles();
}

void HttpRestartableHandler::FinishHashing(bool raise) {
  if (!hashThread_) return;
  hashThread_->Finish();
  const std::exception_ptr failure = hashThread_->Failure();
  // Released before anything is raised, so the handler holds no finished thread afterwards.
  hashThread_.reset();
  if (failure && raise) std::rethrow_exception(failure);
}

void HttpRestartableHandler::CloseFiles() {
  // The records of what was written are kept for the next attempt.
  FinishHashing(false);
  // The descriptors are closed after the hash thread has ended, as it writes its records through
  // hashFd_.
  CloseFd(hashFd_);
  CloseFd(dataFd_);
}

// False means that the item states no size. A stated size must consist of digits alone: "12a" or a
// number too large for 64 bits raises HttpRestartableBadContent.
bool HttpRestartableHandler::ItemSize(std::uint64_t& size) const {
  if (item_ == nullptr || item_->sizeText.IsEmpty()) return false;
  const UText text = item_->sizeText.AsUText();
  const char* p = text.begin;
  std::uint64_t value = 0;
  bool parsed = false;
  try {
    parsed = ParseDigits(p, text.end, value) && p == text.end;
  } catch (const HttpRestartableBadRangeSpecifier&) {
    parsed = false;
  }
  if (!parsed) throw HttpRestartableBadContent();
  size = value;
  return true;
}

// Writes one big-endian 4-byte entry per numbered item, at 4 * (ordinal - 1). For ordinal 3 and
// size 1000 the bytes 00 00 03 E8 go to offset 8. Larger sizes are capped at 0xFFFFFFFF. The flag
// is set before the attempt, so it is made at most once per Setup.
void HttpRestartableHandler::RecordSize(std::uint64_t size) {
  if (ordinal_ <= 0 || sizeRecorded_) return;
  sizeRecorded_ = true;
  if (sizeRecordFile_.IsEmpty()) return;
  const std::uint32_t value = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
  const char entry[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                         static_cast<char>(value)};
  // A size record that cannot be written only costs the progress display.
  const int fd = StoredDoor::OpenDescriptor(StoredRow::DownloadArea, sizeRecordFile_, O_RDWR | O_CREAT, 0644);
  if (fd < 0) return;
  const off_t at = static_cast<off_t>(4) * (ordinal_ - 1);
  [[maybe_unused]] const ssize_t written = ::pwrite(fd, entry, sizeof entry, at);
  ::close(fd);
}

// Compares each full block of the kept data with its record and stops at the first mismatch or
// short read. If two blocks match and the third does not, bytesWritten_ becomes 2 * kHashBlockSize
// and the rest is fetched again. With no matching block, or after a file error, it returns false
// and the caller starts over.
bool HttpRestartableHandler::VerifyKeptBlocks() {
  int hashFd = -1;
  int dataFd = -1;
  std::uint64_t verified = 0;
  try {
    TouchNow(dataFile_);
    hashFd = OpenOrThrow(hashFile_, O_RDONLY);
    dataFd = OpenOrThrow(dataFile_, O_RDONLY);
    char chunk[kRecordSize];
    if (ReadExactly(hashFd, chunk, sizeof chunk) && std::memcmp(chunk, kHashMagic, 7) == 0) {
      std::vector<char> block(kHashBlockSize);
      EVP_MD_CTX* context = EVP_MD_CTX_new();
      while (ReadExactly(hashFd, chunk, sizeof chunk) && ReadExactly(dataFd, block.data(), block.size())) {
        StartDigest(context);
        EVP_DigestUpdate(context, block.data(), block.size());
        if (HexDigest(context).compare(0, kRecordSize, chunk, kRecordSize) != 0) break;
        ++verified;
      }
      EVP_MD_CTX_free(context);
    }
  } catch (const FileIOError&) {
    verified = 0;
  }
  CloseFd(hashFd);
  CloseFd(dataFd);
  if (verified == 0) return false;
  bytesWritten_ = verified * kHashBlockSize;
  return true;
}

void HttpRestartableHandler::StartOver(bool dataExists) {
  // The old records go first, so they cannot stand beside data they do not describe. The data file
  // is not emptied here; BodyBegin does that.
  Remove(hashFile_);
  if (!dataExists) {
    int fd = OpenOrThrow(dataFile_, O_RDWR | O_CREAT);
    CloseFd(fd);
  } else {
    TouchNow(dataFile_);
  }
  bytesWritten_ = 0;
}

// True means that a request must be sent, starting at bytesWritten_; false means that the content
// file is in place already.
bool HttpRestartableHandler::PrepareResume() {
  bytesWritten_ = 0;
  // A finished content file makes the working files leftovers, and its size is recorded for the
  // item as if it had been received.
  if (contentFile_.Exists()) {
    Remove(hashFile_);
    Remove(dataFile_);
    struct stat status {};
    if (::stat(contentFile_.NativePath().c_str(), &status) == 0) RecordSize(static_cast<std::uint64_t>(status.st_size));
    return false;
  }
  const bool dataExists = dataFile_.Exists();
  if (dataExists && hashFile_.Exists() && VerifyKeptBlocks()) {
    // Asking for "bytes=size-" would only meet a 416, on every retry.
    std::uint64_t size = 0;
    if (ItemSize(size) && size == bytesWritten_.load()) {
      FinishKept();
      return false;
    }
    return true;
  }
  StartOver(dataExists);
  return true;
}

void HttpRestartableHandler::WriteRequestHeaders(MessageReceiver& headers) {
  if (!userAgent_.IsEmpty()) MessageReceiver::ReceiveNamedText(headers, "User-Agent", userAgent_.AsUText());
  // The range is open-ended and is sent for a fresh download too, as "bytes=0-".
  const std::string range = "bytes=" + std::to_string(bytesWritten_.load()) + "-";
  MessageReceiver::ReceiveNamedText(headers, "Range", UText(range));
  // A rate of 0 sends neither the rate nor the group; the dynamic settings below do not depend on
  // it.
  if (throttle_.bytesPerSecond != 0) {
    MessageReceiver::ReceiveNamedText(headers, "x-tvk-download-bytespersecond",
                                      UText(std::to_string(throttle_.bytesPerSecond)));
    if (!throttle_.throttleGroup.empty())
      MessageReceiver::ReceiveNamedText(headers, "x-tvk-download-throttlegroup", UText(throttle_.throttleGroup));
  }
  if (throttle_.dynamicEnabled) {
    MessageReceiver::ReceiveNamedText(headers, "x-tvk-dynamic-enabled", "1");
    MessageReceiver::ReceiveNamedText(headers, "x-tvk-dynamic-maxbytespersecond",
                                      UText(std::to_string(throttle_.dynamicMax)));
    MessageReceiver::ReceiveNamedText(headers, "x-tvk-dynamic-minbytespersecond",
                                      UText(std::to_string(throttle_.dynamicMin)));
    MessageReceiver::ReceiveNamedText(headers, "x-tvk-dynamic-percentage",
                                      UText(std::to_string(throttle_.dynamicPercentage)));
  }
}

void HttpRestartableHandler::FinishKept() {
  RecordSize(bytesWritten_.load());
  // Only the verified bytes are the body; anything past them is dropped.
  int fd = OpenOrThrow(dataFile_, O_WRONLY);
  const bool cut = ::ftruncate(fd, static_cast<off_t>(bytesWritten_.load())) == 0;
  const int error = errno;
  CloseFd(fd);
  if (!cut) throw FileIOError(dataFile_, error);
  // The hash file is deleted after the move, so if the move fails the kept blocks can still be
  // verified next time.
  MoveOver(dataFile_, contentFile_);
  Remove(hashFile_);
  finished_ = true;
  // Makes BodyBegin, ReceiveBody and BodyEnd ignore the body of the response, which for a 416 is
  // not the file's content.
  keptComplete_ = true;
}

void HttpRestartableHandler::ReceiveResponseHeaders(UText headers) {
  keptComplete_ = false;
  if (status_ == 416 && bytesWritten_.load() > 0) {
    // The server says the kept bytes are the whole file: finish with them.
    const UText range = FindHeaderValue(headers, "content-range:");
    const char* p = range.begin;
    std::uint64_t total = 0;
    std::uint64_t size = 0;
    if (range.Length() > 7 && std::memcmp(p, "bytes *", 7) == 0) {
      p += 7;
      if (p < range.end && *p++ == '/' && ParseDigits(p, range.end, total) && total == bytesWritten_.load() &&
          (!ItemSize(size) || size == total)) {
        FinishKept();
        return;
      }
    }
  }
  if (status_ == 503) throw HttpRestartableServerBusy();
  if (status_ < 200 || status_ > 299) throw HttpRestartableBadHttpStatus();
  const UText range = FindHeaderValue(headers, "content-range:");
  std::uint64_t size = 0;
  if (range.Length() == 0) {
    // Without a content range the server is sending the whole file, so the kept bytes no longer
    // count and BodyBegin empties the data file.
    bytesWritten_ = 0;
    if (hasContentLength_) {
      if (ItemSize(size) && size != contentLength_) throw HttpRestartableSizeMismatch();
      RecordSize(contentLength_);
    } else {
      RecordSize(0);
    }
  } else {
    const char* p = range.begin;
    const char* end = range.end;
    if (end - p < 5 || std::memcmp(p, "bytes", 5) != 0) throw HttpRestartableBadRangeSpecifier();
    p += 5;
    while (p < end && IsBlank(*p)) ++p;
    std::uint64_t first = 0, last = 0, total = 0;
    if (!ParseDigits(p, end, first) || p >= end || *p++ != '-') throw HttpRestartableBadRangeSpecifier();
    if (!ParseDigits(p, end, last) || p >= end || *p++ != '/') throw HttpRestartableBadRangeSpecifier();
    if (!ParseDigits(p, end, total)) throw HttpRestartableBadRangeSpecifier();
    // The range must run to the end of the file. With 4096 bytes kept, "bytes 4096-9999/10000" is
    // accepted, as 9999 + 1 is the total.
    if (last + 1 != total) throw HttpRestartableBadRangeSpecifier();
    if (ItemSize(size) && size != total) throw HttpRestartableSizeMismatch();
    // A body starting anywhere else would be written at the wrong offset.
    if (first != bytesWritten_.load()) throw HttpRestartableBadRangeSpecifier();
    RecordSize(total);
  }
  SetFlags(FindHeaderValue(headers, "x-tvk-sendbackchannel:").Length() != 0 ? 1 : 0);
}

void HttpRestartableHandler::BodyBegin() {
  if (keptComplete_) return;
  // Files and hash thread of an earlier body are ended before new ones are opened.
  CloseFiles();
  unhashed_ = false;
  if (bytesWritten_.load() == 0) {
    // Without a hash file a resume starts over, as it would from a file of no records.
    unhashed_ = hasContentLength_ && contentLength_ < kHashBlockSize;
    if (!unhashed_) {
      // Truncated, so records of an earlier attempt cannot be taken for blocks of this one.
      hashFd_ = OpenOrThrow(hashFile_, O_RDWR | O_CREAT | O_TRUNC);
      WriteAllAt(hashFd_, hashFile_, kHashMagic, 7, 0);
    }
    // Emptied only when it holds bytes: truncating an empty file still costs a flush on close.
    dataFd_ = OpenOrThrow(dataFile_, O_RDWR | O_CREAT);
    struct stat status {};
    if (::fstat(dataFd_, &status) != 0 || (status.st_size != 0 && ::ftruncate(dataFd_, 0) != 0))
      throw FileIOError(dataFile_, errno);
  } else {
    // Opened without truncation to keep the verified blocks and their records; writing goes on at
    // bytesWritten_.
    hashFd_ = OpenOrThrow(hashFile_, O_RDWR);
    dataFd_ = OpenOrThrow(dataFile_, O_RDWR);
  }
  // Starting with an empty digest is right for a resume too, because VerifyKeptBlocks leaves
  // bytesWritten_ at a multiple of the block size.
  StartDigest(blockHasher_);
  if (hasContentLength_ && contentLength_ >= kHashBesideBytes) hashThread_ = std::make_unique<HashThread>(*this);
}

// `forLimit` only chooses the exception: it tells a caller whether the action's own limit or the
// volume's free space stood in the way.
void HttpRestartableHandler::MakeRoom(std::uint64_t need, bool forLimit) {
  if (PurgeOlderDownloads(folder_, purgeList_, need, bytesPurged_) != 0) {
    if (forLimit) throw HttpRestartableDiskLimitExceeded();
    throw HttpRestartableDiskFreeExceeded();
  }
}

void HttpRestartableHandler::ReceiveBody(UText bytes) {
  if (keptComplete_) return;
  const std::uint64_t length = bytes.Length();
  const std::uint64_t old = bytesWritten_.load();
  if (limits_.diskChecks) {
    // What the purge freed widens the limit; asking again for it would empty other folders.
    const std::uint64_t allowed = limits_.diskLimit + bytesPurged_;
    // With a limit of 1000, 900 bytes written and 200 arriving, 100 bytes must be freed.
    if (old + length > allowed) MakeRoom(old + length - allowed, true);
    const std::uint64_t free = folder_.FreeSpace();
    // The first test keeps free - length from wrapping below zero. With 500 free, 300 arriving and
    // a minimum of 400, 200 must be freed; the unsigned sum comes out right even though 300 - 500
    // wraps on the way.
    if (length > free || free - length < limits_.minimumFree) MakeRoom(length - free + limits_.minimumFree, false);
  }
  WriteAllAt(dataFd_, dataFile_, bytes.begin, length, old);
  if (hashThread_)
    hashThread_->Add(bytes.begin, static_cast<std::size_t>(length), old);
  else if (!unhashed_)
    HashPiece(bytes.begin, length, old);
  // Advanced last, so after a failed write the count still covers complete pieces only.
  bytesWritten_ = old + length;
}

// Pieces must come in order and without gaps, as an unfinished block stays in blockHasher_ for the
// next call. A body is hashed either by the caller or by the hash thread, so blockHasher_ and
// records_ need no lock. A piece running from 10 bytes into block 2 to 5 bytes into block 3
// completes block 2, whose record goes to 64 + 64 * 2 = 192.
void HttpRestartableHandler::HashPiece(const char* bytes, std::uint64_t length, std::uint64_t old) {
  // The records of the blocks this piece completes go to the hash file in one write, after
  // their data: a record never stands for bytes not yet on disk.
  records_.clear();
  const std::uint64_t firstRecord = old / kHashBlockSize;
  const char* p = bytes;
  std::uint64_t left = length;
  std::uint64_t position = old;
  while (left > 0) {
    const std::uint64_t room = kHashBlockSize - position % kHashBlockSize;
    const std::uint64_t take = left < room ? left : room;
    EVP_DigestUpdate(blockHasher_, p, take);
    p += take;
    left -= take;
    position += take;
    // The piece reached the end of the block, so its digest is complete and the next block begins.
    if (take == room) {
      AppendHexDigest(blockHasher_, records_);
      StartDigest(blockHasher_);
    }
  }
  if (!records_.empty())
    WriteAllAt(hashFd_, hashFile_, records_.data(), records_.size(), kHashHeader + kRecordSize * firstRecord);
}

void HttpRestartableHandler::BodyEnd() {
  finished_ = true;
  if (keptComplete_) return;
  // Without open files no body was begun, so there is nothing that could become the content file.
  if (dataFd_ < 0 || (hashFd_ < 0 && !unhashed_)) {
    CloseFiles();
    throw HttpRestartableBadContent();
  }
  // The thread may still have pieces queued; it is waited for here, and a failure in it fails the
  // transfer before the data gets its final name.
  FinishHashing(true);
  CloseFd(dataFd_);
  std::uint64_t size = 0;
  // Checked before the move, so a body of the wrong size does not take the content name.
  if (ItemSize(size)) {
    struct stat status {};
    if (::stat(dataFile_.NativePath().c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_size) != size)
      throw HttpRestartableSizeMismatch();
  }
  MoveOver(dataFile_, contentFile_);
  CloseFd(hashFd_);
  Remove(hashFile_);
}

// Turns requests made elsewhere into exceptions that end the transfer. A cancel goes before a
// pause. The pause request is cleared as it is read, so it stops one transfer and not the next,
// while the cancel flag stays set.
void HttpRestartableHandler::Poll() {
  if (cancelRequested_) throw HttpHandlerCANCEL();
  if (pauseRequested_.exchange(false)) throw HttpHandlerPAUSE();
  if (AgentStopRequested()) throw HttpHandlerKilled();
}
