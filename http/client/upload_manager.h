// UploadManager: the worker that sends the files left in the agent's upload folder to the
// server through the current relay, one chunk per POST, where the server's result header
// says where to go on, how fast and in what size. A file is deleted once the server holds
// its last byte; partial files ("_" names) left behind are removed after a configurable age.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/sharing/recursive_mutex.h"
#include "http/client/http_connection_settings.h"
#include "platform/files/file_location.h"
#include "platform/files/file_status.h"
#include "platform/text_range.h"
#include "platform/threads/background_worker.h"
#include "settings/stopwatch.h"

// Where the manager's progress lines and failures go; both ignore them unless overridden.
class UploadManagerLog {
 public:
  virtual void Report(UText line);
  virtual void ReportDiagnostic(UText line);

 protected:
  ~UploadManagerLog() = default;
};

struct UploadItem {
  FileStatus status;
  FileLocation location;
};

inline constexpr const char* kUploadResultHeader = "x-tvk-upload-result:";
inline constexpr const char* kDefaultUploadParentUrl = "/cgi-bin/qxmastrel/postfile.exe";
inline constexpr std::uint32_t kDefaultUploadChunkSize = 131072;
inline constexpr std::uint32_t kDefaultUploadCleanupHours = 72;

class UploadManager : public BackgroundWorker {
 public:
  // Starts the worker thread; the agent creates the manager paused and resumes it once
  // configured. An empty chunk file makes every step use temporary files.
  UploadManager(UploadManagerLog& log, bool paused, const FileLocation& chunkFile);
  ~UploadManager() override;

  // Each stores its value only while the worker is paused (answers whether it did), so a
  // step never sees a field change under it.
  bool SetParentUrl(UText url);
  bool SetChunkSize(std::uint32_t bytes);
  bool SetThrottleKBPS(std::uint64_t kilobytesPerSecond);
  bool SetCleanupHours(std::uint32_t hours);
  bool SetConnectionSettings(const HttpConnectionSettings& settings);
  const std::string& ParentUrl() const { return parentUrl_; }
  std::uint32_t ChunkSize() const { return chunkSize_; }
  std::uint64_t ThrottleKBPS() const { return throttleKBPS_; }
  std::uint32_t CleanupHours() const { return cleanupHours_; }
  // The current relay's URL; may change while the worker runs.
  void SetBaseUrl(UText url);

  std::string GetStatusMessage();
  // The name of the file being sent, from its first chunk until it is done or given up;
  // empty between files.
  std::string CurrentFileName();
  // With `notify`, the text goes to the log's diagnostics first.
  void SetStatusMessage(UText text, bool notify);

  const FileLocation& UploadFolder() const { return uploadFolder_; }

  // The process-wide current manager (the last one built that still lives), or null.
  static UploadManager* CurrentUploadManager();
  // The abort test of the posts: the current manager's worker is asked to stop or pause.
  static bool ShouldAbortTransfer();

  // One work step: rebuild the file list or send one chunk; answers the wait in milliseconds.
  // Public so that a caller holding the worker paused may step it itself.
  unsigned Run() override;

 private:
  unsigned BuildFileList();
  void ScanFolder(const FileLocation& folder, UText digestName, std::vector<FileLocation>& stale);
  unsigned UploadChunk();
  unsigned PostChunk(const FileLocation& chunk, const FileLocation& response, const UploadItem& item,
                     std::uint64_t length, bool firstChunk);
  bool ProcessUploadResult(std::int32_t code, std::uint32_t status, UText header, const UploadItem& item,
                           const FileLocation& response);
  unsigned PacingWait() const;
  void CopyChunk(const FileLocation& source, std::uint64_t length, const FileLocation& chunk);
  void ThrowIfInterrupted() const;
  void SetCurrentFileName(std::string name);
  std::string BaseUrl();

  const FileLocation uploadFolder_;
  std::string parentUrl_ = kDefaultUploadParentUrl;
  std::uint32_t chunkSize_ = kDefaultUploadChunkSize;
  std::uint64_t throttleKBPS_ = 0;
  std::uint32_t cleanupHours_ = kDefaultUploadCleanupHours;
  std::string baseUrl_;  // under mutex_
  const FileLocation chunkFile_;
  HttpConnectionSettings connection_;
  std::vector<UploadItem> list_;
  std::uint32_t index_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t fileSize_ = 0;
  std::uint32_t serverChunkLimit_ = 0;
  std::uint64_t serverRate_ = 0;
  Stopwatch fileWatch_;
  std::uint64_t bytesSent_ = 0;
  UploadManagerLog& log_;
  std::uint32_t stepBackoff_ = 0;
  std::uint32_t chunkBackoff_ = 0;
  RecursiveMutex mutex_;
  std::string status_ = "No Progress";  // under mutex_
  std::string currentFile_;             // under mutex_
};

// The upload-progress text of the status facet: false while no manager exists.
bool CurrentUploadProgress(std::string& text);
