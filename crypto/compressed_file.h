// The system's compressed container "##SC001": an 8-byte signature, the CRC-32 of the data
// (big-endian, zero when the writer could not patch it) and one zlib stream. The reader pulls
// the decompressed bytes of such a file or stream; the writer pushes bytes into one. Archives
// and reports are written this way; downloaded archives are read this way.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/encrypted_file_writer.h"
#include "crypto/file_appending_data_sink.h"
#include "crypto/zlib_filter.h"
#include "data/codecs/checksum_receiver.h"
#include "data/files/format_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/streams/data_reader.h"
#include "platform/streams/data_receiver.h"

// The first 8 bytes are not "##SC001" and a zero byte.
struct FileStartingBytesNotRecognized : FormatError {};
// More bytes were produced than the caller trusts the file to hold.
struct UntrustedByteLimitExceeded : DebuggableException {};

namespace CompressedFile {
inline constexpr char kSignature[8] = {'#', '#', 'S', 'C', '0', '0', '1', '\0'};
inline constexpr std::size_t kHeaderSize = 12;
}  // namespace CompressedFile

class CompressedFileReader : public DataReader {
 public:
  static constexpr std::size_t kInputSize = 32768;
  static constexpr std::size_t kOutputSize = 1024;

  CompressedFileReader();
  // Both opening forms check the header at once (FileStartingBytesNotRecognized).
  explicit CompressedFileReader(UnixPlatform::FileReadingPath& path);
  explicit CompressedFileReader(DataReader& source);
  void Open(DataReader& source);

  // 0: no limit. Counted with the 12 header bytes; checked at the start of every read.
  void SetUntrustedByteLimit(std::uint64_t limit) { untrustedByteLimit_ = limit; }
  std::uint64_t ProducedBytes() const { return producedBytes_; }

  // Resets the count and rewinds the source; the header is not read again.
  void Rewind() override;
  bool AtEnd() override { return outputBegin_ == outputEnd_; }
  void ReadSome(MutableUText& buffer) override;
  void ReadExactly(MutableUText buffer) override;

 private:
  void Start();
  void Fill(MutableUText& range);

  ZlibFilter inflater_{ZlibFilter::kInflate};
  FileReader file_;
  DataReader* source_ = nullptr;
  std::unique_ptr<char[]> input_;
  std::size_t inputBegin_ = 0;
  std::size_t inputEnd_ = 0;
  char output_[kOutputSize];
  std::size_t outputBegin_ = 0;
  std::size_t outputEnd_ = 0;
  std::uint64_t untrustedByteLimit_ = 0;
  std::uint64_t producedBytes_ = 0;
};

class CompressedFileWriter : public DataReceiver {
 public:
  CompressedFileWriter();

  // The container goes to `target`; its checksum field stays zero.
  void SetTarget(DataReceiver& target);
  // The container is appended to the file, and its checksum patched in at End.
  void SetFileTarget(const FileLocation& file);

  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;

 private:
  DataReceiver* target_ = nullptr;
  FileLocation file_;
  std::uint64_t fileStart_ = 0;
  FileAppendingDataSink sink_;
  DataAppender appender_;
  ZlibDataMaker deflater_{ZlibFilter::kDeflate};
  ChecksumReceiver crc_;
};
