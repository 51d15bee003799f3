/*
 * Reads and writes a 12-byte header followed by one zlib stream. The reader pulls input through
 * the inflater into the caller's buffer and keeps up to 1024 further bytes in a look-ahead, whose
 * emptiness means the end. The writer feeds plain bytes to both the checksum and the deflater,
 * whose output goes through the appender to the target. A target must be set before Begin.
 */
#include "crypto/compressed_file.h"

#include <algorithm>
#include <cstring>

#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"

CompressedFileReader::CompressedFileReader() : input_(new char[kInputSize]) {}

CompressedFileReader::CompressedFileReader(UnixPlatform::FileReadingPath& path) : CompressedFileReader() {
  file_.Open(path, 0);
  Open(file_);
}

CompressedFileReader::CompressedFileReader(DataReader& source) : CompressedFileReader() { Open(source); }

void CompressedFileReader::Open(DataReader& source) {
  source_ = &source;
  Start();
}

void CompressedFileReader::Start() {
  char header[CompressedFile::kHeaderSize];
  source_->ReadExactly(MutableUText(header, 8));
  if (std::memcmp(header, CompressedFile::kSignature, 8) != 0) throw FileStartingBytesNotRecognized();
  // The checksum is not checked: the zlib stream carries its own.
  source_->ReadExactly(MutableUText(header + 8, 4));
  producedBytes_ += CompressedFile::kHeaderSize;
  MutableUText room(output_, kOutputSize);
  Fill(room);
  outputBegin_ = 0;
  outputEnd_ = static_cast<std::size_t>(room.begin - output_);
}

void CompressedFileReader::Fill(MutableUText& range) {
  while (!range.IsEmpty() && !inflater_.StreamEnded()) {
    char* const before = range.begin;
    // Input is refilled only once used up, because leftovers from a call that ran out of room
    // belong to the next one.
    if (inputBegin_ == inputEnd_ && !source_->AtEnd()) {
      MutableUText room(input_.get(), kInputSize);
      source_->ReadSome(room);
      inputBegin_ = 0;
      inputEnd_ = static_cast<std::size_t>(room.begin - input_.get());
    }
    UText input(input_.get() + inputBegin_, input_.get() + inputEnd_);
    inflater_.Process(input, range);
    inputBegin_ = static_cast<std::size_t>(input.begin - input_.get());
    const bool drained = inputBegin_ == inputEnd_ && source_->AtEnd();
    // A stream cut short fails here rather than ending quietly.
    if (drained && !inflater_.StreamEnded() && !range.IsEmpty()) inflater_.Finish(range);
    producedBytes_ += static_cast<std::uint64_t>(range.begin - before);
    if (drained) break;
  }
}

void CompressedFileReader::ReadSome(MutableUText& buffer) {
  // The count includes the look-ahead, so a limit can trip before the bytes are handed out: 500
  // bytes of content count as 512 right after opening, and a limit of 511 fails the first read.
  if (untrustedByteLimit_ != 0 && producedBytes_ > untrustedByteLimit_) throw UntrustedByteLimitExceeded();
  // Look-ahead bytes come first in the stream, so they are copied before Fill inflates straight
  // into what is left of the buffer.
  const std::size_t buffered = std::min(buffer.Length(), outputEnd_ - outputBegin_);
  std::memcpy(buffer.begin, output_ + outputBegin_, buffered);
  buffer.begin += buffered;
  outputBegin_ += buffered;
  Fill(buffer);
  // Keep the look-ahead full, so AtEnd tells whether more follows.
  std::memmove(output_, output_ + outputBegin_, outputEnd_ - outputBegin_);
  outputEnd_ -= outputBegin_;
  outputBegin_ = 0;
  // After a 100-byte read from a full look-ahead, 924 bytes have moved to the front and up to 100
  // are added.
  MutableUText room(output_ + outputEnd_, output_ + kOutputSize);
  Fill(room);
  outputEnd_ = static_cast<std::size_t>(room.begin - output_);
}

void CompressedFileReader::ReadExactly(MutableUText buffer) {
  while (!buffer.IsEmpty()) {
    if (AtEnd()) throw EndOfFileError();
    ReadSome(buffer);
  }
}

void CompressedFileReader::Rewind() {
  producedBytes_ = 0;
  source_->Rewind();
}

CompressedFileWriter::CompressedFileWriter() { deflater_.SetReceiver(appender_); }

void CompressedFileWriter::SetTarget(DataReceiver& target) {
  target_ = &target;
  // Forgetting any earlier file makes Begin and End skip the size lookup and the checksum patch.
  file_ = FileLocation();
  appender_.SetReceiver(target);
}

void CompressedFileWriter::SetFileTarget(const FileLocation& file) {
  file_ = file;
  sink_.Open(file);
  target_ = &sink_;
  appender_.SetReceiver(sink_);
}

void CompressedFileWriter::Begin() {
  crc_.Begin();
  // The size must be taken before anything is written, as it is where the appended container
  // starts; an absent or unreadable file counts as 0.
  if (!file_.IsEmpty()) {
    FileStatus status;
    fileStart_ = FileStatus::LStat(status, file_) == 0 && status.IsReadable()
                     ? static_cast<std::uint64_t>(status.target.st_size)
                     : 0;
  }
  target_->Begin();
  static constexpr char kZeroChecksum[4] = {};
  target_->Receive(UText(CompressedFile::kSignature, 8));
  target_->Receive(UText(kZeroChecksum, 4));
  deflater_.Begin();
}

void CompressedFileWriter::Receive(UText bytes) {
  crc_.Receive(bytes);
  deflater_.Receive(bytes);
}

void CompressedFileWriter::End() {
  deflater_.End();
  if (!file_.IsEmpty()) {
    const std::uint32_t crc = ~crc_.crc;
    const char bytes[4] = {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16), static_cast<char>(crc >> 8),
                           static_cast<char>(crc)};
    UnixPlatform::FileWritingPath path;
    StoredDoor::OpenWritingByPath(file_, path, StoredOpen::Existing);
    // The checksum sits after the 8-byte signature: appended to a 100-byte file, it fills bytes
    // 108 to 111.
    FileWriter writer(path, fileStart_ + 8);
    writer.Write(UText(bytes, 4));
  }
  target_->End();
}
