// Reading whole files in chunks and replacing files atomically.
#include "text/charset/text_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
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

void WriteFileContents(UText bytes, UnixPlatform::FileWritingPath& path) {
  FileWriter writer(path, 0);
  writer.Write(bytes);
  path.Close();
}

void WriteFileContents(UText bytes, const FileLocation& destination) {
  FileLocation temporary = CreateUniqueLocation(destination.Parent(), UText(".tvk-write-"), UniqueKind::File);
  try {
    UnixPlatform::FileWritingPath path(temporary, UnixPlatform::FileWritingPath::Mode::OpenExisting);
    // The unique file is made private; the replacement gets the mode a new file would have.
    if (::fchmod(path.descriptor, 0666 & ~ProcessUmask::Get()) != 0) RaiseWritingError(temporary, errno);
    FileWriter writer(path, 0);
    writer.Write(bytes);
    path.Sync();
    path.Close();
    if (std::rename(temporary.NativePath().c_str(), destination.NativePath().c_str()) != 0)
      throw FileMoveError(temporary, destination, errno);
  } catch (...) {
    std::remove(temporary.NativePath().c_str());
    throw;
  }
}
