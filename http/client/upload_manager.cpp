#include "http/client/upload_manager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"
#include "http/client/http_authentication.h"
#include "http/client/request_paths.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/file_error.h"
#include "platform/files/action_paths.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/shared_temporary_file.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "settings/first_number.h"
#include "text/strings/text_range_utilities.h"

namespace {

std::atomic<UploadManager*> current{nullptr};

constexpr const char* kDigestFolders[] = {"sha256"};
// A chunk is copied in few large pieces: each piece costs a seek, a read and a write.
constexpr std::size_t kCopyPiece = 256 * 1024;
constexpr std::uint32_t kSmallestChunk = 1024;
constexpr std::uint32_t kShortestBackoff = 1000;
constexpr std::uint32_t kLongestBackoff = 30000;
constexpr std::uint64_t kLargestMessageBody = 512;
constexpr std::int64_t kMicrosecondsPerHour = 3600000000;
constexpr std::int64_t kShortestListWait = 1000;
constexpr std::int64_t kLongestListWait = 100000;

std::uint32_t DoubledBackoff(std::uint32_t backoff) {
  const std::uint64_t doubled = static_cast<std::uint64_t>(backoff) * 2;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(doubled, kShortestBackoff, kLongestBackoff));
}

std::int64_t NowMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::string NameOf(const FileLocation& location) { return location.Name().Key().ToStdString(); }

// The row of a chunk file or its answer: the upload folder's, or the temporary folder's for a
// file of its own there; none for a folder an administrator named for the chunks.
std::optional<StoredRow> ChunkRowOf(const FileLocation& location) {
  for (const StoredRow row : {StoredRow::UploadFolder, StoredRow::TemporaryFile})
    if (StoredDoor::Names(row, location)) return row;
  return std::nullopt;
}

// One attempt: a file that is not there (a response never written) is no reason to wait. A
// stored one that stays is told once by the door.
void DeleteQuietly(const FileLocation& location) {
  if (location.IsEmpty() || !ExistsWithoutFollowing(location)) return;
  try {
    if (const std::optional<StoredRow> row = ChunkRowOf(location))
      StoredDoor::Remove(*row, location);
    else {
      FileRetryLog quiet;
      ActionPaths::ForceNonexistence(location, quiet);
    }
  } catch (const FileIOError&) {
  }
}

void OpenChunkForReading(const FileLocation& location, UnixPlatform::FileReadingPath& path) {
  if (const std::optional<StoredRow> row = ChunkRowOf(location))
    StoredDoor::OpenExisting(*row, location, path);
  else
    ActionPaths::OpenForReading(location, path);
}

// Removes the step's chunk and response files however the step ends.
struct ChunkFilesCleanup {
  const FileLocation& chunk;
  const FileLocation& response;
  ~ChunkFilesCleanup() {
    DeleteQuietly(chunk);
    DeleteQuietly(response);
  }
};

// The body of a failed answer when it is short enough to show, trimmed; empty otherwise.
std::string ShortResponseText(const FileLocation& response) {
  try {
    if (response.IsEmpty() || !response.Exists()) return {};
    UnixPlatform::FileReadingPath path;
    OpenChunkForReading(response, path);
    const std::uint64_t size = path.Size();
    if (size >= kLargestMessageBody) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    FileReader reader(path, 0);
    reader.ReadExactly(MutableUText(bytes.data(), bytes.size()));
    return TrimWhitespace(UText(bytes)).ToStdString();
  } catch (const FileIOError&) {
    return {};
  }
}

}  // namespace

void UploadManagerLog::Report(UText) {}
void UploadManagerLog::ReportDiagnostic(UText) {}

UploadManager::UploadManager(UploadManagerLog& log, bool paused, const FileLocation& chunkFile)
    : BackgroundWorker(paused),
      uploadFolder_(StorageLocations::NamedFolder(), UText("Upload")),
      chunkFile_(chunkFile),
      log_(log) {
  current.store(this);
  Start();
}

UploadManager::~UploadManager() {
  RequestStop(30);
  // Only the manager that is current gives the place up: handing back an earlier one would
  // name a manager that may be gone when lifetimes do not nest.
  UploadManager* self = this;
  current.compare_exchange_strong(self, nullptr);
}

bool UploadManager::SetParentUrl(UText url) {
  if (!IsPaused()) return false;
  parentUrl_ = url.ToStdString();
  return true;
}

bool UploadManager::SetChunkSize(std::uint32_t bytes) {
  if (!IsPaused()) return false;
  chunkSize_ = bytes;
  return true;
}

bool UploadManager::SetThrottleKBPS(std::uint64_t kilobytesPerSecond) {
  if (!IsPaused()) return false;
  throttleKBPS_ = kilobytesPerSecond;
  return true;
}

