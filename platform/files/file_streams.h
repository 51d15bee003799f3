// The stream roles on open paths: FileReader pulls from a reading path from its own 64-bit
// position, FileWriter writes into a writing path at its own position, FileDataReceiver
// passes received bytes to a writer. None owns its path, none buffers; every call seeks
// first, so several of them can share one descriptor.
#pragma once

#include <cstdint>

#include "platform/files/file_paths.h"
#include "platform/streams/data_reader.h"
#include "platform/streams/data_receiver.h"
#include "platform/streams/data_writer.h"

class FileReader : public DataReader {
 public:
  FileReader() = default;
  // Takes the path's size now (FileNotOpenError for a closed path).
  FileReader(UnixPlatform::FileReadingPath& path, uint64_t start);
  void Open(UnixPlatform::FileReadingPath& path, uint64_t start);

  void Rewind() override { position = 0; }
  bool AtEnd() override { return !FileReader::HasMore(); }
  // For a file without a size, looks one byte ahead without moving the position.
  bool HasMore() override;
  void ReadSome(MutableUText& buffer) override;
  // EndOfFileError when fewer bytes remain than the range holds.
  void ReadExactly(MutableUText buffer) override;

  UnixPlatform::FileReadingPath* path = nullptr;
  uint64_t position = 0;
  uint64_t size = 0;
  uint8_t peekByte = 0;
  uint8_t peeked = 0;
  bool ended = false;

 private:
  std::size_t ReadAt(MutableUText buffer);
};

class FileWriter : public DataWriter {
 public:
  FileWriter() = default;
  virtual ~FileWriter() = default;
  // Appends at the end the file has now.
  explicit FileWriter(UnixPlatform::FileWritingPath& path);
  FileWriter(UnixPlatform::FileWritingPath& path, uint64_t position);
  void Open(UnixPlatform::FileWritingPath& path, uint64_t position);

  uint64_t Position() const { return position_; }
  void SetPosition(uint64_t position) { position_ = position; }

  void Write(UText bytes) override { WriteBytes(bytes); }
  void WriteBytes(UText bytes);

 private:
  UnixPlatform::FileWritingPath* path_ = nullptr;
  uint64_t position_ = 0;
};

class FileDataReceiver : public DataReceiver {
 public:
  explicit FileDataReceiver(DataWriter& target) : target_(target) {}
  void Receive(UText bytes) override { target_.Write(bytes); }

 private:
  DataWriter& target_;
};
