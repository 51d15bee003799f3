// MemoryFile: collects evaluation results (report property values, analysis answers) in a
// memory buffer of fixed capacity and moves them to its file only when they outgrow it or
// when the file is closed; it reads back from the start. A file it wrote and never closed is
// removed; one it never wrote stays as it was.
// MemoryFileCloser writes a line stream into one, the separator at every line break.
#pragma once

#include <cstdint>
#include <memory>

#include "data/streams/line_receiver.h"
#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"

class MemoryFile {
 public:
  // A capacity of 0 is taken as 1.
  MemoryFile(const FileLocation& location, std::uint32_t capacity);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Writes at the position; position and length become position + n.
  void Write(UText bytes);
  void Rewind() { position_ = 0; }
  bool HasMore() const { return position_ < length_; }
  bool AtEnd() const { return !HasMore(); }
  std::uint32_t Size() const { return length_; }
  // Fills the front of `output` and advances it; EndOfFileError past the end in memory.
  void Read(MutableUText& output);
  // Keeps the file: writes what is still in memory, flushes and closes it.
  void Close();

  bool IsOnDisk() const { return file_.IsOpen(); }
  const FileLocation& Location() const { return location_; }

 private:
  void MoveToDisk(UText bytes);
  void Discard();

  FileLocation location_;
  std::uint32_t position_ = 0;
  std::uint32_t length_ = 0;
  std::uint32_t capacity_;
  std::unique_ptr<char[]> buffer_;
  UnixPlatform::FileWritingPath file_;
  bool kept_ = false;
  bool written_ = false;
};

class MemoryFileCloser : public LineReceiver {
 public:
  MemoryFileCloser(MemoryFile& file, UText separator) : file_(&file), separator_(separator) {}

  // Rewinds: the following writes overwrite the earlier content.
  void Begin(StreamOffset) override { file_->Rewind(); }
  void ReceiveText(UText piece) override { file_->Write(piece); }
  void EndOfLine(OffsetRange) override { file_->Write(separator_); }
  void End(StreamOffset) override {}

 private:
  MemoryFile* file_;
  UText separator_;
};
