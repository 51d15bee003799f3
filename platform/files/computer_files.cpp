// The read-only face over the file layer's openers and folder listing.
#include "platform/files/computer_files.h"

#include "platform/files/lower_level.h"

namespace ComputerFiles {

void Open(const FileLocation& location, UnixPlatform::FileReadingPath& path) { FileLayerAccess::Open(path, location); }

void OpenRegular(const FileLocation& location, UnixPlatform::FileReadingPath& path, const struct stat64* expected) {
  FileLayerAccess::OpenRegular(path, location, expected);
}

void OpenSelected(const FileLocation& location, const struct stat64& selected, UnixPlatform::FileReadingPath& path) {
  FileLayerAccess::OpenSelected(path, location, selected);
}

void StartListing(const FileLocation& folder, UnixPlatform::FileLoop& loop, UText pattern,
                  UnixPlatform::FileLoop::Undecodable undecodable) {
  FileLayerAccess::Start(loop, folder, pattern, undecodable);
}

void OpenListing(const FileLocation& folder, UnixPlatform::FileLoop& loop, UText pattern, bool decodeWithFallback,
                 bool byteNames) {
  FileLayerAccess::OpenListing(loop, folder, pattern, decodeWithFallback, byteNames);
}

void OpenWalk(const FileLocation& folder, UnixPlatform::FileLoop& loop, UText pattern, bool decodeWithFallback,
              bool byteNames, bool allowDangling, UnixPlatform::FileLoop::StatusTest needsStatus) {
  FileLayerAccess::OpenWalk(loop, folder, pattern, decodeWithFallback, byteNames, allowDangling, needsStatus);
}

}  // namespace ComputerFiles
