// The one storage folder of the query tests. The folders derived from the storage location
// are worked out once per process, so every test that needs a storage folder shares this tree.
#pragma once

#include "data/system/tests/scratch_tree.h"
#include "platform/files/file_location.h"
#include "platform/files/storage_locations.h"

inline const ScratchTree& TestStorage() {
  static const ScratchTree tree;
  StorageLocations::SetStorageLocation(FileLocation(tree.Path()));
  return tree;
}
