// What the file-reading families share: a text file opened for its contents together with
// the encoding its lines are read in (the one its value carries, else the local encoding),
// held by every value read from that opening, so the file stays open as long as one lives.
#pragma once

#include <cstring>
#include <memory>

#include "inspectors/general/filesystem_object.h"
#include "platform/files/file_paths.h"
#include "text/strings/text_encodings.h"

struct OpenedTextFile {
  UnixPlatform::FileReadingPath path;
  IANANamedTextEncoding encoding;
};
using SharedTextFile = std::shared_ptr<OpenedTextFile>;

// The encoding the location carries, else the process's local text encoding.
IANANamedTextEncoding SourceEncodingOf(const FileLocation& location);
// Opens the object's contents; the platform's file errors when it cannot be opened.
SharedTextFile OpenTextFile(const filesystem_object& object);

// The first position in `bytes` that holds `byte`, or the range's end.
inline const char* FindByte(UText bytes, char byte) {
  const void* at = bytes.IsEmpty() ? nullptr : std::memchr(bytes.begin, byte, bytes.Length());
  return at ? static_cast<const char*>(at) : bytes.end;
}
