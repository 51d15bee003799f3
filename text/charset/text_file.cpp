// Reading whole files in chunks and replacing files atomically.
#include "text/charset/text_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/files/file_error.h"
#include "platform/files/file_streams.h"
#include "platform/files/process_umask.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/temp_names.h"
#include "platform/local_text.h"
#include "text/charset/encoding_detection.h"
#include "text/charset/text_encoding.h"

namespace {

constexpr std::size_t ChunkSize = 65568;

// Calls `take` with each chunk of the file in order; a file that ends before the size it had
// at the start raises EndOfFileError.
template <typename Take>
void ReadChunks(const FileLocation& location, Take take) {
  UnixPlatform::FileReadingPath path;
  path.Open(location);
  FileReader reader(path, 0);
  std::vector<char> buffer(ChunkSize);
  if (!path.sizeUnavailable) {
    for (std::uint64_t remaining = reader.size; remaining > 0;) {
      const std::size_t n = remaining < ChunkSize ? static_cast<std::size_t>(remaining) : ChunkSize;
      reader.ReadExactly(MutableUText(buffer.data(), n));
      take(UText(buffer.data(), n));
      remaining -= n;
    }
    return;
  }
  for (;;) {
    MutableUText room(buffer.data(), buffer.size());
    reader.ReadSome(room);
    if (room.begin == buffer.data()) return;
    take(UText(buffer.data(), room.begin));
  }
}

}  // namespace

AutoUString<UTF8> ReadTextFileAsUTF8(const FileLocation& location, const IANANamedTextEncoding& fallback) {
  IANANamedTextEncoding encoding = fallback;
  std::string collected;
  bool first = true;
  ReadChunks(location, [&](UText chunk) {
    if (first) {
      ByteOrderSplit split = SplitByteOrderMark(chunk, fallback);
      encoding = split.encoding;
      chunk = split.rest;
      first = false;
    }
    collected.append(chunk.begin, chunk.Length());
  });
  AutoUString<UTF8> text;
  if (first) return text;
  TextEncoding converter(encoding.Name(), InvalidCharacterAction::Substitute, true);
  // A file in UTF-8 is handed over byte for byte, unchecked: keys are derived from the exact
  // bytes of a masthead read so, and none of these texts is made a relevance string.
  if (converter.IsUTF8()) return AutoUString<UTF8>(UText(collected));
  CharacterSetResult result = converter.ToUTF8(UText(collected), text);
  if (!result.IsSuccess()) throw result;
  return text;
}

std::string ReadTextFileAsLocal8Bit(const FileLocation& location, const IANANamedTextEncoding& fallback) {
  return LocalText::UTF8ToLocal8Bit(ReadTextFileAsUTF8(location, fallback).AsUText());
}

std::string ReadFileAsStdString(const FileLocation& location) {
  std::string bytes;
  ReadChunks(location, [&](UText chunk) { bytes.append(chunk.begin, chunk.Length()); });
  return bytes;
}

std::optional<std::string> ReadFileIfReadable(const FileLocation& location) {
  try {
    return ReadFileAsStdString(location);
  } catch (const FileIOError&) {
    return std::nullopt;
  }
}

void WriteFileContents(UText bytes, UnixPlatform::FileWritingPath& path) {
  FileWriter writer(path, 0);
  writer.Write(bytes);
  path.Close();
}

namespace {

// The file a write to `destination` replaces: the final target of a symbolic link, so the
// link stays and the file it names gets the new contents.
FileLocation ReplacedFile(const FileLocation& destination) {
  struct stat status {};
  const std::string native = destination.NativePath();
  if (::lstat(native.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return destination;
  char* resolved = ::realpath(native.c_str(), nullptr);
  if (!resolved) return destination;
  FileLocation target = FileLocation::FromNativePath(resolved);
  std::free(resolved);
  return target;
}

// A new file gets 0666 less the umask; a replaced one keeps its mode, and its owner when the
// process may give files away.
void MatchReplacedFile(int descriptor, const FileLocation& temporary, const FileLocation& replaced) {
  struct stat status {};
  const bool exists = ::stat(replaced.NativePath().c_str(), &status) == 0 && S_ISREG(status.st_mode);
  const mode_t mode = exists ? (status.st_mode & 07777) : (0666 & ~ProcessUmask::Get());
  if (::fchmod(descriptor, mode) != 0) RaiseWritingError(temporary, errno);
  if (exists && ::geteuid() == 0 && ::fchown(descriptor, status.st_uid, status.st_gid) != 0)
    RaiseWritingError(temporary, errno);
}

}  // namespace

void WriteFileContents(UText bytes, const FileLocation& destination) {
  const FileLocation replaced = ReplacedFile(destination);
  FileLocation temporary = CreateUniqueLocation(replaced.Parent(), UText(".tvk-write-"), UniqueKind::File);
  try {
    UnixPlatform::FileWritingPath path(temporary, UnixPlatform::FileWritingPath::Mode::OpenExisting);
    MatchReplacedFile(path.descriptor, temporary, replaced);
    FileWriter writer(path, 0);
    writer.Write(bytes);
    path.Sync();
    path.Close();
    if (std::rename(temporary.NativePath().c_str(), replaced.NativePath().c_str()) != 0)
      throw FileMoveError(temporary, replaced, errno);
  } catch (...) {
    std::remove(temporary.NativePath().c_str());
    throw;
  }
}

void WriteNewFileContents(UText bytes, const FileLocation& destination, unsigned mode) {
  if (destination.Exists()) throw FileFoundError(destination, EEXIST);
  FileLocation temporary = CreateUniqueLocation(destination.Parent(), UText(".tvk-write-"), UniqueKind::File);
  try {
    UnixPlatform::FileWritingPath path(temporary, UnixPlatform::FileWritingPath::Mode::OpenExisting);
    if (::fchmod(path.descriptor, mode & ~ProcessUmask::Get()) != 0) RaiseWritingError(temporary, errno);
    FileWriter writer(path, 0);
    writer.Write(bytes);
    path.Sync();
    path.Close();
    // A link, unlike a rename, fails when the name has been taken meanwhile.
    if (::link(temporary.NativePath().c_str(), destination.NativePath().c_str()) != 0) {
      const int error = errno;
      if (error == EEXIST) throw FileFoundError(destination, error);
      RaiseWritingError(destination, error);
    }
  } catch (...) {
    std::remove(temporary.NativePath().c_str());
    throw;
  }
  std::remove(temporary.NativePath().c_str());
}
