// The file layer's lower level: its openers, writers, makers, movers, removers, walks and retry
// loop. Only the layer itself compiles it (its door StoredDoor and its faces ComputerFiles and
// ActionPaths stand on it); a source elsewhere that includes one of its headers does not build.
#pragma once

#if !defined(TVK_FILE_LAYER_LOWER_LEVEL)
#error "the file layer's lower level is private to it: use StoredDoor, ComputerFiles or ActionPaths"
#endif

#include <sys/stat.h>

#include <cstdint>

#include "platform/files/file_location.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_paths.h"

// The members of the handles that open, make or start what they name.
struct FileLayerAccess {
  using Reading = UnixPlatform::FileReadingPath;
  using Writing = UnixPlatform::FileWritingPath;
  using Loop = UnixPlatform::FileLoop;

  static void Open(Reading& path, const FileLocation& location) { path.Open(location); }
  static void OpenRegular(Reading& path, const FileLocation& location, const struct stat64* expected = nullptr) {
    path.OpenRegularFile(location, expected);
  }
  static void OpenSelected(Reading& path, const FileLocation& location, const struct stat64& selected) {
    path.OpenSelectedFile(location, selected);
  }
  static void OpenExisting(Writing& path, const FileLocation& location) { path.OpenExisting(location); }
  static void CreateNew(Writing& path, const FileLocation& location) { path.CreateNew(location); }
  static void OpenOrCreate(Writing& path, const FileLocation& location) { path.OpenOrCreate(location); }
  static void CreateOrTruncate(Writing& path, const FileLocation& location) { path.CreateOrTruncate(location); }
  static void Adopt(Writing& path, const FileLocation& location, int fd) { path.Adopt(location, fd); }
  static void OpenWriting(Writing& path, const FileLocation& location, Writing::Mode mode) {
    switch (mode) {
      case Writing::Mode::OpenExisting:
        path.OpenExisting(location);
        return;
      case Writing::Mode::CreateNew:
        path.CreateNew(location);
        return;
      case Writing::Mode::OpenOrCreate:
        path.OpenOrCreate(location);
        return;
      case Writing::Mode::CreateOrTruncate:
        path.CreateOrTruncate(location);
        return;
    }
  }

  static void Start(Loop& loop, const FileLocation& folder, UText pattern,
                    Loop::Undecodable undecodable = Loop::Undecodable::PassOver) {
    loop.Start(folder, pattern, undecodable);
  }
  static void StartKind(Loop& loop, const FileLocation& folder, int32_t siteFileKind,
                        Loop::Undecodable undecodable = Loop::Undecodable::PassOver) {
    loop.StartKind(folder, siteFileKind, undecodable);
  }
  static void OpenListing(Loop& loop, const FileLocation& folder, UText pattern, bool decodeWithFallback,
                          bool byteNames) {
    loop.Open(folder, pattern, decodeWithFallback, byteNames);
  }
  static void OpenWalk(Loop& loop, const FileLocation& folder, UText pattern, bool decodeWithFallback, bool byteNames,
                       bool allowDangling, Loop::StatusTest needsStatus = nullptr) {
    loop.OpenForWalk(folder, pattern, decodeWithFallback, byteNames, allowDangling, needsStatus);
  }

  static void CreateNewFile(const FileLocation& location, unsigned mode) { location.CreateNewFile(mode); }
  static void CreateNewDirectory(const FileLocation& location, unsigned mode) { location.CreateNewDirectory(mode); }
  static void CreateFifo(const FileLocation& location, unsigned mode) { location.CreateFifo(mode); }
  static void SetReadOnly(const FileLocation& location, bool readOnly) { location.SetReadOnly(readOnly); }
  static void SetExecutable(const FileLocation& location, bool executable) { location.SetExecutable(executable); }
};
