// The working file is made under a fresh unique name, exclusively (a name planted in a shared
// folder, a link included, is never opened), and synced before it is renamed onto the target,
// so the replacement is whole even after a crash.
#include "query/file_replacing_data_sink.h"

#include <cerrno>

#include "platform/files/file_operations.h"
#include "platform/files/temp_names.h"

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
  FileLocation folder = folderHint_.Exists() && folderHint_.IsDirectory() ? folderHint_ : folderHint_.Parent();
  auto file = std::make_unique<UnixPlatform::FileWritingPath>();
  for (int attempt = 1;; ++attempt) {
    try {
      working_ = UniqueFileIn(folder, UText("vantor"), *file);
      break;
    } catch (...) {
      if (attempt == 6) throw;
    }
  }
  file_ = std::move(file);
  writer_ = std::make_unique<FileWriter>(*file_);
}

void FileReplacingDataSink::Receive(UText bytes) { writer_->WriteBytes(bytes); }

void FileReplacingDataSink::End() {
  file_->Sync();
  writer_.reset();
  file_->Close();
  file_.reset();
  try {
    // One rename replaces whatever is at the target, a link itself rather than what it names;
    // only a working folder on another file system needs the copying move.
    try {
      MoveReplacing(working_, target_);
    } catch (const FileMoveError& failure) {
      if (failure.Code() != EXDEV) throw;
      FileSteps::ForceMove(working_, target_);
    }
  } catch (...) {
    FileSteps::MakeNonexistent(working_);
    throw;
  }
}

void FileReplacingDataSink::Reset() {
  if (!file_) return;
  writer_.reset();
  file_->Close();
  file_.reset();
  FileSteps::MakeNonexistent(working_);
}
