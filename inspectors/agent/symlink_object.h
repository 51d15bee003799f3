// The value of the relevance type "symlink": a symbolic link as it was named (text or bytes,
// with the encoding it was tagged with), and a snapshot of its own status and its text, read
// once when the value is made. A value always holds a link, whether its target exists or not.
#pragma once

#include <string>

#include "inspectors/general/filesystem_object.h"

class symlink_object {
 public:
  // Reads the status; NoSuchObject when nothing is there or it is no symbolic link.
  explicit symlink_object(const FileLocation& location);
  // From an entry a folder walk has just examined, without reading its status again.
  explicit symlink_object(const FileEntry& entry);

  const FileLocation& Location() const { return resolved_.location; }
  const FileStatus& Status() const { return resolved_.status; }
  // The link's own status, not followed.
  const struct stat64& LinkStatus() const { return resolved_.status.link; }
  const ResolvedLocation& Resolved() const { return resolved_; }
  bool TargetExists() const { return resolved_.status.kind == FileStatus::Link; }

 private:
  void RequireLink() const;

  ResolvedLocation resolved_;
};

void DestroySymlinkObject(void* value);
