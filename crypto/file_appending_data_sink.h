// FileAppendingDataSink: the file sink the report writers append one record through. The
// record is added at the file's end; when the stream never reaches End (a failure passed
// through the chain) the file is cut back to the length it had, so no partial record stays.
#pragma once

#include <cstdint>

#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/streams/data_receiver.h"

class FileAppendingDataSink : public DataReceiver {
 public:
  FileAppendingDataSink() = default;
  explicit FileAppendingDataSink(const FileLocation& location) : location_(location) {}
  // Takes back a record still open; errors doing so are swallowed here only.
  ~FileAppendingDataSink() override;
  FileAppendingDataSink(const FileAppendingDataSink&) = delete;
  FileAppendingDataSink& operator=(const FileAppendingDataSink&) = delete;

  // Takes back a record still open, then appends to `location` from the next Begin.
  void Open(const FileLocation& location);

  // Opens (creating with 0666 less the umask) and remembers the length.
  void Begin() override;
  void Receive(UText bytes) override { writer_.WriteBytes(bytes); }
  // Closes the file; the record stays.
  void End() override { file_.Close(); }

 private:
  void Rollback();

  FileLocation location_;
  UnixPlatform::FileWritingPath file_;
  FileWriter writer_;
  std::uint64_t openLength_ = 0;
};
