// The entry records of an archive stream (see archive_writer.h).
#include "agent/formats/archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/stored_door.h"
#include "xml/content/file_list_records.h"

namespace {

std::uint64_t LimitOf(ArchiveWriter::SizeLimit limit) {
  return limit == ArchiveWriter::SizeLimit::Unlimited ? ~std::uint64_t{0} : std::uint64_t{0xFFFFFFFF};
}

}  // namespace

ArchiveWriter::ArchiveWriter(DataReceiver& receiver, bool direct, SizeLimit limit) : sizeLimit_(LimitOf(limit)) {
  Start(direct, receiver);
}

ArchiveWriter::ArchiveWriter(UnixPlatform::FileWritingPath& file, bool direct, SizeLimit limit)
    : sizeLimit_(LimitOf(limit)) {
  fileSink_.Init(file, 0);
  Start(direct, fileSink_);
}

void ArchiveWriter::Start(bool direct, DataReceiver& receiver) {
  if (direct) {
    output_ = &receiver;
  } else {
    compressor_.SetTarget(receiver);
    output_ = &compressor_;
  }
  entryData_.SetReceiver(*output_);
  output_->Begin();
}

void ArchiveWriter::WriteHeader(UText name, bool folder, std::int64_t modifiedMicroseconds, std::uint64_t size) {
  const std::size_t length = name.Length() + (folder ? 1 : 0);
  if (length > ArchiveEntry::kLongestName) throw ArchiveWriterError();
  const std::string date = FileListTimeText(modifiedMicroseconds);
  std::string header;
  header.reserve(length + date.size() + 16);
  if (std::any_of(name.begin, name.end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    header += ArchiveEntry::kUTF8Name;
  const bool longSize = (size >> 32) != 0;
  header += longSize ? ArchiveEntry::kLongSize : ArchiveEntry::kShortSize;
  header += static_cast<char>(length + 1);
  header.append(name.begin, name.Length());
  if (folder) header += '/';
  header += '\0';
  header += static_cast<char>(date.size());
  header += date;
  for (int i = 0; i < (longSize ? 8 : 4); ++i) header += static_cast<char>((size >> (8 * i)) & 0xFF);
  output_->Receive(UText(header));
}

void ArchiveWriter::AddFolder(UText name, std::int64_t modifiedMicroseconds) {
  if (name.IsEmpty()) throw ArchiveWriterError();
  WriteHeader(name, true, modifiedMicroseconds, 0);
}

DataReceiver& ArchiveWriter::BeginEntry(UText name, std::int64_t modifiedMicroseconds, std::uint64_t size) {
  if (size >= sizeLimit_) throw ArchiveWriterFileTooBigError();
  if (name.IsEmpty()) throw ArchiveWriterError();
  WriteHeader(name, false, modifiedMicroseconds, size);
  return entryData_;
}

void ArchiveWriter::AddFile(const FileLocation& location, UText name, std::int64_t modifiedMicroseconds) {
  FileStatus status;
  const int error = FileStatus::LStat(status, location);
  if (status.kind == FileStatus::Absent) {
    if (error == ENOENT || error == ENOTDIR) throw FileItemError(location, error);
    RaiseFileError(location, error);
  }
  if (status.ShowsFolder()) {
    AddFolder(name, modifiedMicroseconds);
    return;
  }
  // The archive's copies wait in the agent's own folders: read through their rows.
  UnixPlatform::FileReadingPath file;
  StoredDoor::OpenByPath(location, file);
  const std::uint64_t size = file.Size();
  DataReceiver& content = BeginEntry(name, modifiedMicroseconds, size);
  // A file cut short meanwhile raises the reader's end-of-file error.
  FileReader reader(file, 0);
  CopyEntryBytes(reader, size, content);
}

void CopyEntryBytes(DataReader& reader, std::uint64_t size, DataReceiver& receiver) {
  char buffer[65536];
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buffer));
    reader.ReadExactly(MutableUText(buffer, piece));
    receiver.Receive(UText(buffer, piece));
    left -= piece;
  }
}

void ArchiveWriter::Finish() {
  const char end[2] = {ArchiveEntry::kShortSize, '\0'};
  output_->Receive(UText(end, 2));
  output_->End();
}
