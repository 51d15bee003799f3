// Reading whole files in chunks and replacing files atomically.
#include "text/charset/text_file.h"

#include <vector>

#include "platform/files/action_paths.h"
#include "platform/files/file_error.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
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
  StoredDoor::OpenByPath(location, path);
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

void WriteFileContents(UText bytes, const FileLocation& destination, unsigned mode) {
  if (const StoredEntry* row = StoredDoor::RowNaming(destination)) {
    StoredDoor::Replace(row->row, destination, bytes, mode);
    return;
  }
  ActionPaths::ReplaceContents(destination, bytes, mode);
}

void WriteNewFileContents(UText bytes, const FileLocation& destination, unsigned mode) {
  const StoredEntry* row = StoredDoor::RowNaming(destination);
  if (!row) {
    ActionPaths::WriteNewContents(destination, bytes, mode);
    return;
  }
  UnixPlatform::FileWritingPath path;
  try {
    StoredDoor::OpenWriting(row->row, destination, path, StoredOpen::New, mode);
  } catch (const FileExistsError& failure) {
    throw FileFoundError(destination, failure.Code());
  }
  try {
    FileWriter writer(path, 0);
    writer.Write(bytes);
    path.Sync();
    path.Close();
  } catch (...) {
    // Never a part: what was begun goes.
    path.Close();
    StoredDoor::Remove(row->row, destination);
    throw;
  }
}
