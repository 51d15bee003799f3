// FileReplacingDataSink: a byte sink that writes a file under a working name beside it and
// puts it in place of the target only once the writing is complete, so a reader never sees a
// partial file. Abandoned or failed writing deletes the working file.
#pragma once

#include <memory>

#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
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
};