bool UploadManager::SetCleanupHours(std::uint32_t hours) {
  if (!IsPaused()) return false;
  cleanupHours_ = hours;
  return true;
}

bool UploadManager::SetConnectionSettings(const HttpConnectionSettings& settings) {
  if (!IsPaused()) return false;
  connection_ = settings;
  return true;
}

void UploadManager::SetBaseUrl(UText url) {
  {
    ScopedRecursiveLock lock(mutex_);
    baseUrl_ = url.ToStdString();
  }
  Wake();
}

std::string UploadManager::BaseUrl() {
  ScopedRecursiveLock lock(mutex_);
  return baseUrl_;
}

std::string UploadManager::GetStatusMessage() {
  ScopedRecursiveLock lock(mutex_);
  return status_;
}

void UploadManager::SetStatusMessage(UText text, bool notify) {
  if (notify) log_.ReportDiagnostic(text);
  ScopedRecursiveLock lock(mutex_);
  status_ = text.ToStdString();
}

std::string UploadManager::CurrentFileName() {
  ScopedRecursiveLock lock(mutex_);
  return currentFile_;
}

void UploadManager::SetCurrentFileName(std::string name) {
  ScopedRecursiveLock lock(mutex_);
  currentFile_ = std::move(name);
}

UploadManager* UploadManager::CurrentUploadManager() { return current.load(); }

bool UploadManager::ShouldAbortTransfer() {
  const UploadManager* manager = current.load();
  return manager && manager->StopOrPauseRequested();
}

void UploadManager::ThrowIfInterrupted() const {
  if (StopOrPauseRequested()) throw InterruptWorkException();
}

unsigned UploadManager::Run() {
  if (BaseUrl().empty()) {
    // Nothing to post to until SetBaseUrl wakes the worker.
    IdleUntilWoken();
    return 1000;
  }
  const bool chunkStep = index_ < list_.size();
  try {
    const unsigned wait = chunkStep ? UploadChunk() : BuildFileList();
    stepBackoff_ = 0;
    return wait;
  } catch (const InterruptWorkException&) {
    throw;
  } catch (...) {
    const std::string failure = DescribeCurrentException();
    if (chunkStep) {
      log_.ReportDiagnostic(UText("Caught exception from UploadChunk: " + failure));
      const std::string name = index_ < list_.size() ? NameOf(list_[index_].location) : std::string();
      log_.Report(UText("Error uploading file '" + name + "' at position " + std::to_string(position_)));
      ++index_;
      position_ = 0;
      SetCurrentFileName(std::string());
    } else {
      log_.ReportDiagnostic(UText("Caught exception from BuildFileList: " + failure));
      list_.clear();
      index_ = 0;
      position_ = 0;
      log_.Report(UText("Error building file list for upload"));
    }
  }
  stepBackoff_ = DoubledBackoff(stepBackoff_);
  return stepBackoff_;
}

void UploadManager::ScanFolder(const FileLocation& folder, UText digestName, std::vector<FileLocation>& stale) {
  UnixPlatform::FileLoop loop;
  StoredDoor::StartListing(StoredRow::UploadFolder, folder, loop);
  const std::int64_t now = NowMicroseconds();
  const std::int64_t maximumAge = static_cast<std::int64_t>(cleanupHours_) * kMicrosecondsPerHour;
  for (; loop.HasCurrent(); loop.Advance()) {
    ThrowIfInterrupted();
    const FileEntry& entry = loop.Current();
    if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, 0);
    const FileName name = entry.location.Name();
    if (!entry.status.ShowsRegularFile()) {
      if (entry.status.ShowsFolder() && UTextEquals(name.Key(), UText("Scanner"))) {
        const FileLocation inner(entry.location, digestName);
        if (ShowsFolder(inner)) ScanFolder(inner, digestName, stale);
      }
      continue;
    }
    if (name.IsEmpty()) continue;
    if (name.StartsWith(UText("_"), false)) {
      if (now - entry.status.ModificationTime() > maximumAge) stale.push_back(entry.location);
      continue;
    }
    list_.push_back(UploadItem{entry.status, entry.location});
  }
}

