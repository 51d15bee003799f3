// FileDataSink: the end of an output chain that writes the stream into an open file from a
// given offset and forces it to disk at the end (unless told not to).
#pragma once

#include <cstdint>

#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/streams/data_receiver.h"

class FileDataSink : public DataReceiver {
 public:
  FileDataSink() = default;
  explicit FileDataSink(bool noSync) : noSync_(noSync) {}

  // The file stays the caller's and must outlive the stream.
  void Init(UnixPlatform::FileWritingPath& file, std::uint64_t offset) {
    file_ = &file;
    offset_ = offset;
  }
  void Begin() override { writer_.Open(*file_, offset_); }
  void Receive(UText bytes) override { writer_.WriteBytes(bytes); }
  // A failing fsync raises the file error.
  void End() override {
    if (!noSync_) file_->Sync();
  }

 private:
  UnixPlatform::FileWritingPath* file_ = nullptr;
  std::uint64_t offset_ = 0;
  FileWriter writer_;
  bool noSync_ = false;
};
