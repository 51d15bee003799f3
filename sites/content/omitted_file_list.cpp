#include "sites/content/omitted_file_list.h"

#include "data/files/string_record.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
#include "query/file_replacing_data_sink.h"
#include "sites/site.h"

namespace {

constexpr char kHeader[] = ">MastrelClient Omitted Files";
constexpr char kVersion[] = ">Version 2";

void PutBigEndian32(std::uint32_t value, unsigned char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

std::uint32_t GetBigEndian32(const unsigned char* in) {
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}

// The stamp as two 32-bit words, the high word first.
void PutStamp(std::uint64_t stamp, unsigned char* out) {
  PutBigEndian32(static_cast<std::uint32_t>(stamp >> 32), out);
  PutBigEndian32(static_cast<std::uint32_t>(stamp), out + 4);
}

std::uint64_t ParseStamp(UText text) {
  std::uint64_t stamp = 0;
  for (const char c : text.View()) {
    if (c < '0' || c > '9') return 0;
    stamp = stamp * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return stamp;
}

}  // namespace

OmittedFileList::OmittedFileList(const FileLocation& siteFolder)
    : location_(StoredInventory::ChildOf(siteFolder, StoredRow::SiteOmittedFileList)) {}

void OmittedFileList::Insert(UText name) {
  names_.insert(name.ToStdString());
  changed_ = true;
}

bool OmittedFileList::Contains(UText name) const { return names_.count(name.ToStdString()) != 0; }

void OmittedFileList::Load(std::uint64_t expectedStamp) {
  names_.clear();
  changed_ = false;
  try {
    UnixPlatform::FileReadingPath path;
    if (StoredDoor::OpenForReading(StoredRow::SiteOmittedFileList, location_, path) != StoredFound::Opened) return;
    FileReader reader(path, 0);
    if (ReadStringRecord(reader).AsUText().View() != kHeader) return;
    if (ReadStringRecord(reader).AsUText().View() != kVersion) return;
    unsigned char stamp[8], expected[8];
    reader.ReadExactly(MutableUText(reinterpret_cast<char*>(stamp), 8));
    PutStamp(expectedStamp, expected);
    if (!std::equal(stamp, stamp + 8, expected)) return;
    unsigned char count[4];
    reader.ReadExactly(MutableUText(reinterpret_cast<char*>(count), 4));
    for (std::uint32_t i = GetBigEndian32(count); i > 0; --i) names_.insert(ReadStringRecord(reader).AsUText().ToStdString());
  } catch (...) {
    // A damaged list keeps the names read before the damage.
  }
  changed_ = false;
}

void OmittedFileList::Save(std::uint64_t stamp) {
  if (!changed_) return;
  try {
    FileReplacingDataSink sink;
    sink.SetLocations(location_, location_.Parent());
    sink.Begin();
    WriteStringRecord(UText(kHeader), sink);
    WriteStringRecord(UText(kVersion), sink);
    unsigned char head[12];
    PutStamp(stamp, head);
    PutBigEndian32(static_cast<std::uint32_t>(names_.size()), head + 8);
    sink.Receive(UText(reinterpret_cast<const char*>(head), sizeof head));
    for (const std::string& name : names_) WriteStringRecord(UText(name), sink);
    sink.End();
  } catch (...) {
    // The old list stays in place; the next save tries again with the names held.
    return;
  }
  changed_ = false;
}

void OmittedFileServices::LoadOmittedFiles(Site& site, UText stampText) {
  Entry& entry = lists_[site.Name()];
  entry.list = std::make_unique<OmittedFileList>(site.SiteFolder());
  entry.stamp = ParseStamp(stampText);
  entry.list->Load(entry.stamp);
}

void OmittedFileServices::SaveOmittedFiles(Site& site) {
  const auto found = lists_.find(site.Name());
  if (found != lists_.end()) found->second.list->Save(found->second.stamp);
}

OmittedFileList& OmittedFileServices::ListOf(Site& site) {
  Entry& entry = lists_[site.Name()];
  if (!entry.list) entry.list = std::make_unique<OmittedFileList>(site.SiteFolder());
  return *entry.list;
}

void OmittedFileServices::Forget(const Site& site) { lists_.erase(site.Name()); }
