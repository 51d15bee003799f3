// Reading, rewriting and importing the legacy site data file.
#include "sites/legacy_site_data.h"

#include <sqlite3.h>

#include <optional>

#include "data/binary/binary_primitives.h"
#include "data/files/format_error.h"
#include "data/files/string_record.h"
#include "data/system/site_data_texts.h"
#include "platform/files/byte_cursor.h"
#include "platform/files/file_error.h"
#include "platform/files/stored_door.h"
#include "relevance/types/version.h"
#include "sites/client_directories.h"
#include "sites/site.h"
#include "sites/site_check_value.h"
#include "xml/mime/data_tee.h"

namespace {

namespace Texts = SiteDataTexts;

// What tells the older versions apart.
struct VersionForm {
  // Compared with the whole version record of the file; the other members then say which items to
  // read and how.
  UText text;
  bool manyVersion;      // item 10 present
  bool sixteenBitOrigin; // item 16 as four 16-bit components and a count; and item 17
  int notationLevel;
  bool earlyFormat;
};

// Version 1.1.6 is left out on purpose of the lookup: FormOf finds nothing for it, so ReadHeader
// and HasManyVersion test for it separately, and ConvertLegacyFile raises FormatError when given
// such a file.
constexpr VersionForm kForms[] = {
    {Texts::Version105, false, false, 0, true}, {Texts::Version106, false, false, 0, true},
    {Texts::Version107, false, false, 0, false}, {Texts::Version108, false, false, 1, false},
    {Texts::Version109, false, false, 2, false}, {Texts::Version110, true, false, 2, false},
    {Texts::Version111, true, false, 3, false},  {Texts::Version112, true, false, 4, false},
    {Texts::Version113, true, false, 6, false},  {Texts::Version114, true, false, 6, false},
    {Texts::Version115, true, true, 6, false},
};

std::optional<VersionForm> FormOf(UText version) {
  for (const VersionForm& form : kForms) {
    if (UTextEquals(form.text, version)) return form;
  }
  return std::nullopt;
}

// An unknown version gives false, the same as a version from before the item; callers that must
// tell the two apart check the version first, as ReadHeader does.
bool HasManyVersion(UText version) {
  if (UTextEquals(version, Texts::Version116)) return true;
  const auto form = FormOf(version);
  return form && form->manyVersion;
}

// Takes its bytes through the virtual ReadExactly, so a CRCFileReader counts them in its CRC. The
// bytes 00 01 51 80 give 86400.
std::uint32_t ReadB4(DataReader& reader) {
  char bytes[4];
  reader.ReadExactly(MutableUText(bytes, 4));
  UText cursor(bytes, bytes + 4);
  std::uint32_t value = 0;
  ByteCursor::ReadBigEndianU32(cursor, value);
  return value;
}

// Needed only for the origin components of version 1.1.5; 1.1.6 stores them as B4. The bytes 01 02
// give 258.
std::uint16_t ReadB2(DataReader& reader) {
  char bytes[2];
  reader.ReadExactly(MutableUText(bytes, 2));
  UText cursor(bytes, bytes + 2);
  std::uint16_t value = 0;
  ByteCursor::ReadBigEndianU16(cursor, value);
  return value;
}

// The cast keeps the value unsigned where char is signed: byte FF gives 255.
std::uint8_t ReadB1(DataReader& reader) {
  char byte = 0;
  reader.ReadExactly(MutableUText(&byte, 1));
  return static_cast<std::uint8_t>(byte);
}

void WriteB4(DataReceiver& receiver, std::uint32_t value) {
  char bytes[4];
  MutableUText cursor(bytes, 4);
  ByteCursor::WriteBigEndian32(cursor, value);
  receiver.Receive(UText(bytes, bytes + 4));
}

void WriteB1(DataReceiver& receiver, std::uint8_t value) {
  const char byte = static_cast<char>(value);
  receiver.Receive(UText(&byte, &byte + 1));
}

// Copies the text out, because the record is a temporary and a view of it would dangle. A caller
// that wraps the result in a UText may use that view only within the same full expression; to keep
// the text, it must hold the string.
std::string ReadRecord(DataReader& reader) { return ReadStringRecord(reader).AsUText().ToStdString(); }

// Raises where ReadHeader returns false: its callers have already settled on this file, while
// ReadHeader is still asking whether it is one.
void RequireHeader(DataReader& reader) {
  if (!UTextEquals(UText(ReadRecord(reader)), Texts::Header)) throw FormatError();
}

bool AnyEarly(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return IsEarlySiteTimeValue(a) || IsEarlySiteTimeValue(b) || IsEarlySiteTimeValue(c);
}

// The optional ">LastCountedtag" and ">SiteFlagsTag" values: each place holds one record that
// gives its value only when it is the tag. True when the ">End" record was read.
bool ReadTaggedValues(DataReader& reader, std::uint32_t& lastCounted, std::uint32_t& siteFlags) {
  lastCounted = siteFlags = 0;
  std::uint32_t* targets[] = {&lastCounted, &siteFlags};
  const UText tags[] = {Texts::LastCountedTag, Texts::SiteFlagsTag};
  if (reader.AtEnd()) return false;
  std::string record = ReadRecord(reader);
  for (int i = 0; i < 2; ++i) {
    if (UTextEquals(UText(record), Texts::End)) return true;
    if (UTextEquals(UText(record), tags[i])) *targets[i] = ReadB4(reader);
    if (reader.AtEnd()) return false;
    record = ReadRecord(reader);
  }
  return UTextEquals(UText(record), Texts::End);
}

// The site data file ("__Local/SiteData", one of the site's local files) opened for reading,
// closed when the scope ends.
struct OpenedFile {
  explicit OpenedFile(const FileLocation& location) {
    StoredDoor::OpenExisting(StoredRow::SiteLocalFile, location, path);
  }
  // An exception leaving a destructor would end the process, so a failed close is dropped; the
  // file was open just for reading.
  ~OpenedFile() {
    try {
      path.Close();
    } catch (...) {
    }
  }
  UnixPlatform::FileReadingPath path;
};

// Header and version; the version text.
std::string ReadVersion(const FileLocation& file) {
  OpenedFile opened(file);
  FileReader reader(opened.path, 0);
  RequireHeader(reader);
  return ReadRecord(reader);
}

}  // namespace