unsigned UploadManager::BuildFileList() {
  Stopwatch watch;
  watch.Start();
  bool nothingToSend = false;
  try {
    position_ = 0;
    list_.clear();
    SetCurrentFileName(std::string());
    std::vector<FileLocation> stale;
    for (const char* digest : kDigestFolders) {
      const FileLocation folder(uploadFolder_, UText(digest));
      if (ShowsFolder(folder)) ScanFolder(folder, UText(digest), stale);
    }
    for (const FileLocation& location : stale) {
      ThrowIfInterrupted();
      DeleteQuietly(location);
    }
    std::stable_sort(list_.begin(), list_.end(), [](const UploadItem& a, const UploadItem& b) {
      return a.status.ModificationTime() < b.status.ModificationTime();
    });
    for (const UploadItem& item : list_)
      if (item.status.kind == FileStatus::Absent) throw FileItemError(item.location, 0);
    nothingToSend = list_.empty();
  } catch (...) {
    log_.ReportDiagnostic(UText("Caught exception in BuildFileList: " + DescribeCurrentException()));
    list_.clear();
    index_ = 0;
    position_ = 0;
    log_.Report(UText("Error building file list for upload"));
  }
  index_ = 0;
  watch.Stop();
  const std::int64_t wait = watch.Elapsed() / 1000 * 100;
  ThrowIfInterrupted();
  // An empty queue is looked at again after the longest wait, or as soon as an archive is handed
  // over or the manager resumes: an idle agent does not scan its folder every second.
  if (nothingToSend) {
    IdleUntilWokenOrDue();
    return static_cast<unsigned>(kLongestListWait);
  }
  return static_cast<unsigned>(std::clamp<std::int64_t>(wait, kShortestListWait, kLongestListWait));
}

void UploadManager::CopyChunk(const FileLocation& source, std::uint64_t length, const FileLocation& chunk) {
  UnixPlatform::FileReadingPath input;
  StoredDoor::OpenExisting(StoredRow::UploadFolder, source, input);
  UnixPlatform::FileWritingPath output;
  if (const std::optional<StoredRow> row = ChunkRowOf(chunk))
    StoredDoor::OpenWriting(*row, chunk, output, StoredOpen::Truncate);
  else
    ActionPaths::OpenForWriting(chunk, output, UnixPlatform::FileWritingPath::Mode::CreateOrTruncate);
  FileReader reader(input, position_);
  FileWriter writer(output, 0);
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, kCopyPiece)));
  char* const piece = buffer.data();
  for (std::uint64_t left = length; left > 0;) {
    ThrowIfInterrupted();
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyPiece));
    reader.ReadExactly(MutableUText(piece, n));
    writer.WriteBytes(UText(piece, n));
    left -= n;
  }
  bytesSent_ += length;
}

unsigned UploadManager::UploadChunk() {
  if (index_ >= list_.size()) return 1000;
  if (serverChunkLimit_ >= 1 && serverChunkLimit_ < kSmallestChunk) serverChunkLimit_ = kSmallestChunk;
  std::uint32_t n = std::max(chunkSize_, kSmallestChunk);
  if (serverChunkLimit_ != 0) n = std::min(n, serverChunkLimit_);
  const bool firstChunk = position_ == 0;
  if (firstChunk) {
    fileWatch_.Reset();
    fileWatch_.Start();
    bytesSent_ = 0;
  }
  const UploadItem item = list_[index_];
  if (item.status.kind == FileStatus::Absent) throw FileItemError(item.location, 0);
  fileSize_ = static_cast<std::uint64_t>(item.status.target.st_size);
  // The accepted offsets never pass the size; for an empty file the range's last byte wraps.
  const std::uint64_t length = std::min<std::uint64_t>(n, fileSize_ - position_);
  if (firstChunk) {
    SetCurrentFileName(NameOf(item.location));
    log_.Report(UText("Starting upload of file '" + NameOf(item.location) + "' of size " + std::to_string(fileSize_)));
  }

  std::optional<SharedTemporaryFile> temporaryChunk, temporaryResponse;
  FileLocation chunk = chunkFile_, response;
  if (chunk.IsEmpty()) {
    temporaryChunk.emplace();
    temporaryResponse.emplace();
    chunk = temporaryChunk->Location();
    response = temporaryResponse->Location();
  } else {
    response = FileLocation(chunk.Parent(), UText(NameOf(chunk) + "_reponse"));
  }
  ChunkFilesCleanup cleanup{chunk, response};
  CopyChunk(item.location, length, chunk);
  return PostChunk(chunk, response, item, length, firstChunk);
}

