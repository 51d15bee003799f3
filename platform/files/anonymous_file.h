// A file that exists only in memory (an anonymous file), reached by its descriptor's /proc name:
// for bytes that must reach their reader although the place they belong in takes no write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/files/file_location.h"

class AnonymousFile {
 public:
  // `name` only tells the file apart in the process's descriptor list.
  explicit AnonymousFile(const char* name);
  ~AnonymousFile();
  AnonymousFile(const AnonymousFile&) = delete;
  AnonymousFile& operator=(const AnonymousFile&) = delete;

  bool IsOpen() const { return descriptor_ >= 0; }
  int Descriptor() const { return descriptor_; }
  // The name a reader or writer opens it by, for as long as this holds it.
  FileLocation Location() const;
  // Appends the first `length` bytes of the open file `descriptor` (all of it for the most), read
  // through that descriptor: a file the agent may no longer open or write still reads there. False
  // when a read or write fails.
  bool CopyFrom(int descriptor, std::uint64_t length = std::numeric_limits<std::uint64_t>::max());
  // Why `location` (a descriptor's /proc name) cannot be opened for reading, or for writing with
  // `forWriting`; 0 when it can.
  static int OpenFailure(const FileLocation& location, bool forWriting = false);
  // Its bytes from the start, at most `limit` of them.
  std::string Text(std::size_t limit = std::numeric_limits<std::size_t>::max()) const;

 private:
  int descriptor_ = -1;
};
