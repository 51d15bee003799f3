// ArchiveManager: collects the files the archive settings name into one archive in the archive
// area ("Archive" with "Next" and "Last" under the named data folder), hands it to the upload
// manager through its buffer folder, and merges what was sent into "Last" once the upload is
// over, so that the next archive carries only what changed. Runs on the main thread only.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "actions/client_setting_entries.h"
#include "agent/core/child_ui_acceleration.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "sites/std_file_list.h"

class UploadManager;
class DataReceiver;
class ArchiveWriter;

struct ArchiveManagerBuildArchiveError : DebuggableException {};
// A stop request ended a build.
struct ArchiveManagerAbort : DebuggableException {};

enum class ArchiveState : std::uint8_t { Building = 0, Built = 1, Submitting = 2, Submitted = 3, Uploaded = 4, Idle = 5 };

// One file set or keep set: the name after the setting's prefix and, as its value, the path.
using ArchiveFileSet = ClientSettingEntry;

// One file of a new archive: its index entry, where the file was found and what its status
// was then (the copy takes only that same file, and no more than the size it had).
struct ArchiveListItem {
  FileListEntry entry;
  FileLocation source;
  struct stat64 selected = {};
};
using ArchiveList = std::vector<ArchiveListItem>;

class ArchiveManager {
 public:
  using DigestNames = std::vector<std::string>;
  using Clock = std::int64_t (*)();

  // The first call initialises the archive area and the state.
  static ArchiveManager& Instance();
  // The initialisation itself, run again as at a start of the agent.
  static void Initialize();
  // Archive, Last and Next, made when missing (mode 0700); what stands in a folder's place and is
  // no folder goes aside by the stored things' rule, with its line. The file error when one cannot
  // be made.
  static void EnsureFolders();

  // The service loop's archive phase; never lets an exception escape.
  static void DoWork(std::uint64_t computerId, UploadManager* uploads, bool uploadPaused, std::uint8_t& busy);
  // Microseconds until DoWork next does more than return (it runs at most once a minute).
  static std::int64_t MicrosecondsToNextWork(std::uint64_t computerId);
  // The manual request; "" on success, else the failure text.
  static std::string ArchiveNow(std::uint64_t computerId);

  static void BuildArchive(std::uint64_t computerId, const DigestNames& digests);
  static void SubmitArchive(const DigestNames& digests);
  static void Resolve();
  static bool IsIntervalDue(std::uint64_t computerId);
  static bool IsLastArchiveQueued(const std::string& algorithm);
  static std::string LastArchiveName();
  static void ClearFolder(const FileLocation& folder);
  static void ClearArchive();
  static void PruneLast(const FileLocation& folder);
  static bool IsReservedName(UText name);

  // The pieces of the build, for its tests.
  static bool IsValidSetName(UText name);
  static void WriteFileSetHeaders(const std::vector<ArchiveFileSet>& sets, UText prefix, DataReceiver& receiver);
  static void WritePartHeaders(DataReceiver& receiver, const FileListEntry& entry);
  static void AddFileToList(const STDFileList& lastIndex, ArchiveList& list, const ArchiveFileSet& set,
                            const FileLocation& file);
  static void WriteArchiveBody(ArchiveWriter& writer, bool sendAll, const ArchiveList& list);

  static ArchiveState State();
  static void SetState(ArchiveState state);
  static const FileLocation& ArchiveFolder();
  static const FileLocation& LastFolder();
  static const FileLocation& NextFolder();
  static const FileLocation& UploadBufferFolder();
  static ChildUIAcceleration& Limiter();

  // Microseconds since 1970; the wall clock unless a test puts its own.
  static void SetClock(Clock clock);
  static std::int64_t Now();
  // The spacing of the work step starts over (a test's next call runs the body).
  static void ForgetLastRun();

 private:
  ArchiveManager() = default;
};
