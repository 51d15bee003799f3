// CoutLineReceiver: the query tool's sink for text lines. It writes each line to the file it
// was made for, or to standard output when that file cannot be created, and can drop a fixed
// prefix from the start of each line (the prompt a line editor has already shown).
#pragma once

#include <cstdio>
#include <string>

#include "data/streams/line_receiver.h"
#include "platform/files/file_location.h"

class CoutLineReceiver : public LineReceiver {
 public:
  explicit CoutLineReceiver(const FileLocation& location);
  explicit CoutLineReceiver(UText path);
  // Writes only to a regular file that it creates or truncates, never through a symbolic link.
  enum RegularFileOnly { regularFileOnly };
  CoutLineReceiver(const FileLocation& location, RegularFileOnly);
  ~CoutLineReceiver() override;
  CoutLineReceiver(const CoutLineReceiver&) = delete;
  CoutLineReceiver& operator=(const CoutLineReceiver&) = delete;

  void SetLinePrefix(std::string prefix) { prefix_ = std::move(prefix); }
  bool WritesToStandardOutput() const { return output_ == stdout; }
  bool AtLineStart() const { return atLineStart_; }

  void Begin(StreamOffset) override {}
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange lineBreak) override;
  void End(StreamOffset) override {}

 private:
  void Open();
  void OpenRegularFile();

  std::FILE* output_ = stdout;
  std::string prefix_;
  bool atLineStart_ = true;
  FileLocation location_;
};
