// ReferenceCounterPL, the counter that copies of a resource holder share, and
// SharedTemporaryFile: a new uniquely named empty file that is deleted when its last holder
// goes. The count is a plain integer: holders of one file belong to one thread.
#pragma once

#include <cstdint>

#include "platform/files/file_location.h"

class ReferenceCounterPL {
 public:
  ReferenceCounterPL() = default;
  ReferenceCounterPL(const ReferenceCounterPL&) = delete;
  ReferenceCounterPL& operator=(const ReferenceCounterPL&) = delete;
  virtual ~ReferenceCounterPL();

  void Release();
  bool IsLastHolder() const { return !count_ || *count_ == 1; }
  // Makes this counter share `source`'s count (giving `source` one first).
  void ShareFrom(const ReferenceCounterPL& source);

 private:
  // Sharing gives a lone source its count, so the source changes even when const.
  mutable int32_t* count_ = nullptr;
};

class SharedTemporaryFile {
 public:
  // A new file "vantor" + six characters in the temporary folder.
  SharedTemporaryFile();
  // The same inside `folder`.
  explicit SharedTemporaryFile(const FileLocation& folder);
  SharedTemporaryFile(const SharedTemporaryFile& other);
  SharedTemporaryFile& operator=(const SharedTemporaryFile& other);
  ~SharedTemporaryFile();

  const FileLocation& Location() const { return location_; }

 private:
  void DropFile();

  ReferenceCounterPL counter_;
  FileLocation location_;
};