unsigned UploadManager::PostChunk(const FileLocation& chunk, const FileLocation& response, const UploadItem& item,
                                  std::uint64_t length, bool firstChunk) {
  const std::string& parent = parentUrl_;
  const std::string base =
      parent.size() >= 4 && StartsWithIgnoringCase(UText(parent), UText("http")) ? parent : BaseUrl() + parent;
  // The query's name and value are escaped, so that no folder or file name changes the request;
  // digest names pass unchanged.
  const std::string name = NameOf(item.location);
  const std::string url = base + "?" + UrlEncodeToString(UText(NameOf(item.location.Parent())), URLCharacterClasses()) +
                          "=" + UrlEncodeToString(UText(name), URLCharacterClasses()) +
                          "&range=" + std::to_string(position_) + "," + std::to_string(position_ + length - 1) + "," +
                          std::to_string(fileSize_);
  const PlainResponse answer = PostHttp(UText(url), chunk, response, UText(kUploadResultHeader), connection_,
                                        [](int) -> std::uint8_t { return ShouldAbortTransfer() ? 1 : 0; });
  if (ProcessUploadResult(answer.code, answer.status, answer.capturedValue.AsUText(), item, response)) {
    // A file's first chunk after a restart proves little: a file that keeps failing further on
    // goes on backing off until it is skipped, rather than blocking the queue at one second.
    if (!firstChunk) chunkBackoff_ = 0;
    return PacingWait();
  }
  position_ = 0;
  const bool moveOn = chunkBackoff_ == kLongestBackoff;
  chunkBackoff_ = DoubledBackoff(chunkBackoff_);
  log_.Report(UText("Error uploading file '" + name + (moveOn ? "', moving to next file in " : "', restarting in ") +
                    std::to_string(chunkBackoff_ / 1000) + " second(s)"));
  if (moveOn) {
    ++index_;
    SetCurrentFileName(std::string());
  }
  return chunkBackoff_;
}

bool UploadManager::ProcessUploadResult(std::int32_t code, std::uint32_t status, UText header,
                                        const UploadItem& item, const FileLocation& response) {
  if (code != 0) {
    SetStatusMessage(UText("Error: PostHttp function returned error code " + std::to_string(code)), true);
    return false;
  }
  if (status != 200) {
    SetStatusMessage(
        UText("Error: PostHttp function returned HTTP status code " + std::to_string(static_cast<std::int32_t>(status))),
        true);
    return false;
  }
  if (header.Length() > 7 && StartsWithIgnoringCase(header, UText("Success="))) {
    const std::string rest = header.ToStdString().substr(8);
    const std::size_t first = rest.find(',');
    if (first == std::string::npos) {
      SetStatusMessage(UText("Error: invalid result header in server response (first comma not found)"), true);
      return false;
    }
    const std::size_t second = rest.find(',', first + 1);
    if (second == std::string::npos) {
      SetStatusMessage(UText("Error: invalid result header in server response (second comma not found)"), true);
      return false;
    }
    const std::uint64_t next = TextRange::DigitsToInt64(UText(rest.substr(0, first)));
    const bool ends = next == fileSize_;
    if (!ends && (next <= position_ || next > fileSize_)) {
      SetStatusMessage(UText("Error: invalid result header in server response (next offset " + std::to_string(next) +
                             " outside the file)"),
                       true);
      return false;
    }
    position_ = next;
    serverRate_ = TextRange::DigitsToInt64(UText(rest.substr(first + 1, second - first - 1)));
    serverChunkLimit_ = TextRange::DigitsToInt32(UText(rest.substr(second + 1)));
  } else {
    std::string message = ShortResponseText(response);
    if (message.empty()) message = "Error: invalid or missing result header in server response";
    SetStatusMessage(UText(message), true);
    return false;
  }
  SetStatusMessage(UText(NameOf(item.location) + ": " + std::to_string(position_) + " of " +
                         std::to_string(fileSize_) + " bytes in " +
                         std::to_string(fileWatch_.Elapsed() / 1000000) + " seconds"),
                   false);
  if (position_ == fileSize_) {
    log_.Report(UText("Successfully uploaded file '" + item.location.DisplayText() + "'"));
    StoredDoor::Delete(StoredRow::UploadFolder, item.location);
    ++index_;
    position_ = 0;
    SetCurrentFileName(std::string());
  }
  return true;
}

unsigned UploadManager::PacingWait() const {
  const std::uint64_t local = throttleKBPS_ * 1024;
  const std::uint64_t rate = local == 0 ? 0 : (serverRate_ != 0 && serverRate_ < local ? serverRate_ : local);
  if (rate == 0) return 100;
  const std::uint64_t target = bytesSent_ * 1000 / rate * 1000;
  const std::int64_t elapsed = fileWatch_.Elapsed();
  if (static_cast<std::int64_t>(target) <= elapsed) return 100;
  const std::uint64_t wait = (target - static_cast<std::uint64_t>(elapsed)) / 1000;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(wait, 100, 100000));
}

bool CurrentUploadProgress(std::string& text) {
  UploadManager* manager = UploadManager::CurrentUploadManager();
  if (!manager) return false;
  text = manager->GetStatusMessage();
  return true;
}
