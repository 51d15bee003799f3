// A stored target is replaced through its row, in the row's write form, once the bytes are all
// there. Any other (a file a tool's command line names) gets a working file made under a fresh
// unique name, exclusively (a name planted in a shared folder, a link included, is never
// opened), synced before it is renamed onto the target, so the replacement is whole even after
// a crash.
#include "query/file_replacing_data_sink.h"

#include <cerrno>

#include "platform/files/action_paths.h"
#include "platform/files/stored_door.h"

namespace {

void RemoveWorkingFile(const FileLocation& working) {
  FileRetryLog quiet;
  ActionPaths::ForceNonexistence(working, quiet);
}

}  // namespace

FileReplacingDataSink::~FileReplacingDataSink() {
  try {
    Reset();
  } catch (...) {
  }
}

void FileReplacingDataSink::SetLocations(const FileLocation& target, const FileLocation& folderHint) {
  Reset();
  target_ = target;
  folderHint_ = folderHint;
}

void FileReplacingDataSink::Begin() {
  Reset();
  if (const StoredEntry* row = StoredDoor::RowNaming(target_)) {
    storedRow_ = row->row;
    held_.clear();
    holding_ = true;
    return;
  }
  FileLocation folder = folderHint_.Exists() && folderHint_.IsDirectory() ? folderHint_ : folderHint_.Parent();
  auto file = std::make_unique<UnixPlatform::FileWritingPath>();
  for (int attempt = 1;; ++attempt) {
    try {
      working_ = ActionPaths::UniqueFileIn(folder, UText("vantor"), *file);
      break;
    } catch (...) {
      if (attempt == 6) throw;
    }
  }
  file_ = std::move(file);
  writer_ = std::make_unique<FileWriter>(*file_);
}

void FileReplacingDataSink::Receive(UText bytes) {
  if (holding_) {
    held_.append(bytes.begin, bytes.Length());
    return;
  }
  writer_->WriteBytes(bytes);
}

void FileReplacingDataSink::End() {
  if (holding_) {
    holding_ = false;
    const std::string bytes = std::move(held_);
    held_.clear();
    // The owner's alone when it is new, as a working file is.
    StoredDoor::Replace(storedRow_, target_, UText(bytes), 0600);
    return;
  }
  file_->Sync();
  writer_.reset();
  file_->Close();
  file_.reset();
  try {
    // One rename replaces whatever is at the target, a link itself rather than what it names;
    // only a working folder on another file system needs the copying move.
    try {
      ActionPaths::MoveReplacing(working_, target_);
    } catch (const FileMoveError& failure) {
      if (failure.Code() != EXDEV) throw;
      FileRetryLog quiet;
      ActionPaths::ForceMoveFile(working_, target_, quiet);
    }
  } catch (...) {
    RemoveWorkingFile(working_);
    throw;
  }
}

void FileReplacingDataSink::Reset() {
  holding_ = false;
  held_.clear();
  if (!file_) return;
  writer_.reset();
  file_->Close();
  file_.reset();
  RemoveWorkingFile(working_);
}
