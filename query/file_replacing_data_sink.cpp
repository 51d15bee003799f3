// The working file is synced before it is moved onto the target, so the replacement is whole
// even after a crash.
#include "query/file_replacing_data_sink.h"

#include "platform/files/file_operations.h"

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
  working_ = FileLocation(folder, UText("vantor"));
  for (int attempt = 1;; ++attempt) {
    try {
      file_ = std::make_unique<UnixPlatform::FileWritingPath>(working_,
                                                              UnixPlatform::FileWritingPath::Mode::CreateOrTruncate);
      break;
    } catch (...) {
      if (attempt == 6) throw;
    }
  }
  writer_ = std::make_unique<FileWriter>(*file_);
}

void FileReplacingDataSink::Receive(UText bytes) { writer_->WriteBytes(bytes); }

void FileReplacingDataSink::End() {
  file_->Sync();
  writer_.reset();
  file_->Close();
  file_.reset();
  try {
    FileSteps::ForceMove(working_, target_);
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
