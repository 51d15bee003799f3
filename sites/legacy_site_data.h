// The legacy per-site data file "SiteData" in a site's "__Local" folder, kept by agents from
// before the site database: a sequence of records in one of several format versions. When a
// site is loaded and such a file is found, an older version is rewritten as version 1.1.6,
// the 1.1.6 file is imported into the site database (checked against the check value that
// closes it) and the file is moved to "SiteData.bak".
//
// Records: string records (data/files/string_record.h); B4, four bytes most significant first;
// L8, eight bytes least significant first; B1, one byte.
#pragma once

#include <cstdint>

#include "data/codecs/checksum_receiver.h"
#include "platform/files/file_streams.h"
#include "sites/site_content.h"
#include "sites/site_data_list.h"

struct sqlite3;
class SiteCheckValue;

// A FileReader that passes every byte it reads to its CRC.
class CRCFileReader : public FileReader {
 public:
  CRCFileReader(UnixPlatform::FileReadingPath& path, std::uint64_t start) : FileReader(path, start) { crc.Begin(); }
  void ReadSome(MutableUText& buffer) override;
  void ReadExactly(MutableUText buffer) override;

  ChecksumReceiver crc;
};

// Collects received bytes and forwards them in whole blocks of N bytes, and the rest at its
// end. A block that has just become full waits for more bytes (or the end) before it goes.
template <std::size_t N>
class DataBufferer : public DataReceiver {
 public:
  explicit DataBufferer(DataReceiver& downstream) : downstream_(downstream) {}
  void Begin() override {
    used_ = 0;
    downstream_.Begin();
  }
  void Receive(UText bytes) override {
    while (bytes.Length() > 0) {
      if (used_ == N) Flush();
      const std::size_t take = std::min(N - used_, bytes.Length());
      std::copy_n(bytes.begin, take, block_ + used_);
      used_ += take;
      bytes.begin += take;
    }
  }
  void End() override {
    Flush();
    downstream_.End();
  }

 private:
  void Flush() {
    if (used_ > 0) downstream_.Receive(UText(block_, block_ + used_));
    used_ = 0;
  }

  DataReceiver& downstream_;
  char block_[N];
  std::size_t used_ = 0;
};

// The schedule triple: option, user repeat, publisher repeat, three B4.
void ReadScheduleTriple(std::uint32_t& option, std::uint32_t& userRepeat, std::uint32_t& publisherRepeat,
                        DataReader& reader);
void WriteScheduleTriple(std::uint32_t option, std::uint32_t userRepeat, std::uint32_t publisherRepeat,
                         DataReceiver& receiver);

namespace LegacySiteData {

// The header items of a file of version 1.0.5 to 1.1.6; false when the file is missing or
// its header or version is not one of those. Short or malformed files raise.
bool ReadHeader(const FileLocation& file, SiteHeader& header);

// The legacy step of loading: convert when older than 1.1.6, replace the site's rows by the
// file's contents, and move the file to "SiteData.bak".
void ImportIntoDatabase(UText siteName);
// Rewrites the site's "SiteData" as version 1.1.6 (through "SiteTemp").
void ConvertLegacyFile(UText siteName);
// Writes the site's 1.1.6 "SiteData" into the database as a ">Version 1.1.7" row; a file
// whose closing check value does not match is refused (InvalidCRC) and nothing is written.
void ImportLegacyFile(UText siteName);

void ConvertLegacyFileRecords(DataReader& reader, int sourceLevel, bool earlyFormat, DataReceiver& output,
                              UpgradeFaults& faults);
void ImportLegacyFileRecords(DataReader& reader, SiteCheckValue& siteCheck, sqlite3* connection, UText siteName,
                             UpgradeFaults& faults);

}  // namespace LegacySiteData