// The base call moves buffer.begin past the bytes it stored, so the old start is kept and the CRC
// gets just what was read, which may be less than the buffer holds.
void CRCFileReader::ReadSome(MutableUText& buffer) {
  char* start = buffer.begin;
  FileReader::ReadSome(buffer);
  crc.Receive(UText(start, buffer.begin));
}

// The buffer is passed by value, so the base call cannot move this copy, and the CRC gets the full
// range.
void CRCFileReader::ReadExactly(MutableUText buffer) {
  FileReader::ReadExactly(buffer);
  crc.Receive(UText(buffer.begin, buffer.end));
}

void ReadScheduleTriple(std::uint32_t& option, std::uint32_t& userRepeat, std::uint32_t& publisherRepeat,
                        DataReader& reader) {
  option = ReadB4(reader);
  userRepeat = ReadB4(reader);
  publisherRepeat = ReadB4(reader);
}

void WriteScheduleTriple(std::uint32_t option, std::uint32_t userRepeat, std::uint32_t publisherRepeat,
                         DataReceiver& receiver) {
  WriteB4(receiver, option);
  WriteB4(receiver, userRepeat);
  WriteB4(receiver, publisherRepeat);
}

namespace LegacySiteData {

// Reads from the front up to the many-version item and leaves the rest of the file alone, so
// neither the file records nor the closing check value are looked at. Items without a place in
// SiteHeader are still read, because each item starts where the one before it ended.
bool ReadHeader(const FileLocation& file, SiteHeader& header) {
  if (!file.Exists()) return false;
  OpenedFile opened(file);
  FileReader reader(opened.path, 0);
  if (!UTextEquals(UText(ReadRecord(reader)), Texts::Header)) return false;
  // Kept in a string of its own because the version is needed again for the many-version item.
  const std::string version = ReadRecord(reader);
  if (!UTextEquals(UText(version), Texts::Version116) && !FormOf(UText(version))) return false;
  header.descriptor.Parse(UText(ReadRecord(reader)));
  header.url = ReadRecord(reader);
  header.position = ReadB4(reader);
  ReadRecord(reader);  // reply-to
  // Widened before the multiplication, which would overflow 32 bits: a stored 5000 becomes
  // 5,000,000,000.
  header.startDate = static_cast<std::int64_t>(ReadB4(reader)) * 1000000;
  header.lastDate = static_cast<std::int64_t>(ReadB4(reader)) * 1000000;
  ReadB4(reader);  // last scheduled
  header.scheduleOption = 0;
  header.userRepeat = header.publisherRepeat = 86400;
  ReadScheduleTriple(header.scheduleOption, header.userRepeat, header.publisherRepeat, reader);
  header.currentVersion = ReadB4(reader);
  header.manyVersion = HasManyVersion(UText(version)) ? ParseSiteVersionList(UText(ReadRecord(reader))) : ManyVersion();
  return true;
}

// Streams the old file item by item into a scratch file in the 1.1.6 layout, filling in what the
// older form lacks, and moves it over the source at the end. Until that move the source is only
// read, so an exception on the way leaves it as it was.
void ConvertLegacyFile(UText siteName) {
  const FileLocation source = ClientDirectories::SiteDataFile(siteName);
  const FileLocation temporary = ClientDirectories::SiteTempFile(siteName);
  FileRetryLog log;
  // Removes a scratch file left by an earlier attempt, since the open below asks for a new one.
  StoredDoor::Delete(StoredRow::SiteLegacyScratch, temporary);
  {
    UnixPlatform::FileWritingPath output;
    StoredDoor::OpenWriting(StoredRow::SiteLegacyScratch, temporary, output, StoredOpen::New);
    FileWriter writer(output, 0);
    FileDataReceiver sink(writer);
    DataBufferer<512> bufferer(sink);
    ChecksumReceiver crc;
    DataTee2 tee;
    // Whatever goes to the tee reaches both the 512-byte bufferer in front of the file and the
    // CRC. All items must be written through it, or the closing check value would not match the
    // file.
    tee.SetOutputs(bufferer, crc);
    tee.Begin();

    OpenedFile opened(source);
    FileReader reader(opened.path, 0);
    RequireHeader(reader);
    WriteStringRecord(Texts::Header, tee);
    const auto form = FormOf(UText(ReadRecord(reader)));
    if (!form) throw FormatError();
    WriteStringRecord(Texts::Version116, tee);

    UpgradeFaults faults;
    WriteStringRecord(UText(ReadRecord(reader)), tee);  // site type
    WriteStringRecord(UText(ReadRecord(reader)), tee);  // URL
    WriteB4(tee, ReadB4(reader));                       // position
    WriteStringRecord(UText(ReadRecord(reader)), tee);  // reply-to
    // The declarators of one declaration are evaluated from left to right, so the three values are
    // read in file order.
    const std::uint32_t start = ReadB4(reader), last = ReadB4(reader), scheduled = ReadB4(reader);
    WriteB4(tee, start);
    WriteB4(tee, last);
    WriteB4(tee, scheduled);
    faults.first = AnyEarly(start, last, scheduled);
    std::uint32_t option = 0, userRepeat = 86400, publisherRepeat = 86400;
    ReadScheduleTriple(option, userRepeat, publisherRepeat, reader);
    WriteScheduleTriple(option, userRepeat, publisherRepeat, tee);
    WriteB4(tee, ReadB4(reader));  // current version

    // An older form has no such item, so nothing may be read for it; an empty list is written in
    // its place.
    const ManyVersion many = form->manyVersion ? ParseSiteVersionList(UText(ReadRecord(reader))) : ManyVersion();
    WriteStringRecord(ManyVersion::Format(many.Trimmed()).Text(), tee);

    std::uint64_t totalEvaluationTime = 0;
    ReadUInt64LittleEndian(reader, totalEvaluationTime);
    WriteUInt64LittleEndian(tee, &totalEvaluationTime);
    WriteB4(tee, ReadB4(reader));  // number of evaluations
    WriteB1(tee, ReadB1(reader));  // last status
    WriteB1(tee, ReadB1(reader));  // protect
    WriteB4(tee, ReadB4(reader));  // failures
    WriteB4(tee, ReadB4(reader));  // skipped gathers

    // The fault flags are handed on by reference, so early dates found in the records join those
    // found above before the fault byte is written.
    ConvertLegacyFileRecords(reader, form->notationLevel, form->earlyFormat, tee, faults);

    std::uint32_t origin[5] = {0, 0, 0, 0, 4};
    std::uint8_t faultBits = 0;
    if (form->sixteenBitOrigin) {
      for (int i = 0; i < 4; ++i) origin[i] = ReadB2(reader);
      origin[4] = ReadB4(reader);
      faultBits = ReadB1(reader);
    }
    for (const std::uint32_t value : origin) WriteB4(tee, value);
    // Faults already stored in the file are kept and new ones added: a stored 4 and a new 1 give
    // 5.
    WriteB1(tee, static_cast<std::uint8_t>(faultBits | faults.Bits()));

    std::uint32_t lastCounted = 0, siteFlags = 0;
    // The result is ignored: a file without these tags gets zeros, and the tags and the end record
    // are written regardless, as the importer requires them.
    ReadTaggedValues(reader, lastCounted, siteFlags);
    WriteStringRecord(Texts::LastCountedTag, tee);
    WriteB4(tee, lastCounted);
    WriteStringRecord(Texts::SiteFlagsTag, tee);
    WriteB4(tee, siteFlags);
    WriteStringRecord(Texts::End, tee);
    // Goes to the bufferer and not the tee, so the check value is not counted in itself. It has to
    // come after the end record and before End, which sends on the last partial block.
    WriteB4(bufferer, ~crc.crc);
    tee.End();
    output.SyncWithRetries(temporary, log);
  }
  // Runs after the block has closed both files, and after the sync, so the source name is given to
  // a complete file.
  StoredDoor::Move(StoredRow::SiteLegacyScratch, temporary, StoredRow::SiteLocalFile, source);
}

void ConvertLegacyFileRecords(DataReader& reader, int sourceLevel, bool earlyFormat, DataReceiver& output,
                              UpgradeFaults& faults) {
  const std::uint32_t count = ReadB4(reader);
  WriteB4(output, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    WriteStringRecord(UText(ReadRecord(reader)), output);
    WriteB4(output, ReadB4(reader));  // size
    const std::uint32_t date = ReadB4(reader);
    if (IsEarlySiteTimeValue(date)) faults.first = true;
    WriteB4(output, date);
    const std::uint32_t bits = ReadB4(reader);
    WriteB4(output, bits);
    // Bit 2 decides what follows the four fixed items: bits 3 means a side-lined state, bits 1
    // means notations. The branch taken must consume exactly that part, or the next record's name
    // would be read from the wrong place.
    if (bits & 2) {
      SideLinedState state;
      SideLinedState::Read(state, reader);
      SideLinedState::Write(state, output);
    } else {
      SiteContentServices::Instance().ConvertLegacyNotations(reader, sourceLevel, earlyFormat, output, faults);
    }
  }
}

// Reads the file in one pass and writes file rows as it goes, all in one transaction that is
// committed only after the tags and the closing check value have been accepted. An exception
// before that leaves without committing.
void ImportLegacyFile(UText siteName) {
  SQLiteDatabase connection = SiteDatabase::OpenConnection(StorageLocations::SiteDatabaseFile());
  SQLiteTransaction transaction(connection.Handle());
  SiteRow row;
  {
    OpenedFile opened(ClientDirectories::SiteDataFile(siteName));
    CRCFileReader reader(opened.path, 0);
    RequireHeader(reader);
    ReadRecord(reader);  // the version, checked by the caller

    row.siteName = siteName.ToStdString();
    row.siteVersion = Texts::Version117.ToStdString();
    row.siteType = ReadRecord(reader);
    row.siteURL = ReadRecord(reader);
    row.position = ReadB4(reader);
    row.siteReplyTo = ReadRecord(reader);
    row.startDate = ReadB4(reader);
    row.lastDate = ReadB4(reader);
    row.lastScheduled = ReadB4(reader);
    row.userRepeat = row.publisherRepeat = 86400;
    ReadScheduleTriple(row.scheduleOption, row.userRepeat, row.publisherRepeat, reader);
    row.currentVersion = ReadB4(reader);
    const ManyVersion many = ParseSiteVersionList(UText(ReadRecord(reader)));
    row.currentManyVersion = SiteDatabase::ManyVersionBlob(many);
    std::uint64_t total = 0;
    ReadUInt64LittleEndian(reader, total);
    row.totalEvaluationTime = static_cast<std::int64_t>(total);
    row.numberOfEvaluations = ReadB4(reader);
    row.lastStatus = ReadB1(reader);
    row.protect = ReadB1(reader);
    row.failuresCount = ReadB4(reader);
    row.skipGatheringCount = ReadB4(reader);

    UpgradeFaults faults;
    faults.first = AnyEarly(row.startDate, row.lastDate, row.lastScheduled);
    SiteCheckValue check;
    // The check value takes the site row here, ahead of the sum of the file rows; it is stored in
    // the row only once both are in.
    SiteRowChecksum(check, row, many);
    ImportLegacyFileRecords(reader, check, connection.Handle(), siteName, faults);

    VersionComponents origin;
    for (std::uint32_t& component : origin.components) component = ReadB4(reader);
    origin.count = ReadB4(reader);
    row.originatingClientVersion = Version::FormatText(origin);
    row.upgradeFaults = static_cast<std::uint8_t>(ReadB1(reader) | faults.Bits());
    if (!ReadTaggedValues(reader, row.lastCounted, row.siteFlags)) throw FormatError();
    // The file's own check value covers every byte before it.
    const std::uint32_t expected = ~reader.crc.crc;
    if (ReadB4(reader) != expected) throw InvalidCRC();
    row.checkValue = check.Value();
  }
  // The site row comes last because its origin, faults, tags and check value are known only when
  // the whole file has been read.
  SiteDatabase::ReplaceSiteRow(connection.Handle(), row);
  transaction.CommitWithRetry();
  connection.Close();
}

void ImportLegacyFileRecords(DataReader& reader, SiteCheckValue& siteCheck, sqlite3* connection, UText siteName,
                             UpgradeFaults& faults) {
  const std::uint32_t count = ReadB4(reader);
  std::uint64_t sum = 0;
  // File ids are positions counted from 1, so three records get 1, 2 and 3. The id enters the
  // file's check value, so moving a record changes the sum.
  for (std::uint32_t fileId = 1; fileId <= count; ++fileId) {
    const std::string fileName = ReadRecord(reader);
    const std::uint32_t size = ReadB4(reader);
    const std::uint32_t date = ReadB4(reader);
    const std::uint32_t bits = ReadB4(reader);
    if (IsEarlySiteTimeValue(date)) faults.first = true;
    SiteDatabase::ReplaceMessageFileRow(connection, siteName, UText(fileName), fileId, size, date, bits);
    SiteCheckValue fileCheck;
    FileRowChecksum(fileCheck, UText(fileName), fileId, size, date, bits);
    if (bits & 2) {
      SideLinedState state;
      SideLinedState::Read(state, reader);
      SiteDatabase::ReplaceSideLinedState(connection, siteName, fileId, state);
    } else {
      // Notations add a value of their own to the file's check value; a side-lined file adds
      // nothing beyond its row items.
      fileCheck.UInt32(
          SiteContentServices::Instance().InsertLegacyNotations(reader, connection, siteName, fileId, faults));
    }
    sum += fileCheck.Value();
  }
  // Fed in even when there are no files, as 0.
  siteCheck.UInt64(sum);
}

void ImportIntoDatabase(UText siteName) {
  const FileLocation file = ClientDirectories::SiteDataFile(siteName);
  if (!UTextEquals(UText(ReadVersion(file)), Texts::Version116)) {
    ConvertLegacyFile(siteName);
    // Reads the version again from disk, since the conversion has replaced the file under the same
    // name.
    if (!UTextEquals(UText(ReadVersion(file)), Texts::Version116)) throw FormatError();
  }
  SiteDatabase::DeleteSiteRows(siteName);
  ImportLegacyFile(siteName);
  // Comes after the import has committed, so an import that raises leaves the file under its own
  // name, where the next load finds it.
  StoredDoor::Move(StoredRow::SiteLocalFile, file, StoredRow::SiteLocalFile, FileLocation(file.Text() + ".bak"));
}

}  // namespace LegacySiteData
