// FolderChangeWatch: an inotify watch on one folder, so that a thread that waits for a file to
// appear there can sleep on a descriptor instead of looking at the folder on a timer.
#pragma once

#include "platform/files/file_location.h"

class FolderChangeWatch {
 public:
  FolderChangeWatch() = default;
  ~FolderChangeWatch() { Close(); }
  FolderChangeWatch(const FolderChangeWatch&) = delete;
  FolderChangeWatch& operator=(const FolderChangeWatch&) = delete;

  // Watches files made, written, moved in or changed in the folder; false (and no watch) when
  // the folder cannot be watched, e.g. because it does not exist yet.
  bool Open(const FileLocation& folder);
  void Close();
  bool IsOpen() const { return descriptor_ >= 0; }
  // Readable while changes are unread; -1 when not open.
  int Descriptor() const { return descriptor_; }
  // Reads the changes noted so far; false when the watch ended (the folder went away): it is
  // closed then.
  bool Drain();

 private:
  int descriptor_ = -1;
};
