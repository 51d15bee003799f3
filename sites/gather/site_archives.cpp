/*
 * Unpacks a full-site or difference archive into the staging folder, keeping a file only when its
 * digest matches the file list. ExtractFiles and ApplyDiffFile differ in the writer they hand to
 * Unpack, which reads each record's head, looks the name up in the list, lets the writer fill a
 * StagedFile and then keeps or removes it. All records come from one sequential reader, so a
 * payload must be consumed to its last byte, even when unwanted, or the next head would be read
 * from the wrong place. A malformed head or instruction raises FormatError and ends the run.
 */
#include "sites/gather/site_archives.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "agent/core/event_message_log.h"
#include "crypto/compressed_file.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
#include "relevance/datetime/time_parser.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/advice_list.h"
#include "sites/content/content_services.h"
#include "sites/gather/site_sync_state.h"
#include "sites/site.h"
#include "sites/std_file_list.h"
#include "text/charset/client_transcode.h"
#include "xml/mime/file_digests.h"

namespace {

// Each record adds at most this many bytes around its name, date and payload.
constexpr std::uint64_t kRecordOverhead = 1 + 1 + 1 + 255 + 1 + 255 + 8;

std::uint64_t ReadLittleEndian(DataReader& reader, unsigned count) {
  unsigned char bytes[8] = {};
  reader.ReadExactly(MutableUText(reinterpret_cast<char*>(bytes), count));
  std::uint64_t value = 0;
  for (unsigned i = count; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

std::uint8_t ReadByte(DataReader& reader) { return static_cast<std::uint8_t>(ReadLittleEndian(reader, 1)); }

std::string ReadText(DataReader& reader, std::uint8_t length) {
  std::string text(length, '\0');
  if (length) reader.ReadExactly(MutableUText(text.data(), text.size()));
  return text;
}

// The name without its first component (up to and including the first "/" or "\").
std::string WithoutFirstComponent(const std::string& name) {
  const std::size_t separator = name.find_first_of("/\\");
  return separator == std::string::npos ? name : name.substr(separator + 1);
}

// A name without the "2" marker is in the agent's local character set: the evaluation
// context's transcoding facet, when it converts local text, gives its UTF-8 form. A name it
// cannot convert is taken as it is (and then matches no listed file).
std::string NameInUTF8(std::string name, bool marked) {
  if (marked) return name;
  auto* facet = dynamic_cast<InspectorTranscodeContext*>(AdviceListHooks::Instance().EvaluationContext());
  if (!facet || !facet->LocalNeedsTranscoding()) return name;
  UTF8String converted;
  if (!facet->LocalToUTF8(UText(name), converted).IsSuccess()) return name;
  return std::string(converted.AsUText().View());
}

// One plain name of a file in the staging folder: no separator, no NUL, not "." or "..".
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// False at the end of the archive.
bool ReadRecord(DataReader& reader, bool differenceArchive, SiteArchiveRecord& record) {
  // The caller reuses one record for the whole archive, so the marker and size flags of the
  // previous one must be cleared first.
  record = SiteArchiveRecord();
  std::uint8_t kind = ReadByte(reader);
  if (kind == '2') {
    record.rawName = true;
    kind = ReadByte(reader);
  }
  if (kind == '1' && !differenceArchive)
    record.longSize = true;
  else if (kind != '_')
    throw FormatError();
  const std::uint8_t nameLength = ReadByte(reader);
  // A zero name length, after a valid kind byte, marks the end of the archive; a zero date length
  // is an error.
  if (nameLength == 0) return false;
  record.name = WithoutFirstComponent(NameInUTF8(ReadText(reader, nameLength), record.rawName));
  const std::uint8_t dateLength = ReadByte(reader);
  if (dateLength == 0) throw FormatError();
  record.date = ReadText(reader, dateLength);
  ParseTimeWithZone(UText(record.date));
  record.size = ReadLittleEndian(reader, record.longSize ? 8 : 4);
  return true;
}

// Reads `count` bytes of `reader` in blocks, handing each to `use`.
template <typename Use>
void ReadBlocks(DataReader& reader, std::uint64_t count, std::size_t blockSize, Use use) {
  // The block is no larger than the payload and never empty: 100 bytes take a 100-byte block, 0
  // bytes a 1-byte block that the loop does not use.
  std::vector<char> block(std::min<std::uint64_t>(blockSize, std::max<std::uint64_t>(count, 1)));
  while (count != 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
    reader.ReadExactly(MutableUText(block.data(), n));
    use(UText(block.data(), n));
    count -= n;
  }
}

// The staged output of one record: the file and, when an algorithm was chosen, its digest.
class StagedFile : public DataReceiver {
 public:
  StagedFile(const FileLocation& location, const OpenSSLHashValue* expected)
      : location_(location), expected_(expected) {
    StoredDoor::OpenWriting(StoredRow::SiteStagedFile, location, file_, StoredOpen::Truncate);
    writer_.Open(file_, 0);
    // Without an expected digest, or with an algorithm OpenSSL does not know, no digest is kept
    // and Close answers false, so a file that cannot be verified is removed.
    const EVP_MD* md = expected ? EVP_get_digestbynid(expected->algorithm) : nullptr;
    if (md) {
      digest_ = std::make_unique<OpenSSLHashReceiver>(md);
      digest_->Begin();
    }
  }
  void Begin() override {}
  void Receive(UText bytes) override {
    writer_.WriteBytes(bytes);
    if (digest_) digest_->Receive(bytes);
  }
  void End() override {}
  // Closes the file; whether its digest is the expected one.
  bool Close() {
    file_.Close();
    if (!digest_) return false;
    digest_->End();
    return digest_->GetHashValue() == *expected_;
  }

 private:
  FileLocation location_;
  const OpenSSLHashValue* expected_;
  UnixPlatform::FileWritingPath file_;
  FileWriter writer_;
  std::unique_ptr<OpenSSLHashReceiver> digest_;
};

void Remove(const FileLocation& location) { StoredDoor::Delete(StoredRow::SiteStagedFile, location); }

std::int64_t EntryTime(const FileListEntry& entry) { return ParseTimeWithZone(UText(entry.modified)).ToMicroseconds(); }

// The byte limit given to the decompressing reader: 534 to start with, then each listed file's
// size plus two record overheads of 522. One file of 1000 bytes gives 534 + 1000 + 1044 = 2578.
std::uint64_t InflateLimit(const STDFileList& list) {
  std::uint64_t total = kRecordOverhead + 12;
  for (std::size_t i = 0; i < list.Count(); ++i) total += list.At(i).size + 2 * kRecordOverhead;
  return total;
}

// What both unpackers share: the record loop, the listed-name check, the judgement of each
// staged file. `write` produces a record's new content into the staged file.
template <typename Write>
void Unpack(SiteSyncState& state, const FileLocation& archive, const STDFileList& list, bool differenceArchive,
            const char* label, Write write) {
  UnixPlatform::FileReadingPath path;
  StoredDoor::OpenExisting(StoredRow::SiteStagedArchive, archive, path);
  CompressedFileReader reader(path);
  reader.SetUntrustedByteLimit(InflateLimit(list));
  SiteArchiveRecord record;
  for (;;) {
    ClientCpuBudget::Check();
    if (!ReadRecord(reader, differenceArchive, record)) return;
    std::string target = record.name;
    // The prefix is matched without regard to case and counts in a difference archive only;
    // elsewhere it is part of the file's name. "__dif_a.txt" gives the target "a.txt".
    const bool difference = differenceArchive && target.size() >= 6 && strncasecmp(target.c_str(), "__dif_", 6) == 0;
    if (difference) target = target.substr(6);
    const FileListEntry* entry = IsPlainName(target) ? list.Find(target) : nullptr;
    // The target must be spelled exactly as in the list, since it becomes the file name in the
    // staging folder; this holds whatever looser match Find may allow.
    if (!entry || entry->name != target || IsOmitted(state, target)) {
      // Nothing outside the list is opened or written: the payload is read past.
      ReadBlocks(reader, record.size, 32768, [](UText) {});
      continue;
    }
    const FileLocation staged(state.stagingFolder, UText(target));
    const OpenSSLHashValue* expected = FindPreferredHashValue(state.hashSettings, entry->hashes);
    bool matches = false;
    try {
      // `output` lives inside the try block, so on a failure it is destroyed before the handler
      // removes the file.
      StagedFile output(staged, expected);
      write(reader, record, difference, target, output);
      matches = output.Close();
    } catch (...) {
      Remove(staged);
      throw;
    }
    if (matches) {
      FileEntry entryOnDisk(staged);
      StoredDoor::SetModificationTime(StoredRow::SiteStagedFile, entryOnDisk, EntryTime(*entry));
      LogPathDebug(UText(std::string(label) + ": Successfully extracted "), staged);
    } else {
      Remove(staged);
      LogPathDebug(UText(std::string(label) + ": Failed to extract "), staged);
    }
  }
}

}  // namespace

// Each instruction is a command byte, its high half the operation and its low half the number of
// length bytes, 0 to 4, that follow. With the old file "abcdefgh", the payload 21 02 41 03 11 01
// 'X' skips "ab", copies "cde" and inserts "X", giving "cdeX". Only copy and skip move the
// position in the old file.
void ApplyDifferenceInstructions(DataReader& payload, std::uint64_t size, UnixPlatform::FileReadingPath& old,
                                 DataReceiver& output) {
  std::uint64_t oldPosition = 0;
  // Whatever an instruction takes from the payload is deducted from `size` before it is read, so
  // one that would run into the next record raises FormatError instead.
  auto take = [&](std::uint64_t count) {
    if (count > size) throw FormatError();
    size -= count;
  };
  while (size != 0) {
    take(1);
    const std::uint8_t command = ReadByte(payload);
    const unsigned lengthBytes = command & 0x0F;
    if (lengthBytes > 4) throw FormatError();
    take(lengthBytes);
    const std::uint64_t length = lengthBytes ? ReadLittleEndian(payload, lengthBytes) : 0;
    // The top bit of the length must be clear: one byte holds up to 127, so 128 must come as the
    // two bytes 80 00. With no length bytes the test is skipped, as its shift count would be out
    // of range.
    if (lengthBytes && (length >> (8 * lengthBytes - 1)) != 0) throw FormatError();
    switch (command & 0xF0) {
      case 0x10:
        take(length);
        ReadBlocks(payload, length, 1024, [&](UText bytes) { output.Receive(bytes); });
        break;
      case 0x20:
        oldPosition += length;
        break;
      case 0x40: {
        // Copied bytes come from the old file, so they are not deducted from `size`. A new reader
        // starts at the current position for each copy, which is why a skip only has to move the
        // number.
        FileReader reader(old, oldPosition);
        ReadBlocks(reader, length, 1024, [&](UText bytes) { output.Receive(bytes); });
        oldPosition += length;
        break;
      }
      default:
        throw FormatError();
    }
  }
}

void ExtractFiles(SiteSyncState& state, const FileLocation& archive, const STDFileList& list) {
  Unpack(state, archive, list, false, "ExtractFiles",
         [](DataReader& reader, const SiteArchiveRecord& record, bool, const std::string&, DataReceiver& output) {
           ReadBlocks(reader, record.size, 32768, [&](UText bytes) { output.Receive(bytes); });
         });
}

void ApplyDiffFile(SiteSyncState& state, const FileLocation& archive, const FileLocation& contentFolder,
                   const STDFileList& list) {
  Unpack(state, archive, list, true, "ApplyDiffFile",
         [&](DataReader& reader, const SiteArchiveRecord& record, bool difference, const std::string& name,
             DataReceiver& output) {
           if (!difference) {
             ReadBlocks(reader, record.size, 32768, [&](UText bytes) { output.Receive(bytes); });
             return;
           }
           UnixPlatform::FileReadingPath old;
           // The old file is found under the name without its prefix and only read; the new
           // content goes to the staging folder, so a failed difference leaves the site's own copy
           // as it was.
           StoredDoor::OpenExisting(StoredRow::SiteContentFile, FileLocation(contentFolder, UText(name)), old);
           ApplyDifferenceInstructions(reader, record.size, old, output);
         });
}
