// FileReplacingDataSink: a byte sink that puts a file in place of the target only once the
// writing is complete, so a reader never sees a partial file: a stored target is replaced through
// its row when the bytes are all there; any other is written under a working name beside it.
// Abandoned or failed writing leaves the target as it was and no working file.
#pragma once

#include <memory>
#include <string>

#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_inventory.h"
#include "platform/streams/data_receiver.h"

class FileReplacingDataSink : public DataReceiver {
 public:
  FileReplacingDataSink() = default;
  ~FileReplacingDataSink() override;
  FileReplacingDataSink(const FileReplacingDataSink&) = delete;
  FileReplacingDataSink& operator=(const FileReplacingDataSink&) = delete;

  // The working file goes into `folderHint` when it is a folder, else into its parent.
  void SetLocations(const FileLocation& target, const FileLocation& folderHint);

  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;
  // Abandons the file in progress.
  void Reset();

 private:
  FileLocation folderHint_;
  FileLocation target_;
  FileLocation working_;
  std::unique_ptr<UnixPlatform::FileWritingPath> file_;
  std::unique_ptr<FileWriter> writer_;
  // A stored target's bytes, held until End.
  bool holding_ = false;
  std::string held_;
  StoredRow storedRow_{};
};
