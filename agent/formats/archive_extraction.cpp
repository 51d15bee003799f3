// The reader side of the archive entry stream (see archive_writer.h for the record layout).
#include "agent/formats/archive_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "agent/formats/archive_writer.h"
#include "crypto/compressed_file.h"
#include "data/files/format_error.h"
#include "data/streams/push_back_data_reader.h"
#include "platform/files/action_paths.h"
#include "platform/files/contained_path.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
#include "relevance/datetime/time_parser.h"
#include "text/charset/client_transcode.h"

namespace {

unsigned char ReadByte(DataReader& reader) {
  char byte = 0;
  reader.ReadExactly(MutableUText(&byte, 1));
  return static_cast<unsigned char>(byte);
}

std::string ReadBytes(DataReader& reader, std::size_t count) {
  std::string bytes(count, '\0');
  if (count > 0) reader.ReadExactly(MutableUText(bytes.data(), count));
  return bytes;
}

std::string UTF8Name(std::string stored, bool markedUTF8) {
  if (!markedUTF8) {
    UTF8String converted;
    if (!ClientTranscode::Instance().LocalToUTF8(UText(stored), converted).IsSuccess()) throw FormatError();
    stored.assign(converted.begin(), converted.end());
  }
  std::replace(stored.begin(), stored.end(), '\\', '/');
  return stored;
}

// The destination is the one the extract command names. The file is opened from its folder's
// descriptor, and that folder from the destination one component at a time, none through a
// link: a linked folder in the destination cannot carry an entry outside it, and a link at the
// file's own name is replaced, never written through.
void WriteEntryFile(const FileLocation& destination, const std::vector<std::string>& components,
                    const FileLocation& target, DataReader& reader, std::uint64_t size, const std::string& date) {
  UnixPlatform::FileWritingPath file;
  ActionPaths::CreateFileBelow(destination, components, target, file);
  FileWriter writer(file, 0);
  FileDataReceiver content(writer);
  CopyEntryBytes(reader, size, content);
  try {
    const std::int64_t time = ParseTimeWithZone(UText(date)).ToMicroseconds();
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(time / 1000000), 0}};
    ::futimens(file.descriptor, times);
  } catch (const std::exception&) {
    // An unreadable date leaves the time of writing; the entry itself is sound.
  }
  file.Close();
}

void ExtractEntries(DataReader& reader, const FileLocation& destination) {
  for (;;) {
    unsigned char type = ReadByte(reader);
    const bool markedUTF8 = type == static_cast<unsigned char>(ArchiveEntry::kUTF8Name);
    if (markedUTF8) type = ReadByte(reader);
    if (type != static_cast<unsigned char>(ArchiveEntry::kShortSize) &&
        type != static_cast<unsigned char>(ArchiveEntry::kLongSize))
      throw FormatError();
    const std::size_t nameLength = ReadByte(reader);
    if (nameLength == 0) return;
    std::string stored = ReadBytes(reader, nameLength);
    if (!stored.empty() && stored.back() == '\0') stored.pop_back();
    const std::size_t dateLength = ReadByte(reader);
    if (dateLength == 0) throw FormatError();
    const std::string date = ReadBytes(reader, dateLength);
    const std::string sizeBytes = ReadBytes(reader, type == static_cast<unsigned char>(ArchiveEntry::kLongSize) ? 8 : 4);
    std::uint64_t size = 0;
    for (std::size_t i = sizeBytes.size(); i-- > 0;) size = (size << 8) | static_cast<unsigned char>(sizeBytes[i]);

    // An empty name has no target; neither has one that resolves to the destination itself.
    if (stored.empty()) throw FormatError();
    const std::string name = UTF8Name(stored, markedUTF8);
    const std::vector<std::string> components = SplitContainedPath(UText(name));
    if (name.back() == '/') {
      if (size != 0) throw FormatError();
      if (stored.size() > 1) ActionPaths::MakeFolderBelow(destination, components);
      continue;
    }
    if (components.empty()) throw FormatError();
    WriteEntryFile(destination, components, ResolveContainedPath(destination, UText(name)), reader, size, date);
  }
}

}  // namespace

void ExtractArchiveStream(DataReader& source, const FileLocation& destination, std::uint64_t byteLimit) {
  PushBackDataReader reader(source);
  char start[sizeof CompressedFile::kSignature];
  MutableUText room(start, sizeof start);
  while (!room.IsEmpty() && reader.HasMore()) reader.ReadSome(room);
  const std::size_t got = static_cast<std::size_t>(room.begin - start);
  reader.PushBack(UText(start, got));
  if (got == sizeof start && std::memcmp(start, CompressedFile::kSignature, sizeof start) == 0) {
    CompressedFileReader inflated(reader);
    if (byteLimit != 0) inflated.SetUntrustedByteLimit(byteLimit);
    ExtractEntries(inflated, destination);
  } else {
    ExtractEntries(reader, destination);
  }
}

void ExtractArchiveFile(const FileLocation& archive, const FileLocation& destination, std::uint64_t byteLimit) {
  // The archive is a download in the agent's own folders: read through its row.
  UnixPlatform::FileReadingPath file;
  StoredDoor::OpenByPath(archive, file);
  FileReader reader(file, 0);
  ExtractArchiveStream(reader, destination, byteLimit);
}
