// Making symbolic-link values: one status read that accepts dangling links, and the link text.
#include "inspectors/agent/symlink_object.h"

#include "relevance/engine/no_such_object.h"

symlink_object::symlink_object(const FileLocation& location) {
  resolved_.location = location;
  ResolveFileLocation(resolved_, true, true);
  RequireLink();
}

symlink_object::symlink_object(const FileEntry& entry) {
  resolved_.location = entry.location;
  resolved_.status = entry.status;
  ResolveLoadedStatus(resolved_, true, true);
  RequireLink();
}

void symlink_object::RequireLink() const {
  if (!resolved_.status.IsSymbolicLink()) throw NoSuchObject();
}

void DestroySymlinkObject(void* value) { static_cast<symlink_object*>(value)->~symlink_object(); }
