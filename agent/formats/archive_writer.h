// ArchiveWriter: the entry stream of an upload archive: one record per file or folder (name,
// modification time, size, content) and an end record, written into any receiver, straight or
// through its own "##SC001" compressor. Extraction (archive_extraction.h) reads it back.
#pragma once

#include <cstdint>

#include "agent/formats/file_data_sink.h"
#include "crypto/compressed_file.h"
#include "crypto/encrypted_file_writer.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "platform/streams/data_reader.h"
#include "platform/streams/data_receiver.h"

struct ArchiveWriterError : DebuggableException {};
struct ArchiveWriterFileTooBigError : ArchiveWriterError {};

namespace ArchiveEntry {
// The type bytes: a UTF-8 name mark, then a 4-byte or an 8-byte size.
inline constexpr char kUTF8Name = '2';
inline constexpr char kShortSize = '_';
inline constexpr char kLongSize = '1';
// The stored name length is one byte and counts the name's closing zero.
inline constexpr std::size_t kLongestName = 254;
}  // namespace ArchiveEntry

// Moves exactly `size` bytes from the reader to the receiver through a bounded window; a
// reader that ends early raises its own error, so an entry never loses step with its header.
void CopyEntryBytes(DataReader& reader, std::uint64_t size, DataReceiver& receiver);

class ArchiveWriter {
 public:
  enum class SizeLimit { Below4GiB = 0, Unlimited = 1 };

  // With `direct` the entries go straight to `receiver`, else through the writer's compressor.
  // Begins the receiver's stream.
  ArchiveWriter(DataReceiver& receiver, bool direct, SizeLimit limit);
  // The same into an open file from offset 0; the file stays the caller's.
  ArchiveWriter(UnixPlatform::FileWritingPath& file, bool direct, SizeLimit limit);
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // A folder (links followed) becomes a folder entry; a file is streamed in whole. A missing
  // location raises FileItemError; a file shorter than it measured raises the reader's error.
  void AddFile(const FileLocation& location, UText name, std::int64_t modifiedMicroseconds);
  void AddFolder(UText name, std::int64_t modifiedMicroseconds);
  // Writes the header; the caller then sends exactly `size` bytes to the result.
  DataReceiver& BeginEntry(UText name, std::int64_t modifiedMicroseconds, std::uint64_t size);
  // The end record; ends the receiver's stream.
  void Finish();

  std::uint64_t Limit() const { return sizeLimit_; }

 private:
  void Start(bool direct, DataReceiver& receiver);
  void WriteHeader(UText name, bool folder, std::int64_t modifiedMicroseconds, std::uint64_t size);

  CompressedFileWriter compressor_;
  FileDataSink fileSink_{true};
  std::uint64_t sizeLimit_;
  DataAppender entryData_;
  DataReceiver* output_ = nullptr;
};
